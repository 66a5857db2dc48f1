# Design construction: the rank-two swap update and the exchange search against
# plain-R refactorisations, the levels, start rows and box of create_design(),
# its restarts under different future plans and its methods (its interrupt is
# in test-interrupt.R).

test_that("the rank-two swap update agrees with a refactorising evaluation", {
  cases <- list(
    list(n = 12, d = 3, m = 400, beta = 0.08, swap = c(2, 3, 9)),
    list(n = 25, d = 5, m = 300, beta = 0.06, swap = c(5, 1, 25)),
    list(n = 6, d = 2, m = 200, beta = 0.02, swap = c(1, 6, 2)),
    # kernel values of distant points underflow: only the scaled columns stay finite
    list(n = 10, d = 12, m = 300, beta = 1e-4, swap = c(7, 4, 5)),
    # neighbouring rows that nearly coincide after the swap
    list(n = 8, d = 2, m = 200, beta = 0.5, swap = c(2, 1, 2))
  )
  for (case in cases) {
    inputs <- random_inputs(case$n, case$m, case$d, seed = case$n + case$d)
    s <- case$swap
    fast <- vorka_call("design_swap_log_values_cpu_rcpp", inputs$design, inputs$qmc,
                       case$beta, 1e-8, s[1], s[2], s[3])
    exact <- design_log_values(swap_entries(inputs$design, s[1], s[2], s[3]),
                               inputs$qmc, case$beta)
    expect_within(as.vector(fast), exact, 1e-10, sprintf("n = %d, d = %d", case$n, case$d))
  }
})

test_that("the exchange search accepts the swaps a refactorising replay accepts", {
  inputs <- random_inputs(10, 500, 3, seed = 11)
  beta <- 0.05
  # a swap is confirmed when it promises more than `gain`
  for (case in list(c(tail = 1, gain = 0), c(tail = 5, gain = 0), c(tail = 5, gain = 0.01))) {
    tail <- case[["tail"]]
    gain <- case[["gain"]]
    res <- vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc, 1:10, beta,
                      1e-8, 120L, as.integer(tail), gain, FALSE, 42, 2L, Inf)
    design <- inputs$design
    current <- ref_tail_mean(design_log_values(design, inputs$qmc, beta), tail)
    trace <- res$trace
    # The replay's objective after each candidate, and the one it was compared with.
    exact <- before <- numeric(nrow(trace))
    for (k in seq_len(nrow(trace))) {
      t <- trace[k, ]
      swapped <- swap_entries(design, t[1], t[2], t[3])
      exact[k] <- ref_tail_mean(design_log_values(swapped, inputs$qmc, beta), tail)
      before[k] <- current
      if (t[6] == 1) {
        design <- swapped
        current <- exact[k]
      }
    }
    info <- sprintf("tail %d, gain %g", tail, gain)
    expect_within(trace[, 4], exact, 1e-10, info = info)
    kept <- trace[, 6] == 1
    # Decisions away from the threshold follow the replay; the objective never
    # decreases.
    clear <- abs(exact - before - gain) > 1e-6
    expect_identical(kept[clear], (exact > before + gain)[clear], info = info)
    expect_true(all(trace[kept, 5] > before[kept]), info = info)
    passed_over <- sum(clear & exact > before + 1e-6 & exact < before + gain)  # not confirmed
    clear <- sum(clear)
    expect_gt(clear, 100)
    expect_gt(sum(trace[, 6]), 3)
    if (gain > 0) expect_gt(passed_over, 0)
    expect_identical(res$design, design)
    expect_within(res$objective, current, 1e-10)
    expect_within(res$log_Q, min(design_log_values(design, inputs$qmc, beta)), 1e-10)
  }
})

test_that("swaps applied by the update leave the log values a refactorisation gives", {
  # A gain of -Inf accepts every swap whose update is defined: hundreds of updates in
  # a row, past the periodic refactorisation; a gain of 0 only improving ones.
  cases <- list(
    list(n = 30, d = 3, m = 500, beta = 0.05, gain = -Inf, candidates = 700L),
    list(n = 40, d = 4, m = 300, beta = 0.03, gain = 0, candidates = 900L),
    # kernel values of distant points underflow: the scaled columns carry them
    list(n = 12, d = 10, m = 200, beta = 1e-3, gain = -Inf, candidates = 200L)
  )
  for (case in cases) {
    inputs <- random_inputs(case$n, case$m, case$d, seed = case$n)
    res <- vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc,
                      seq_len(case$n), case$beta, 1e-8, case$candidates, 3L, case$gain,
                      FALSE, 3, 1L, Inf)
    info <- sprintf("n = %d, gain %g, %d accepted", case$n, case$gain, res$accepted)
    exact <- design_log_values(res$design, inputs$qmc, case$beta)
    expect_within(as.vector(res$log_values), exact, 1e-10, info)
    expect_identical(res$log_Q, min(res$log_values), info = info)
    expect_gt(res$accepted, if (case$gain == 0) 20 else case$candidates / 2)
  }
})

