# The integrated-error criterion: its values by the rank-two update against a
# plain-R refactorisation, its search, per-input widths and create_design()'s
# integrated-error build.

test_that("the search's swap values match a refactorisation", {
  cases <- list(
    list(n = 7, d = 3, beta = c(1.2, 0.3, 2), free = 1:7, far = 0, nugget = 1e-6),
    # fixed rows off the levels, one width, the far-pairs guard
    list(n = 9, d = 2, beta = c(0.5, 0.5), free = 3:9, far = 0.95, nugget = 1e-6),
    # a narrow kernel and no nugget
    list(n = 6, d = 4, beta = rep(0.05, 4), free = c(6, 2, 4), far = 0.5, nugget = 0)
  )
  for (case in cases) {
    set.seed(case$n)
    x <- random_levels(case$n, case$d)
    fixed <- setdiff(seq_len(case$n), case$free)
    x[fixed, ] <- runif(length(fixed) * case$d)
    res <- vorka_call("design_imse_cpu_rcpp", x, case$free, case$beta, case$nugget, 60L,
                      case$far, 1, 5, 2L, Inf, NULL)
    replay <- replay_imse_trace(x, res$trace, case$beta, case$nugget)
    info <- sprintf("n = %d, d = %d", case$n, case$d)
    expect_true(sum(!is.na(replay$fast)) >= 20, info = info)
    expect_within(replay$fast, replay$plain, 1e-10, info = info)
    expect_identical(res$design, replay$design, info = info)
    expect_within(res$log_imse, ref_log_imse(res$design, case$beta, case$nugget), 1e-10,
                  info = info)
    # every kept swap lowered the criterion
    kept <- res$trace[res$trace[, 5] == 1, 4]
    expect_true(all(diff(c(ref_log_imse(x, case$beta, case$nugget), kept)) < 0), info = info)
  }
})

test_that("the far-pairs guard keeps the start's count of distant pairs", {
  set.seed(8)
  x <- random_levels(12, 3)
  far_count <- function(y, tau) sum(dist(y)^2 > tau)
  tau <- sort(dist(x)^2)[floor(0.95 * (choose(12, 2) - 1)) + 1]
  res <- vorka_call("design_imse_cpu_rcpp", x, 1:12, rep(1.2, 3), 1e-6, 300L, 0.95, 1, 3,
                    1L, Inf, NULL)
  expect_gte(far_count(res$design, tau), far_count(x, tau))
  # refused swaps are not scored
  expect_true(anyNA(res$trace[, 4]))
  expect_true(all(res$trace[is.na(res$trace[, 4]), 5] == 0))  # with a boost, swaps that keep the levels first raise the count by half, and
  # the search keeps it there
  boosted <- vorka_call("design_imse_cpu_rcpp", x, 1:12, rep(1.2, 3), 1e-6, 300L, 0.95, 1.5,
                        3, 1L, Inf, NULL)
  expect_gt(boosted$spread_swaps, 0)
  expect_gte(far_count(boosted$design, tau), ceiling(1.5 * far_count(x, tau)))
  expect_true(columns_are_permutations(boosted$design, design_levels(12)))
  expect_within(boosted$log_imse, ref_log_imse(boosted$design, rep(1.2, 3)), 1e-10)
})

test_that("the searched design lowers the kriging variance on fresh points", {
  set.seed(11)
  for (d in c(2, 5)) {
    n <- 5 * d
    x <- random_levels(n, d)
    res <- vorka_call("design_imse_cpu_rcpp", x, seq_len(n), rep(1.2, d), 1e-6,
                      as.integer(20 * n * d), 0.95, 1, 7, 1L, Inf, NULL)
    expect_gt(res$accepted, 0)
    fresh <- matrix(runif(20000 * d), ncol = d)
    expect_lt(ref_mean_variance(res$design, fresh, 1.2),
              0.98 * ref_mean_variance(x, fresh, 1.2))
  }
})

