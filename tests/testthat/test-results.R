# What the exported functions hand back: the optimised design itself with its
# passes and exchanges, the augmentation's added rows and log Q, and printed
# summaries that fit on a screen. Checked against the plain-R references.

test_that("optimize_design returns the improved design and its exchanges in both modes", {
  cases <- list(
    list(n = 5, d = 3, m = 40, seed = 2, n_shifts = 2, mode = "standard"),
    list(n = 6, d = 4, m = 50, seed = 3, n_shifts = 3, mode = "standard"),
    list(n = 4, d = 3, m = 40, seed = 1, n_shifts = 2, mode = "strict"),
    list(n = 5, d = 4, m = 50, seed = 2, n_shifts = 3, mode = "strict")
  )
  for (case in cases) {
    inp <- random_inputs(case$n, case$m, case$d, case$seed)
    info <- paste(case$mode, "seed", case$seed)
    res <- optimize_design(inp$design, inp$qmc, n_shifts = case$n_shifts, shift = 0.1,
                           swap_width = -1, mode = case$mode, nugget = 1e-6)
    ref <- if (case$mode == "strict") {
      ref_strict_opt(inp$qmc, inp$design, case$n_shifts, 0.1, -1L, 1e-6)
    } else {
      ref_soft_opt(inp$qmc, inp$design, n_shifts = case$n_shifts, nugget = 1e-6)
    }
    expect_gt(ref$margin, 1e-8)  # no decision rests on rounding
    expect_gt(ref$accepted, 0L, label = info)
    expect_s3_class(res, "vorka_optimized")
    expect_identical(res$design, ref$current, info = info)
    expect_identical(res$expanded, ref$design, info = info)
    expect_within(res$log_Q, ref$log_Q, 1e-9, info = info)
    expect_identical(res$passes, 1L)
    expect_identical(res$exchanges, ref$accepted, info = info)
    # The design is one of the blocks of its expanded design, also in the strict
    # mode, where the chain may have grown in front of it.
    blocks <- split.data.frame(res$expanded, rep(seq_len(case$n_shifts + 1), each = case$n))
    expect_true(any(vapply(blocks, identical, TRUE, unname(res$design))), info = info)
  }
})

test_that("passes = Inf runs passes until one makes no exchange", {
  inp <- random_inputs(n = 5, m = 40, d = 3, seed = 11)
  for (mode in c("standard", "strict")) {
    res <- optimize_design(inp$design, inp$qmc, n_shifts = 2, shift = 0.1, mode = mode,
                           nugget = 1e-6, passes = Inf)
    # The same passes made one at a time, each from the last one's design.
    current <- inp$design
    counts <- integer()
    repeat {
      one <- optimize_design(current, inp$qmc, n_shifts = 2, shift = 0.1, mode = mode,
                             nugget = 1e-6)
      current <- one$design
      counts <- c(counts, one$exchanges)
      if (one$exchanges == 0) break
    }
    expect_gt(length(counts), 1L)
    expect_identical(res$exchanges, counts, info = mode)
    expect_identical(res$passes, length(counts))
    expect_identical(res$design, current, info = mode)
    expect_identical(res$log_Q, one$log_Q)
    # A bounded number of passes stops there.
    two <- optimize_design(inp$design, inp$qmc, n_shifts = 2, shift = 0.1, mode = mode,
                           nugget = 1e-6, passes = 2)
    expect_identical(two$exchanges, head(counts, 2))
    # summary() tells the two stops apart, and measures the design itself.
    s <- summary(res)
    expect_identical(s$maximin, min(dist(res$design)))
    expect_output(print(s), "the last pass exchanged nothing", fixed = TRUE)
    first <- optimize_design(inp$design, inp$qmc, n_shifts = 2, shift = 0.1, mode = mode,
                             nugget = 1e-6)
    expect_output(print(summary(first)), sprintf(
      "%d exchange%s in all; the last pass still exchanged", counts[1],
      if (counts[1] == 1) "" else "s"), fixed = TRUE)
  }
})