test_that("the validation score is the Q score on any number of threads", {
  # 300 rows take panels of 873 points: seven panels, the last one short
  inputs <- random_inputs(300, 6000, 2, seed = 12)
  ref <- vorka_call("Q_score_cpu_rcpp", inputs$qmc, inputs$design, 1, 0.01, 1e-8)
  for (threads in c(1L, 2L, 3L, 16L)) {
    res <- vorka_call("design_q_score_cpu_rcpp", inputs$qmc, inputs$design, 0.01, 1e-8,
                      threads)
    expect_identical(res$log_values, ref$log_values, info = threads)
    expect_identical(res$log_Q, ref$log_Q, info = threads)
  }
  # and the plain-R computation, on points of the first and the last panel
  some <- c(1, 500, 873, 874, 5300, 6000)
  exact <- design_log_values(inputs$design, inputs$qmc[some, ], 0.01)
  expect_within(as.vector(res$log_values)[some], exact, 1e-10)
  expect_vorka_error(
    vorka_call("design_q_score_cpu_rcpp", inputs$qmc, inputs$design, 0.01, 1e-8, 0L),
    "`threads` must be at least 1.")
})

test_that("the exchange search gives the same design for every thread count", {
  # from 64 rows and 512 points a refactorisation's product is made in blocks of
  # points, side by side
  for (size in list(c(n = 40, m = 600), c(n = 80, m = 1100))) {
    n <- size[["n"]]
    inputs <- random_inputs(n, size[["m"]], 5, seed = 8)
    run <- function(threads) {
      vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc, 3:n, 0.04, 1e-8,
                 600L, 8L, 1e-3, TRUE, 17, threads, Inf)
    }
    one <- run(1L)
    expect_gt(one$accepted, 5)
    for (threads in c(2L, 3L)) expect_identical(run(threads), one, info = threads)
    exact <- design_log_values(one$design, inputs$qmc, 0.04)
    expect_within(as.vector(one$log_values), exact, 1e-10, n)
  }
})

test_that("candidates decided after an accepted swap aim at the new worst point", {
  # With one tail point a focused candidate takes row a among the 3 rows that
  # explain the worst qmc point best and row b among the 3 rows (a apart) whose
  # value in the column is closest to it. Half of the candidates are focused, and
  # a random pair fits by chance in about 1 case of 100: a candidate drawn for
  # the worst point before the swap mostly does not fit.
  inputs <- random_inputs(30, 400, 4, seed = 3)
  beta <- 0.05
  res <- vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc, 1:30, beta,
                    1e-8, 600L, 1L, 0, FALSE, 5, 2L, Inf)
  trace <- res$trace
  closest3 <- function(key) order(key)[1:3]
  fits <- function(design, column, a, b) {
    worst <- inputs$qmc[which.min(design_log_values(design, inputs$qmc, beta)), ]
    kernel <- apply(design, 1, function(x) prod(1 / (1 + (x - worst)^2 / beta)))
    near <- abs(design[, column] - worst[column])
    near[a] <- Inf
    a %in% closest3(-kernel) && b %in% closest3(near)
  }
  design <- inputs$design
  aimed <- logical(0)
  for (k in seq_len(nrow(trace))) {
    t <- trace[k, ]
    if (k > 1 && trace[k - 1, 6] == 1) aimed <- c(aimed, fits(design, t[1], t[2], t[3]))
    if (t[6] == 1) design <- swap_entries(design, t[1], t[2], t[3])
  }
  expect_gt(length(aimed), 30)
  expect_gt(mean(aimed), 0.3)
})