test_that("the integrated-error search makes the same decisions on any number of threads", {
  set.seed(6)
  x <- random_levels(30, 4)
  run <- function(threads) {
    vorka_call("design_imse_cpu_rcpp", x, 3:30, c(1.2, 0.5, 2, 1.2), 1e-6, 1500L, 0.95, 1.5,
               9, threads, Inf, NULL)
  }
  one <- run(1L)
  expect_gt(one$accepted, 20)
  for (threads in c(2L, 3L)) expect_identical(run(threads), one, info = threads)
  # a progress function hears the count of candidates decided, rising, and
  # changes nothing
  heard <- integer()
  counted <- vorka_call("design_imse_cpu_rcpp", x, 3:30, c(1.2, 0.5, 2, 1.2), 1e-6, 1500L,
                        0.95, 1.5, 9, 2L, Inf, function(done) heard <<- c(heard, done))
  expect_identical(counted, one)
  expect_true(length(heard) >= 1 && all(diff(heard) > 0) && heard[1] >= 1)
  expect_lte(max(heard), 1500L)
})

test_that("the integrated-error search reports its argument errors", {
  x <- random_levels(5, 2)
  cases <- list(
    list(list(`2` = 3), "`free_rows` must name at least two rows of the design."),
    list(list(`2` = c(1, 1, 2)), "`free_rows` must not name a row twice."),
    list(list(`3` = 1), "`beta` must hold one positive finite width per column."),
    list(list(`3` = c(1, -1)), "`beta` must hold one positive finite width per column."),
    list(list(`3` = c(1, Inf)), "`beta` must hold one positive finite width per column."),
    list(list(`4` = -1), "nugget must be nonnegative and finite."),
    list(list(`6` = 1.5), "`far_quantile` must be between 0 and 1."),
    list(list(`6` = NaN), "`far_quantile` must be between 0 and 1."),
    list(list(`7` = 0.5), "`far_boost` must be at least 1."),
    list(list(`7` = Inf), "`far_boost` must be at least 1."),
    list(list(`8` = -1), "`seed` must be a whole number between 0 and 2^53."),
    list(list(`9` = 0L), "`threads` must be a whole number of at least 1."),
    list(list(`9` = NA_integer_), "`threads` must be a whole number of at least 1."),
    list(list(`10` = -1), "`seconds` must be a number of at least 0.")
  )
  for (case in cases) {
    args <- list(x, 1:5, c(1, 1), 1e-6, 10L, 0.95, 1, 1, 1L, Inf, NULL)
    for (p in names(case[[1]])) args[[as.integer(p)]] <- case[[1]][[p]]
    msg <- tryCatch(do.call(vorka_call, c("design_imse_cpu_rcpp", args)),
                    error = function(e) conditionMessage(e))
    expect_identical(msg, case[[2]])
  }
  # a repeated row without nugget cannot be factorised
  y <- rbind(x, x[1, ])
  msg <- tryCatch(vorka_call("design_imse_cpu_rcpp", y, 1:6, c(1, 1), 0, 1L, 0, 1, 1, 1L,
                             Inf, NULL),
                  error = function(e) conditionMessage(e))
  expect_identical(msg, "The design's correlation matrix cannot be factorised.")
})

test_that("equal per-input widths give the single-width results bit for bit", {
  inputs <- random_inputs(9, 300, 3, 21)
  b <- 0.17
  expect_identical(q_score(inputs$design, inputs$qmc, beta = rep(b, 3)),
                   modifyList(q_score(inputs$design, inputs$qmc, beta = b),
                              list(beta = rep(b, 3))))
  one <- augment_design(inputs$design, inputs$qmc, 4, beta = b)
  all <- augment_design(inputs$design, inputs$qmc, 4, beta = rep(b, 3))
  expect_identical(all, modifyList(one, list(beta = rep(b, 3))))
  for (criterion in c("imse", "coverage")) {
    build <- function(beta) {
      set.seed(5)
      x <- create_small_design(8, 3, beta = beta, criterion = criterion)
      x[c("design", "unit", "log_Q", "log_imse", "validation_log_Q", "accepted")]
    }
    expect_identical(build(rep(0.4, 3)), build(0.4), info = criterion)
  }
})

