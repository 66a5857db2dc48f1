# Finite but extreme inputs: log values stay exact when kernels underflow or the
# scaled squared differences overflow; a point that no design row explains (only
# when 1 / beta overflows) has log value -Inf, never NaN and never dropped from the
# minimum, and Q never exceeds 1.

test_that("a point so far that (x - y)^2 / beta overflows keeps its exact log value", {
  # A lone design point: the log value is 2 log k, here -2 log((1e200)^2).
  got <- q_score_routine(matrix(0, 1, 1), matrix(1e200, 1, 1), beta = 1)
  expect_within(got$log_values[1, 1], -4 * log(1e200), 1e-10)
  expect_identical(c(got$Q, got$normalized_Q), c(0, 0))

  # The far point among near ones decides log Q with its own value; with the
  # nearest kernel in one coordinate only, the far design row explains it best.
  cases <- list(
    list(design = rbind(c(0, 0), c(0.1, 0.2)), qmc = rbind(c(0.5, 1e155), c(0.2, 0.3)),
         beta = 1, nugget = 0),
    list(design = rbind(c(1e5, 0), c(1, 1)), qmc = rbind(c(0, 0), c(0.5, 0.5)),
         beta = 1e-300, nugget = 0),
    # the difference itself overflows
    list(design = matrix(1e308, 1, 1), qmc = matrix(-1e308, 1, 1), beta = 1, nugget = 0))
  for (case in cases) {
    for (alpha in c(1, 2.5)) {
      got <- q_score_routine(case$qmc, case$design, alpha, case$beta, case$nugget)
      expected <- ref_log_values(case$qmc, case$design, alpha, case$beta, case$nugget)
      expect_true(all(is.finite(got$log_values)))
      expect_within(got$log_values[, 1], expected, 1e-9)
      expect_identical(got$log_Q, min(got$log_values))
    }
  }
  # The greedy augmentation takes the worst of them, as in a narrower box.
  grown <- vorka_call("soft_augment_cpu_rcpp", matrix(0, 1, 1), matrix(c(1e5, 2e5, 0.5)),
                      1L, 1e-300, 1e-8)$design
  expect_identical(grown, matrix(c(0, 2e5)))
})

test_that("kernels below the normal range give log values as exact as in logs", {
  # Each product of 1 / (t + 1) here lies below 2.2e-308, where a double keeps a
  # few bits only (all five round to the smallest one, 4.9e-324): as products the
  # five points would tie, in logs they are ranked.
  s <- seq(2, 2.52, length.out = 5)
  qmc <- unname(cbind(s, s))
  design <- matrix(0, 1, 2)
  got <- q_score_routine(qmc, design, 1, 1e-161, 0)
  expect_within(got$log_values[, 1], ref_log_values(qmc, design, 1, 1e-161, 0), 1e-9)
  expect_identical(augment(design, qmc, 3L, 1e-161, 0)$design,
                   ref_augment(design, qmc, 3, 1e-161, 0))
  # Forty dimensions with a narrow kernel: some points' largest kernels fall just
  # below the normal range.
  set.seed(3)
  d <- 40
  design <- matrix(runif(5 * d), 5, d)
  qmc <- matrix(runif(400 * d), 400, d)
  expected <- ref_log_values(qmc, design, 1, 1e-10, 0)
  expect_true(any(expected / 2 < log(.Machine$double.xmin) &
                    expected / 2 > log(.Machine$double.xmin) - 37))
  expect_within(q_score_routine(qmc, design, 1, 1e-10, 0)$log_values[, 1], expected, 1e-9)
})

test_that("equal coordinates contribute a factor 1 even when 1 / beta overflows", {
  design <- rbind(c(0, 0), c(1, 1))
  qmc <- rbind(c(0, 0), c(0, 1), c(1, 1))
  got <- q_score_routine(qmc, design, 1, 5e-324, 0)
  # Each design point explains its own copy exactly and nothing else.
  expect_identical(got$log_values[, 1], c(0, -Inf, 0))
  expect_identical(got$log_Q, -Inf)
  # A difference whose square underflows to 0 counts as no difference.
  design <- rbind(c(0, 0), c(1, 1e-200))
  got <- q_score_routine(rbind(c(1, 0)), design, 1, 5e-324, 0)
  expect_identical(got$log_values[, 1], 0)
})

test_that("many dimensions: a distant point keeps its exact log value", {
  set.seed(21)
  d <- 50
  design <- matrix(runif(4 * d), 4, d)
  qmc <- matrix(runif(3 * d), 3, d)
  far <- qmc[1, ]
  far[17] <- 1e160
  qmc <- unname(rbind(far, qmc))
  got <- q_score_routine(qmc, design, 1, 0.05, 1e-6)
  expect_within(got$log_values[, 1], ref_log_values(qmc, design, 1, 0.05, 1e-6), 1e-9)
})

test_that("log values are never NaN and never above 0 for extreme finite inputs", {
  huge <- .Machine$double.xmax
  designs <- list(
    spread = rbind(c(-1e300, 0), c(1e300, 1e-300), c(0, 5)),
    tiny = rbind(c(1e-300, -1e-300), c(2e-300, 0)),
    edges = rbind(c(-huge, huge), c(huge, -huge))
  )
  qmcs <- rbind(c(0, 0), c(huge, huge), c(-huge, 1e-320), c(1e-300, -1e-300), c(1e300, 0))
  grid <- expand.grid(design = names(designs), alpha = c(1, 1e-300, 3, 1e300),
                      beta = c(5e-324, 1e-300, 1, 1e300, huge), nugget = c(0, 1e-8, 1e300),
                      stringsAsFactors = FALSE)
  for (k in seq_len(nrow(grid))) {
    case <- grid[k, ]
    got <- tryCatch(q_score_routine(qmcs, designs[[case$design]], case$alpha, case$beta,
                                    case$nugget), error = function(e) e)
    info <- paste(names(case), case, collapse = " ")
    if (inherits(got, "error")) {
      expect_identical(conditionMessage(got),
                       "Cholesky failed for the design correlation matrix.", info = info)
      next
    }
    expect_false(anyNA(got$log_values), info = info)
    expect_true(all(got$log_values <= 1e-10), info = info)
    expect_true(got$Q <= 1 + 1e-10 && got$normalized_Q <= 1 + 1e-10, info = info)
  }
})