test_that("an exchange at one width per column moves the values given, one ulp apart too", {
  # At these widths the first column is scaled by f, and two of its values one ulp
  # apart become one: the search cannot tell them apart.
  f <- sqrt(0.01 / 0.03)
  x1 <- 0.89602787883486601
  x2 <- x1 + .Machine$double.eps / 2
  expect_true(x1 != x2 && x1 * f == x2 * f)
  set.seed(1)
  design <- cbind(c(x1, x2, runif(6)), runif(8))
  qmc <- qmc_points(64, 2)
  args <- list(400L, 5L, 0, FALSE, 1, 1L, Inf)
  res <- do.call(VORKA:::widths_exchange, c(list(design, qmc, 1:8, c(0.03, 0.01)), args))
  scaled <- do.call(vorka_call, c(list("design_exchange_cpu_rcpp",
                                       design * rep(c(f, 1), each = 8),
                                       qmc * rep(c(f, 1), each = 64), 1:8, 0.01, 1e-8), args))
  expect_gt(res$accepted, 0)
  expect_identical(res$design * rep(c(f, 1), each = 8), scaled$design)
  for (column in 1:2) expect_identical(sort(res$design[, column]), sort(design[, column]))
})

test_that("the exchange search stops after the batch in which its time ran out", {
  inputs <- random_inputs(60, 2000, 6, seed = 9)
  started <- proc.time()[["elapsed"]]
  res <- vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc, 1:60, 0.03,
                    1e-8, 1e6L, 8L, 1e-3, TRUE, 4, 1L, 0.5)
  expect_lt(proc.time()[["elapsed"]] - started, 30)  # a million candidates take hours
  expect_true(res$out_of_time)
  expect_lt(nrow(res$trace), 1e6)
  expect_within(as.vector(res$log_values),
                design_log_values(res$design, inputs$qmc, 0.03), 1e-10)
  none <- vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc, 1:60, 0.03,
                     1e-8, 100L, 8L, 1e-3, TRUE, 4, 1L, 0)
  expect_true(none$out_of_time)
  expect_identical(none$design, inputs$design)
  expect_identical(nrow(none$trace), 0L)
})

test_that("swaps keep every column's values, the fixed rows and the smallest distance", {
  inputs <- random_inputs(14, 400, 4, seed = 5)
  res <- vorka_call("design_exchange_cpu_rcpp", inputs$design, inputs$qmc, 4:14, 0.06,
                    1e-8, 200L, 3L, 0, TRUE, 7, 1L, Inf)
  expect_identical(res$design[1:3, ], inputs$design[1:3, ])
  for (c in 1:4) expect_identical(sort(res$design[, c]), sort(inputs$design[, c]))
  expect_true(all(res$trace[, 2:3] >= 4))
  expect_gte(min(dist(res$design)), min(dist(inputs$design)))
  expect_gt(res$accepted, 0)
})

test_that("the exchange routines report bad rows and singular designs", {
  design <- matrix(c(0.1, 0.5, 0.9, 0.2, 0.6, 0.3), 3)
  qmc <- matrix(runif(40), 20)
  expect_vorka_error(
    vorka_call("design_exchange_cpu_rcpp", design, qmc, 2L, 0.1, 1e-8, 5L, 1L, 0, FALSE, 1,
               1L, Inf),
    "`free_rows` must name at least two rows of the design.")
  expect_vorka_error(
    vorka_call("design_exchange_cpu_rcpp", design, qmc, c(1L, 4L), 0.1, 1e-8, 5L, 1L,
               0, FALSE, 1, 1L, Inf),
    "`free_rows` must name at least two rows of the design.")
  twice <- rbind(design, design[1, ])
  expect_vorka_error(
    vorka_call("design_exchange_cpu_rcpp", twice, qmc, 1:4, 0.1, 0, 5L, 1L, 0, FALSE, 1,
               1L, Inf),
    "The design's correlation matrix cannot be factorised.")
  expect_vorka_error(
    vorka_call("design_swap_log_values_cpu_rcpp", design, qmc, 0.1, 1e-8, 3L, 1L, 2L),
    "The swap must name a column and two different rows of the design.")
})