test_that("unequal per-input widths score the kernel of those widths", {
  inputs <- random_inputs(8, 200, 3, 4)
  beta <- c(0.05, 0.4, 2)
  # plain R: log k(u)' R^-1 k(u) with the per-column kernel
  R <- ref_width_kernel(inputs$design, inputs$design, beta)
  diag(R) <- 1 + 1e-8
  Z <- forwardsolve(t(chol(R)), ref_width_kernel(inputs$design, inputs$qmc, beta))
  score <- q_score(inputs$design, inputs$qmc, beta = beta)
  expect_within(score$log_values[, 1], log(colSums(Z^2)), 1e-9)
  # augmentation adds the worst-explained point of that kernel, as given
  grown <- augment_design(inputs$design, inputs$qmc, 1, beta = beta)
  expect_identical(grown$added, which.min(log(colSums(Z^2))))
  expect_identical(grown$design, rbind(inputs$design, inputs$qmc[grown$added, ]))
  # builds at those widths: an integrated-error one's log IMSE is theirs, a
  # coverage one keeps its levels and reports the log Q of those widths
  set.seed(2)
  x <- create_design(6, 3, beta = beta, progress = FALSE)
  expect_within(x$log_imse, ref_log_imse(x$unit, beta), 1e-10)
  y <- create_small_design(8, 3, beta = beta)
  expect_true(columns_are_permutations(y$unit, design_levels(8)))
  expect_identical(y$log_Q, q_score(y$unit, qmc_points(4096, 3, randomize = TRUE, seed = 1),
                                    beta = beta)$log_Q)
})

test_that("create_design's integrated-error build keeps levels, start rows and box", {
  set.seed(1)
  x <- create_design(10, 3, progress = FALSE)
  expect_identical(x$criterion, "imse")
  expect_true(columns_are_permutations(x$unit, design_levels(10)))
  expect_within(x$log_imse, ref_log_imse(x$unit, 1.2), 1e-10)
  expect_gt(x$accepted, 0)
  # start rows stay as given; the new rows take levels as in the coverage build
  start <- rbind(c(0.2, 5), c(0.9, 3))
  set.seed(3)
  y <- create_design(8, 2, start = start, lower = c(0, 2), upper = c(1, 8),
                     criterion = "imse", progress = FALSE)
  expect_identical(y$criterion, "imse")
  expect_identical(as.matrix(y)[1:2, ], start)
  expect_false(is.na(new_row_levels(y$unit, 2)))
})

test_that("create_design aims at coverage by default in few inputs, elsewhere at an emulator", {
  # in three inputs from 10 runs per input, with or without start rows
  cases <- list(
    list(n = 6, d = 1, criterion = "imse"), list(n = 6, d = 2, criterion = "coverage"),
    list(n = 6, d = 3, criterion = "imse"), list(n = 29, d = 3, criterion = "imse"),
    list(n = 30, d = 3, criterion = "coverage"),
    list(n = 30, d = 3, start = matrix(0.5, 1, 3), criterion = "coverage"),
    list(n = 40, d = 4, criterion = "imse"), list(n = 6, d = 5, criterion = "imse"))
  for (case in cases) {
    set.seed(1)
    x <- create_design(case$n, case$d, start = case$start, swaps = 64, maximin_rounds = 3,
                       progress = FALSE)
    expect_identical(x$criterion, case$criterion, info = paste(case$n, case$d))
  }
  # the default in two inputs is the coverage build itself, at its own scale
  set.seed(4)
  by_default <- create_design(7, 2, swaps = 64, maximin_rounds = 3, progress = FALSE)
  set.seed(4)
  coverage <- create_small_design(7, 2)
  expect_identical(by_default$design, coverage$design)
  expect_identical(by_default$beta, coverage$beta)
  expect_identical(by_default$log_Q, coverage$log_Q)
  # asked for by name, the integrated-error build is made there
  set.seed(4)
  x <- create_design(7, 2, criterion = "imse", progress = FALSE)
  expect_identical(x$criterion, "imse")
  expect_within(x$log_imse, ref_log_imse(x$unit, 1.2), 1e-10)
})

test_that("create_design checks its criterion and widths", {
  cases <- list(
    list(quote(create_design(5, 2, criterion = "maximin")),
         "`criterion` must be \"imse\" or \"coverage\"."),
    list(quote(create_design(5, 2, beta = c(1, 2, 3))),
         "`beta` must be a single positive finite number or 2 of them, one per column."),
    list(quote(q_score(matrix(0.5, 2, 2), matrix(0.1, 3, 2), beta = c(1, -1))),
         "`beta` must be a single positive finite number or 2 of them, one per column."),
    list(quote(augment_design(matrix(0.5, 2, 2), matrix(0.1, 3, 2), 1, beta = c(1, NA))),
         "`beta` must be a single positive finite number or 2 of them, one per column.")
  )
  for (case in cases) {
    cond <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_identical(conditionMessage(cond), case[[2]])
    expect_identical(class(cond), c("simpleError", "error", "condition"))
  }
})
