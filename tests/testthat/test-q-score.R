# The Q score against an independent computation in plain R, its validation
# order and the edge cases that a user meets.

test_that("the Q score matches chol() and forwardsolve() on random designs", {
  cases <- expand.grid(d = c(1, 3, 6), alpha = c(1, 0.7, 2.5), nugget = c(0, 1e-3))
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    inputs <- random_inputs(n = 8, m = 40, d = case$d, seed = k)
    beta <- 0.2 * case$d
    got <- q_score_routine(inputs$qmc, inputs$design, case$alpha, beta, case$nugget)
    expected <- ref_log_values(inputs$qmc, inputs$design, case$alpha, beta, case$nugget)
    info <- paste(names(case), case, collapse = " ")
    expect_within(got$log_values, matrix(expected, ncol = 1), 1e-10, info = info)
    expect_within(got$log_Q, min(expected), 1e-10, info = info)
    # Q and the normalised Q compared as logarithms: relative errors.
    expect_within(log(got$Q), min(expected), 1e-10, info = info)
    expect_within(log(got$normalized_Q), min(expected) / case$d, 1e-10, info = info)
  }
})

test_that("the result is a named list with an m x 1 matrix of log values", {
  inputs <- random_inputs(n = 3, m = 1, d = 2, seed = 1)
  got <- q_score_routine(inputs$qmc, inputs$design)
  expect_named(got, c("log_values", "log_Q", "Q", "normalized_Q"))
  expect_identical(dim(got$log_values), c(1L, 1L))
  for (scalar in got[-1]) expect_true(is.double(scalar) && length(scalar) == 1)
})

test_that("designs whose kernels underflow still give finite log values", {
  # 200 dimensions with points a unit apart in every coordinate: each kernel value
  # is about 2^-200 / beta-scaled and underflows when formed as a product.
  set.seed(7)
  d <- 200
  design <- matrix(runif(3 * d), 3, d)
  qmc <- design[c(1, 2), ] + matrix(rnorm(2 * d, sd = 0.5), 2, d)
  beta <- 0.01
  naive <- {
    R <- ref_kernel(design, design, 1, beta); diag(R) <- 1
    log(colSums(forwardsolve(t(chol(R)), ref_kernel(design, qmc, 1, beta))^2))
  }
  expect_true(all(naive == -Inf))
  got <- q_score_routine(qmc, design, 1, beta, 0)
  expect_true(all(is.finite(got$log_values)))
  expect_within(got$log_values[, 1], ref_log_values(qmc, design, 1, beta, 0), 1e-10)
})

test_that("edge cases follow the closed forms", {
  # One design point: R = 1 + nugget, so log value = 2 log k(x, u) - log(1 + nugget).
  x <- matrix(c(0.2, 0.7), 1)
  qmc <- matrix(c(0.1, 0.9, 0.5, 0.5, 0.2, 0.7), 3, byrow = TRUE)
  for (alpha in c(1, 3)) {
    got <- q_score_routine(qmc, x, alpha, 0.3, 0.25)
    expected <- 2 * ref_log_kernel(x, qmc, alpha, 0.3)[1, ] - log(1.25)
    expect_within(got$log_values[, 1], expected, 1e-12)
  }
  # A qmc point on a design point is explained exactly when nugget is 0.
  inputs <- random_inputs(n = 5, m = 4, d = 3, seed = 11)
  got <- q_score_routine(rbind(inputs$qmc, inputs$design[4, ]), inputs$design, 1, 0.5, 0)
  expect_within(got$log_values[5, 1], 0, 1e-10)
  expect_true(all(got$log_values <= 1e-10))
  # Two equal design points make R singular without a nugget, not with one.
  twin <- rbind(x, x)
  expect_vorka_error(q_score_routine(qmc, twin, 1, 0.3, 0),
                     "Cholesky failed for the design correlation matrix.")
  expect_true(is.finite(q_score_routine(qmc, twin, 1, 0.3, 0.1)$log_Q))
  # A negative zero nugget is a zero nugget.
  expect_identical(q_score_routine(qmc, x, 1, 0.3, -0), q_score_routine(qmc, x, 1, 0.3, 0))
})

test_that("validation runs in its fixed order with its exact messages", {
  ok <- random_inputs(n = 3, m = 5, d = 2, seed = 5)
  nan_qmc <- ok$qmc; nan_qmc[2, 2] <- NaN
  inf_design <- ok$design; inf_design[1, 1] <- Inf
  cases <- list(
    list(ok$qmc, matrix(0, 0, 2), 1, 1, 0, "design must be a nonempty matrix."),
    list(matrix(0, 5, 0), matrix(0, 3, 0), 1, 1, 0, "design must be a nonempty matrix."),
    list(matrix(0, 0, 2), ok$design, 1, 1, 0,
         "qmc must be nonempty and have the same column count as design."),
    # The column check comes before the finiteness scan.
    list(cbind(nan_qmc, 1), ok$design, 1, 1, 0,
         "qmc must be nonempty and have the same column count as design."),
    list(nan_qmc, ok$design, 1, 1, 0, "design and qmc must contain only finite values."),
    list(ok$qmc, inf_design, 0, -1, -1, "design and qmc must contain only finite values."),
    list(ok$qmc, ok$design, 0, 1, 0, "alpha must be positive and finite."),
    list(ok$qmc, ok$design, Inf, -1, 0, "alpha must be positive and finite."),
    list(ok$qmc, ok$design, NaN, 1, 0, "alpha must be positive and finite."),
    list(ok$qmc, ok$design, 1, -1, -1, "beta must be positive and finite."),
    list(ok$qmc, ok$design, 1, Inf, 0, "beta must be positive and finite."),
    list(ok$qmc, ok$design, 1, 1, -0.5, "nugget must be nonnegative and finite."),
    list(ok$qmc, ok$design, 1, 1, NaN, "nugget must be nonnegative and finite."),
    list(ok$qmc, ok$design, 1, 1, Inf, "nugget must be nonnegative and finite.")
  )
  for (case in cases) {
    expect_vorka_error(do.call(q_score_routine, case[1:5]), case[[6]])
  }
})