test_that("the maximin search keeps exactly the swaps that lower phi_p", {
  # a Latin hypercube with random columns, its first three rows fixed
  set.seed(21)
  n <- 16
  x <- sapply(1:3, function(c) (sample(n) - 0.5) / n)
  free <- seq_len(n) > 3
  squared <- as.matrix(dist(x))^2
  unit <- min(squared[outer(free, free, "|") & upper.tri(squared)])
  results <- list()
  for (power in c(50, 2)) {
    res <- vorka_call("design_maximin_cpu_rcpp", x, 4:n, 400L, power, 9)
    results[[as.character(power)]] <- res
    design <- x
    current <- ref_pair_terms(design, free, power, unit)
    # The replay's change of the criterion at each candidate, and its scale: the
    # terms a swap changes are at most the larger of the sums before and after.
    change <- scale <- numeric(nrow(res$trace))
    for (k in seq_len(nrow(res$trace))) {
      t <- res$trace[k, ]
      swapped <- swap_entries(design, t[1], t[2], t[3])
      after <- ref_pair_terms(swapped, free, power, unit)
      change[k] <- after - current
      scale[k] <- max(current, after)
      if (t[[5]] == 1) {
        design <- swapped
        current <- after
      }
    }
    info <- sprintf("power %g", power)
    expect_within(res$trace[, 4] / scale, change / scale, 1e-9, info = info)
    clear <- abs(change) > 1e-9 * scale
    expect_identical((res$trace[, 5] == 1)[clear], (change < 0)[clear], info = info)
    expect_true(all(res$trace[, 2:3] >= 4))
    expect_gt(res$accepted, 10)
    expect_identical(res$design, design)
    expect_identical(res$design[1:3, ], x[1:3, ])
    expect_true(columns_are_permutations(res$design, design_levels(n)))
    expect_within(res$phi, ref_phi(design, free, power), 1e-12 * res$phi)
    expect_lt(res$phi, ref_phi(x, free, power))
  }
  # at a high power phi_p follows the smallest distance
  expect_gt(min(dist(results[["50"]]$design)), 1.2 * min(dist(x)))
})

test_that("the maximin search needs distinct rows except among the fixed ones", {
  x <- rbind(c(0.1, 0.2), c(0.1, 0.2), c(0.5, 0.9), c(0.9, 0.4))
  expect_vorka_error(vorka_call("design_maximin_cpu_rcpp", x, 1:4, 10L, 50, 1),
                     "The design's rows must be distinct.")
  expect_vorka_error(vorka_call("design_maximin_cpu_rcpp", x, 4L, 10L, 50, 1),
                     "`free_rows` must name at least two rows of the design.")
  # two fixed copies of one run do not count
  res <- vorka_call("design_maximin_cpu_rcpp", x, 3:4, 10L, 50, 1)
  expect_identical(res$design[1:2, ], x[1:2, ])
  expect_true(is.finite(res$phi))
})

test_that("maximin rounds spread the points without lowering the validation guard", {
  set.seed(8)
  n <- 14
  beta <- VORKA:::default_beta(n, 3)
  x <- sapply(1:3, function(c) (sample(n) - 0.5) / n)
  validation <- qmc_points(2048, 3, randomize = TRUE)
  res <- VORKA:::maximin_design(x, 2L, beta, validation, 20)
  expect_gt(res$kept, 0)
  expect_identical(res$design[1:2, ], x[1:2, ])
  expect_true(columns_are_permutations(res$design, design_levels(n)))
  expect_gte(ref_guard(res$design, validation, beta), ref_guard(x, validation, beta))
  expect_gt(min(dist(res$design)), min(dist(x)))
  # no rounds, or a start that repeats a new row, leave the design as it was
  expect_identical(VORKA:::maximin_design(x, 2L, beta, validation, 0)$design, x)
  repeated <- rbind(x[3, ], x[-1, ])
  expect_identical(VORKA:::maximin_design(repeated, 1L, beta, validation, 5)$design, repeated)
})

test_that("a built design has one level per row in every column, mapped to the box", {
  set.seed(1)
  unit <- create_small_design(9, 3, passes = 2)
  expect_s3_class(unit, "vorka_design")
  expect_true(columns_are_permutations(as.matrix(unit), design_levels(9)))

  set.seed(1)
  boxed <- create_small_design(9, 3, lower = c(-1, 0, 10), upper = c(1, 5, 10.5), passes = 2)
  x <- as.matrix(boxed)
  expect_identical(boxed$unit, unit$unit)  # the box does not change the build
  expected <- sweep(sweep(unit$unit, 2, c(2, 5, 0.5), "*"), 2, c(-1, 0, 10), "+")
  expect_within(x, expected, 1e-14)
  expect_true(all(x[, 1] > -1 & x[, 1] < 1 & x[, 3] > 10 & x[, 3] < 10.5))
  # The reported log Q is on Sobol points under a fixed shift (without one the
  # origin, the sequence's first point, would decide it).
  reported_on <- qmc_points(4096, 3, randomize = TRUE, seed = 1)
  expect_within(boxed$log_Q, q_score(unit$unit, reported_on, beta = boxed$beta)$log_Q, 1e-12)
  expect_within(boxed$maximin, min(dist(unit$unit)), 1e-14)
  # scalars recycle to every column
  set.seed(2)
  wide <- as.matrix(create_small_design(5, 2, lower = -3, upper = 3, passes = 0))
  expect_true(columns_are_permutations((wide + 3) / 6, design_levels(5), tolerance = 1e-14))
})

