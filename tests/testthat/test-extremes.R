# Finite but extreme inputs: a point that no design row explains has log value
# -Inf (never NaN, never dropped from the minimum), and Q never exceeds 1.

test_that("a point whose every kernel overflows to zero is unexplained", {
  got <- q_score_routine(matrix(0, 1, 1), matrix(1e200, 1, 1), beta = 1)
  expect_identical(got$log_values, matrix(-Inf, 1, 1))
  expect_identical(c(got$log_Q, got$Q, got$normalized_Q), c(-Inf, 0, 0))

  # A far qmc point among near ones decides log Q instead of being skipped.
  design <- rbind(c(0, 0), c(0.1, 0.2))
  qmc <- rbind(c(0.5, 1e155), c(0.2, 0.3))
  for (alpha in c(1, 2.5)) {
    got <- q_score_routine(qmc, design, alpha, 1, 0)
    expect_identical(got$log_values[1, 1], -Inf)
    expect_within(got$log_values[2, 1], ref_log_values(qmc[2, , drop = FALSE], design,
                                                       alpha, 1, 0), 1e-12)
    expect_identical(got$log_Q, -Inf)
  }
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

test_that("many dimensions: only the distant point is unexplained", {
  set.seed(21)
  d <- 50
  design <- matrix(runif(4 * d), 4, d)
  qmc <- matrix(runif(3 * d), 3, d)
  far <- qmc[1, ]
  far[17] <- 1e160
  got <- q_score_routine(rbind(far, qmc), design, 1, 0.05, 1e-6)
  expect_identical(got$log_values[1, 1], -Inf)
  expect_within(got$log_values[-1, 1], ref_log_values(qmc, design, 1, 0.05, 1e-6), 1e-10)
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