test_that("the default window exchanges even without shifted copies", {
  inp <- random_inputs(n = 6, m = 50, d = 3, seed = 4)
  res <- optimize_design(inp$design, inp$qmc, n_shifts = 0, nugget = 1e-6)
  ref <- ref_soft_opt(inp$qmc, inp$design, n_shifts = 0L, shift = 1 / 12, swap_width = 3L,
                      nugget = 1e-6)
  expect_gt(res$exchanges, 0)
  expect_identical(res$exchanges, ref$accepted)
  expect_identical(res$design, ref$current)
  # An explicit width below two only scores the design.
  still <- optimize_design(inp$design, inp$qmc, swap_width = 1)
  expect_identical(still$exchanges, 0L)
  expect_identical(still$design, inp$design)
})

test_that("augment_design reports the added qmc rows and the grown design's log Q", {
  inp <- random_inputs(n = 4, m = 200, d = 3, seed = 6)
  res <- augment_design(inp$design, inp$qmc, n_add = 7, beta = 0.05, nugget = 1e-6)
  expect_s3_class(res, "vorka_augmented")
  expect_identical(res$design[5:11, ], inp$qmc[res$added, ])
  expect_identical(anyDuplicated(res$added), 0L)
  ref <- ref_log_values(inp$qmc, res$design, 1, 0.05, 1e-6)
  expect_within(res$log_values[, 1], ref, 1e-10)
  expect_within(res$log_Q, min(ref), 1e-10)
  expect_identical(res$worst, which.min(ref))
  expect_identical(res$worst_point, inp$qmc[which.min(ref), ])
  # Nothing to add: the design itself and its score.
  none <- augment_design(inp$design, inp$qmc, n_add = 0, beta = 0.05, nugget = 1e-6)
  expect_identical(none$added, integer())
  expect_within(none$log_Q, min(ref_log_values(inp$qmc, inp$design, 1, 0.05, 1e-6)), 1e-10)
})

test_that("q_score names the worst-covered point", {
  inp <- random_inputs(n = 6, m = 80, d = 2, seed = 12)
  res <- q_score(inp$design, inp$qmc, beta = 0.1)
  ref <- ref_log_values(inp$qmc, inp$design, 1, 0.1, 1e-8)
  expect_s3_class(res, "vorka_q_score")
  expect_identical(res$worst, which.min(ref))
  expect_identical(res$worst_point, inp$qmc[which.min(ref), ])
  expect_identical(c(res$n, res$d, res$m), c(6L, 2L, 80L))
  s <- summary(res, worst = 3)
  expect_identical(s$worst, order(ref)[1:3])
})

test_that("every result prints in a few short lines and keeps its data", {
  inp <- random_inputs(n = 8, m = 5000, d = 12, seed = 13)
  results <- list(
    q_score(inp$design, inp$qmc),
    summary(q_score(inp$design, inp$qmc)),
    augment_design(inp$design, inp$qmc, n_add = 30),
    optimize_design(inp$design[, 1:3], inp$qmc[1:200, 1:3], passes = 3),
    backend_capabilities(),
    # one width per column: still one line for them
    q_score(inp$design, inp$qmc, beta = seq(0.1, 1.2, 0.1)),
    summary(q_score(inp$design, inp$qmc, beta = seq(0.1, 1.2, 0.1))),
    augment_design(inp$design, inp$qmc, n_add = 3, beta = seq(0.1, 1.2, 0.1))
  )
  for (res in results) {
    out <- capture.output(returned <- withVisible(print(res)))
    expect_false(returned$visible)
    expect_identical(returned$value, res)
    expect_lte(length(out), 12)
    expect_true(all(nchar(out) <= 100), info = paste(out, collapse = "\n"))
  }
  # The full per-point values stay in the object.
  expect_identical(dim(results[[1]]$log_values), c(5000L, 1L))
  out <- capture.output(print(results[[1]]))
  expect_match(out[2], format(results[[1]]$log_Q, digits = 4), fixed = TRUE)
  expect_match(out[3], sprintf("row %d", results[[1]]$worst), fixed = TRUE)
})