test_that("start rows are kept bit for bit and the new rows take the free levels", {
  start <- rbind(c(0.123456789, 7.1), c(0.87654321, 2.3))
  set.seed(4)
  x <- create_small_design(8, 2, start = start, lower = c(0, 2), upper = c(1, 8), passes = 2)
  design <- as.matrix(x)
  expect_identical(design[1:2, ], start)
  expect_identical(x$n_start, 2L)
  # The new rows take, in every column, the levels the start rows leave free, or
  # those of a Latin hypercube of their own, or levels of the whole design apart
  # from each other (those nearest to where the greedy growth put them).
  expect_false(is.na(new_row_levels(x$unit, 2)))
  # a full start is the design
  set.seed(4)
  full <- create_small_design(2, 2, start = start, lower = c(0, 2), upper = c(1, 8))
  expect_identical(as.matrix(full), start)
  expect_output(print(full), "every row given as `start`: nothing was built", fixed = TRUE)
  # Named start columns name the design's columns, in either criterion's build; the
  # design itself is the same.
  named <- start
  colnames(named) <- c("temperature", "pressure")
  for (criterion in c("coverage", "imse")) {
    set.seed(4)
    plain <- create_design(5, 2, start = start, lower = c(0, 2), upper = c(1, 8),
                           criterion = criterion, passes = 1, progress = FALSE)
    set.seed(4)
    x <- create_design(5, 2, start = named, lower = c(0, 2), upper = c(1, 8),
                       criterion = criterion, passes = 1, progress = FALSE)
    expect_identical(colnames(x$design), colnames(named))
    expect_identical(unname(x$design), plain$design)
    expect_null(colnames(x$unit))
  }
})

test_that("runs made in one corner are completed over the rest of the box", {
  # Six runs in the lower left quarter: the levels they leave free are the upper
  # ones in both columns, where new rows could only fill the upper right quarter.
  made <- cbind(c(0.05, 0.15, 0.25, 0.35, 0.45, 0.30), c(0.40, 0.10, 0.30, 0.05, 0.20, 0.45))
  quarter <- function(x) 1 + (x[, 1] > 0.5) + 2 * (x[, 2] > 0.5)
  # ten runs of a design in the unit square, now in a box ten times as wide
  set.seed(1)
  small <- create_design(10, 2, progress = FALSE)
  # six random runs there
  set.seed(4)
  random <- matrix(runif(12, 0, 0.5), 6)
  cases <- list(
    list(n = 12, start = made, upper = 1, criterion = "coverage"),
    list(n = 12, start = made, upper = 1, criterion = "imse"),
    list(n = 14, start = small$design, upper = 10, criterion = "coverage"),
    list(n = 12, start = random, upper = 1, criterion = "coverage"),
    list(n = 12, start = random, upper = 1, criterion = "imse"))
  for (case in cases) {
    set.seed(2)
    x <- create_design(case$n, 2, start = case$start, upper = case$upper,
                       criterion = case$criterion, progress = FALSE)
    new <- x$unit[-seq_len(nrow(case$start)), , drop = FALSE]
    label <- paste(case$criterion, case$upper)
    expect_identical(as.matrix(x)[seq_len(nrow(case$start)), ], unname(case$start))
    # the made runs all lie in the lower left quarter (of the box); the new ones
    # reach at least two of the other three, where they all took the upper right
    expect_true(all(quarter(x$unit[seq_len(nrow(case$start)), , drop = FALSE]) == 1))
    expect_gte(length(unique(setdiff(quarter(new), 1))), 2, label = label)
  }
  # Around the random runs the build covers the square at least as well as the
  # greedy augmentation it starts from, on points it never saw.
  held_out <- qmc_points(16384, 2, randomize = TRUE, seed = 5)
  set.seed(2)
  built <- create_design(12, 2, start = random, criterion = "coverage", progress = FALSE)
  greedy <- augment_design(random, qmc_points(4096, 2, randomize = TRUE, seed = 1), 6)
  expect_gt(q_score(built, held_out, beta = built$beta)$log_Q,
            q_score(greedy, held_out, beta = built$beta)$log_Q)
})

test_that("a build gives the same design on one thread and on two", {
  build <- function(threads) {
    set.seed(12)
    create_small_design(40, 4, swaps = 400, threads = threads)
  }
  one <- build(1L)
  expect_gt(one$accepted, 0)
  expect_identical(build(2L)[c("unit", "validation_log_Q", "accepted")],
                   one[c("unit", "validation_log_Q", "accepted")])
})

test_that("a build stops at its time limit with a valid design and says so", {
  for (criterion in c("coverage", "imse")) {
    set.seed(3)
    started <- proc.time()[["elapsed"]]
    # Without the limit, this many swaps would take hours.
    x <- create_design(60, 5, swaps = 1e8, time_limit = 0.5, progress = FALSE,
                       criterion = criterion)
    # One step past the limit: a batch of candidates and a validation score.
    expect_lt(proc.time()[["elapsed"]] - started, 30)
    expect_true(columns_are_permutations(x$unit, design_levels(60)), info = criterion)
    expect_identical(x$time_limit, 0.5, info = criterion)
    expect_identical(x$maximin_rounds, 0L, info = criterion)
    expect_match(paste(capture.output(print(x)), collapse = "\n"),
                 "stopped at the time limit of 0.5 s", fixed = TRUE, info = criterion)
  }
  set.seed(3)
  expect_null(create_small_design(8, 2, time_limit = 1e6)$time_limit)
  expect_null(create_design(8, 2, time_limit = 1e6, criterion = "imse",
                            progress = FALSE)$time_limit)
})

test_that("a build with its progress bar shown gives the design it gives without", {
  # The bar is updated from helpers of the build, which must name its frame; cli
  # draws it at once here, as in an interactive session after two seconds.
  old <- options(cli.progress_show_after = 0)
  in_disc <- function(x) rowSums((x - 0.5)^2) <= 0.2
  builds <- list(
    coverage = function(progress) create_design(12, 2, criterion = "coverage",
                                                progress = progress),
    imse = function(progress) create_design(12, 2, criterion = "imse", progress = progress),
    region = function(progress) create_design(12, 2, region = in_disc, progress = progress),
    candidates = function(progress) {
      create_design(6, 2, candidates = qmc_points(64, 2), progress = progress)
    })
  for (kind in names(builds)) {
    set.seed(6)
    quiet <- builds[[kind]](FALSE)
    set.seed(6)
    shown <- suppressMessages(builds[[kind]](TRUE))
    expect_identical(shown$design, quiet$design, info = kind)
  }
  options(old)
})