test_that("summary() of a Q score lists as many worst rows as asked", {
  score <- q_score(matrix(c(0.2, 0.7), 2, 1), qmc_points(16, 1), beta = 0.05)
  expect_identical(summary(score, worst = 3)$worst, order(score$log_values[, 1])[1:3])
  expect_length(summary(score, worst = 0)$worst, 0)
  expect_false(any(grepl("worst-covered qmc rows", capture.output(summary(score, worst = 0)))))
  expect_length(summary(score, worst = 100)$worst, 16)
  for (bad in list(-1, 1.5, NA, "2")) {
    expect_error(summary(score, worst = bad),
                 "`worst` must be a single whole number of at least 0.", fixed = TRUE)
  }
  # An augmentation's log values summarise alike, under its own header.
  qmc <- qmc_points(64, 2)
  grown <- augment_design(qmc[c(5, 20), ], qmc, n_add = 3)
  s <- summary(grown, worst = 2)
  expect_identical(s$worst, order(grown$log_values[, 1])[1:2])
  expect_identical(s$quantiles, stats::quantile(grown$log_values[, 1]))
  out <- capture.output(print(s))
  expect_match(out[1], "<Augmented design: 2 + 3 = 5 points in d = 2>", fixed = TRUE)
  expect_true(any(grepl("worst-covered qmc rows", out, fixed = TRUE)))
})

test_that("a count of one is printed in the singular", {
  one_row <- matrix(0.5, 1, 2)
  qmc <- qmc_points(1, 2)
  cases <- list(
    list(q_score(one_row, qmc), "<Q score: 1 design point in d = 2, 1 qmc point>"),
    list(augment_design(one_row, qmc, n_add = 0),
         "<Augmented design: 1 + 0 = 1 point in d = 2>"),
    list(augment_design(one_row, qmc, n_add = 0), "on 1 qmc point,"),
    list(optimize_design(one_row, qmc_points(8, 2), n_shifts = 1),
         "<Optimised design: 1 point in d = 2, standard mode>"),
    list(optimize_design(one_row, qmc_points(8, 2), n_shifts = 1),
         "with 1 shifted copy (2 rows)"))
  for (case in cases) expect_output(print(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("the augmentation reports its progress and stops when the reporter fails", {
  inp <- random_inputs(n = 3, m = 40000, d = 4, seed = 14)
  seen <- integer()
  res <- vorka_call("augment_design_cpu_rcpp", inp$design, inp$qmc, 300L, 0.05, 1e-6,
                    function(done) seen <<- c(seen, done))
  expect_identical(nrow(res$design), 303L)
  # Reported after the first point, then at most every 0.2 s, always counting up;
  # a fast call reports its first point all the same.
  expect_identical(seen[1], 1L)
  expect_true(all(diff(seen) > 0) && all(seen <= 300))
  expect_error(
    vorka_call("augment_design_cpu_rcpp", inp$design, inp$qmc, 300L, 0.05, 1e-6,
               function(done) stop("bar closed")),
    "bar closed")
  expect_vorka_error(
    vorka_call("augment_design_cpu_rcpp", inp$design, inp$qmc, 3L, 0.05, 1e-6, "no"),
    "Cannot convert object to a function: [type=character; target=CLOSXP, SPECIALSXP, or BUILTINSXP].",
    "Rcpp::not_compatible")
  # Outside interactive sessions no bar is made.
  expect_null(VORKA:::progress_reporter(10, "x"))
})

test_that("optimize_design says before a long pass that it will be long", {
  set.seed(1)
  # Caught at the message, the pass itself (minutes at this size) never starts.
  told <- function(n) {
    tryCatch({
      optimize_design(matrix(runif(2 * n), n), qmc_points(64, 2), n_shifts = 0)
      NULL
    }, message = function(m) conditionMessage(m))
  }
  expect_match(told(60), "a pass over 60 points tries every pair", fixed = TRUE)
  expect_null(told(8))
})