test_that("create_design checks its arguments", {
  cases <- list(
    list(quote(create_design(0, 2)), "`n` must be a single whole number of at least 1."),
    list(quote(create_design(5, 1.5)), "`d` must be a single whole number of at least 1."),
    list(quote(create_design(5, 2, lower = 1, upper = 0)),
         "`lower` must be below `upper` in every column."),
    list(quote(create_design(5, 2, lower = c(0, 0, 0))),
         "`lower` must be finite numbers, one or one per column."),
    list(quote(create_design(5, 2, upper = NA_real_)),
         "`upper` must be finite numbers, one or one per column."),
    # Finite bounds whose width is not: every point would come out infinite.
    list(quote(create_design(5, 2, lower = -1e308, upper = 1e308)),
         "The box is too wide: `upper - lower` must be a finite number in every column."),
    list(quote(create_design(5, 2, start = matrix(0.5, 1, 3))),
         "`start` must have 2 columns and at most 5 rows; it has 3 columns and 1 row."),
    list(quote(create_design(1, 2, start = matrix(0.5, 2, 2))),
         "`start` must have 2 columns and at most 1 rows; it has 2 columns and 2 rows."),
    # (read.csv() of a file written with row names adds a column "X")
    list(quote(create_design(5, 2, start = data.frame(X = 1, a = 0.5, b = 0.5))),
         "`start` must have 2 columns and at most 5 rows; it has 3 columns (X, a, b) and 1 row."),
    list(quote(create_design(5, 2, start = matrix(c(0.5, 1.5), 1))),
         paste("`start` must lie in the box `lower`..`upper`; column 2 holds values from",
               "1.5 to 1.5, outside 0 to 1.")),
    list(quote(create_design(5, 2, start = "a")), "`start` must be a numeric matrix."),
    list(quote(create_design(5, 20000)),
         "`d` must be at most 16,510, the Sobol sequence's largest dimension."),
    list(quote(create_design(5, 2, start = matrix(c(0.5, NA), 1))),
         "`start` must hold finite numbers."),
    list(quote(create_design(5, 2, start = matrix(c(0.5, Inf), 1))),
         "`start` must hold finite numbers."),
    list(quote(create_design(5, 2, beta = 0)), "`beta` must be a single positive finite number."),
    list(quote(create_design(5, 2, restarts = 0)),
         "`restarts` must be a single whole number of at least 1."),
    list(quote(create_design(5, 2, tail_points = 0)),
         "`tail_points` must be a single whole number of at least 1."),
    list(quote(create_design(5, 2, maximin_rounds = -1)),
         "`maximin_rounds` must be a single whole number of at least 0."),
    list(quote(create_design(5, 2, keep_min_distance = NA)),
         "`keep_min_distance` must be TRUE or FALSE."),
    list(quote(create_design(5, 2, progress = "yes")), "`progress` must be TRUE or FALSE."),
    list(quote(create_design(5, 2, threads = 0)),
         "`threads` must be a single whole number of at least 1."),
    list(quote(create_design(5, 2, time_limit = 0)),
         "`time_limit` must be a positive number of seconds (Inf for none)."),
    list(quote(create_design(5, 2, time_limit = NA_real_)),
         "`time_limit` must be a positive number of seconds (Inf for none)."),
    list(quote(create_design(5, 2, qmc = matrix(0.5, 4, 3))),
         "`qmc` must be a matrix of finite points with d = 2 columns, at least one row."),
    list(quote(create_design(5, 2, qmc = matrix(0.5, 0, 2))),
         "`qmc` must be a matrix of finite points with d = 2 columns, at least one row."),
    # Refused before the build, also in a region.
    list(quote(create_design(5, 2, qmc = matrix(NA_real_, 4, 2),
                             region = function(x) rowSums(x) <= 1)),
         "`qmc` must be a matrix of finite points with d = 2 columns, at least one row.")
  )
  for (case in cases) {
    cond <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_identical(conditionMessage(cond), case[[2]])
    expect_identical(class(cond), c("simpleError", "error", "condition"))
  }
})

test_that("builds take their points along whatever future's limit on a build's data", {
  # A build in thousands of dimensions takes hundreds of MiB of validation
  # points along, past future's default limit; here the limit is set far below
  # the points of a small build. The caller's setting is left as it was.
  old <- options(future.globals.maxSize = 1000)
  on.exit(options(old))
  builds <- list(
    box = function() create_design(6, 2, criterion = "coverage", restarts = 2,
                                   progress = FALSE),
    imse = function() create_design(6, 2, criterion = "imse", restarts = 2, progress = FALSE),
    region = function() create_design(6, 2, region = function(x) rowSums(x) <= 1,
                                      restarts = 2, progress = FALSE))
  for (kind in names(builds)) {
    x <- builds[[kind]]()
    expect_identical(dim(x$design), c(6L, 2L), info = kind)
    expect_identical(getOption("future.globals.maxSize"), 1000, info = kind)
  }
})

test_that("restarts give the same design for a seed under every future plan", {
  skip_if_not_installed("future")
  # Small builds: what shows plan-independence is that each restart draws its own
  # stream, the same under every plan, not how long each one searches.
  build <- function(restarts = 3) {
    set.seed(2)
    create_small_design(8, 2, restarts = restarts)
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- build()
  expect_identical(build()$unit, sequential$unit)
  # The kept build is the best of the restarts on the common validation set; with
  # this seed it is not the first restart (a build of one), so the choice is real.
  single <- build(restarts = 1)
  expect_gt(sequential$validation_log_Q, single$validation_log_Q)
  future::plan(future::multisession, workers = 2)
  parallel <- build()
  expect_identical(parallel$unit, sequential$unit)
  expect_identical(parallel$validation_log_Q, sequential$validation_log_Q)
})

test_that("builds in forked workers finish after threaded builds in the parent", {
  skip_without_child_shell()
  # A worker forked (mclapply(), future's multicore plan) from a process whose
  # threads have run cannot start threads of its own; in a child process, which
  # the time limit ends if it waits for them.
  output <- run_child_code(c(
    "library(VORKA)",
    "build <- function(seed) { set.seed(seed); create_design(100, 3, threads = 2)$design }",
    "invisible(build(1))",
    "forked <- parallel::mclapply(1:2, build, mc.cores = 2)",
    "cat(identical(forked, lapply(1:2, build)), '\\n')"), seconds = 120)
  expect_identical(output, "TRUE ")
})

test_that("print, summary and plot describe the design", {
  set.seed(6)
  x <- create_small_design(7, 3, passes = 1)
  out <- capture.output(res <- print(x))
  expect_identical(res, x)
  expect_match(out[1], "VORKA design: 7 points in 3 dimensions", fixed = TRUE)
  expect_match(out[2], sprintf("log Q %.4f (on 4096 shifted Sobol points", x$log_Q), fixed = TRUE)
  s <- summary(x)
  expect_within(s$spacing, 1 / 7, 1e-14)
  expect_within(s$maximin, min(dist(x$unit)), 1e-14)
  expect_output(print(s), "smallest 1-D spacing")
  # As a table of runs, named as the design's columns.
  expect_identical(as.data.frame(x), as.data.frame(x$design))
  runs <- create_design(4, 2, lower = c(speed = 0, load = 0), progress = FALSE)
  expect_identical(names(as.data.frame(runs)), c("speed", "load"))
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  expect_identical(plot(x), x)
  # Many columns: the first ten by default (all 40 leave no room for the panels'
  # margins on a small page), or those asked for by number or name.
  set.seed(6)
  wide <- create_design(12, 40, start = `colnames<-`(matrix(0.5, 1, 40), paste0("v", 1:40)),
                        progress = FALSE)
  pdf(NULL, width = 4, height = 4)
  expect_identical(plot(wide), wide)
  dev.off()
  expect_identical(plot(wide, columns = c("v3", "v40")), wide)
  expect_identical(plot(wide, columns = 7), wide)
  expect_identical(plot(wide, c(2, 5)), wide)
  # Graphics arguments replace the plot's own marks; `col` is not `columns`.
  expect_identical(plot(wide, col = "blue", pch = 3, cex = 2, labels = letters[1:10]), wide)
  line <- create_design(5, 1, progress = FALSE)
  expect_identical(plot(line, xlab = "time", ylab = "", col = "blue"), line)
  # Two columns: one scatter plot over the whole box, not only the points' range.
  few <- create_design(3, 2, start = cbind(c(1, 1.2), c(20, 21)), lower = c(0, 10),
                       upper = c(4, 40), progress = FALSE)
  expect_identical(plot(few), few)
  drawn <- par("usr")
  expect_true(drawn[1] < 0 && drawn[2] > 4 && drawn[3] < 10 && drawn[4] > 40)
  expect_identical(plot(few, xlab = "speed", col = "blue", xlim = c(1, 2)), few)
  expect_true(par("usr")[1] > 0.9 && par("usr")[2] < 2.1)
  # Pairs of more columns span the box too (each panel's limits seen from inside
  # it), and so does one column.
  three <- create_design(3, 3, start = cbind(c(1, 1.2), c(2, 3), c(20, 21)),
                         lower = c(0, 0, 10), upper = c(4, 5, 40), progress = FALSE)
  spans <- list()
  record <- function(x, y, ...) {
    spans[[length(spans) + 1]] <<- par("usr")
    points(x, y, ...)
  }
  expect_identical(plot(three, pch = 3, col = c("red", "blue"), panel = record), three)
  wide_x <- vapply(spans, function(u) u[1] < 10 && u[2] > 40, TRUE)
  wide_y <- vapply(spans, function(u) u[3] < 10 && u[4] > 40, TRUE)
  expect_identical(c(sum(wide_x), sum(wide_y)), c(2L, 2L))
  one <- create_design(2, 1, start = matrix(2.5), lower = 2, upper = 3, progress = FALSE)
  plot(one)
  expect_true(par("usr")[1] < 2 && par("usr")[2] > 3)
  # The results of augment_design() and optimize_design() plot as their points.
  qmc <- qmc_points(256, 3)
  grown <- augment_design(qmc[c(10, 50, 90), ], qmc, n_add = 4)
  improved <- optimize_design(grown, qmc)
  for (result in list(grown, improved)) {
    expect_identical(plot(result), result)
    expect_identical(plot(result, c(1, 3), col = "blue"), result)
    expect_error(plot(result, columns = 4), "`columns` must be column numbers from 1 to 3")
  }
  for (bad in list(0, 41, 2.5, NA, character(), "v41", list(1))) {
    expect_error(plot(wide, columns = bad), "`columns`", info = deparse(bad))
  }
})
