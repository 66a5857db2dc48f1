# The exported R functions: they pass their arguments to the routines in the
# routines' own order, check what R can check cheaply, and let the routines'
# errors through unchanged.

test_that("q_score passes design and qmc in the routine's order", {
  inputs <- random_inputs(n = 4, m = 9, d = 3, seed = 8)
  got <- q_score(inputs$design, inputs$qmc, alpha = 1.5, beta = 0.3, nugget = 1e-4)
  expected <- ref_log_values(inputs$qmc, inputs$design, 1.5, 0.3, 1e-4)
  expect_equal(got$log_values[, 1], expected, tolerance = 1e-10)
  # The default kernel scale: half-width half the typical spacing n^(-1/d).
  expect_identical(q_score(inputs$design, inputs$qmc),
                   q_score(inputs$design, inputs$qmc, 1, (4^(-1 / 3) / 2)^2, 1e-8))
})

test_that("augment_design and optimize_design call their routines in their order", {
  inputs <- random_inputs(n = 5, m = 60, d = 3, seed = 9)
  expect_identical(
    augment_design(inputs$design, inputs$qmc, n_add = 4, beta = 0.2, nugget = 1e-6),
    vorka_call("soft_augment_cpu_rcpp", inputs$design, inputs$qmc, 4L, 0.2, 1e-6))
  expect_identical(
    augment_design(inputs$design, inputs$qmc, n_add = 4),
    augment_design(inputs$design, inputs$qmc, 4, beta = (9^(-1 / 3) / 2)^2, nugget = 1e-8))
  for (mode in c("standard", "strict")) {
    expect_identical(
      optimize_design(inputs$design, inputs$qmc, n_shifts = 2, shift = 0.05, swap_width = 3,
                      swap_block = 0, mode = mode, nugget = 1e-6),
      vorka_call("soft_opt_cpu_rcpp", inputs$qmc, inputs$design, 2L, 5L, 0.05, 3L, 0L,
                 mode, 1e-6))
  }
  expect_identical(
    optimize_design(inputs$design, inputs$qmc),
    vorka_call("soft_opt_cpu_rcpp", inputs$qmc, inputs$design, 3L, 5L, 0.1, -1L, 0L,
               "standard", 1e-8))
  expect_identical(backend_capabilities(),
                   vorka_call("soft_backend_capabilities_rcpp", TRUE))
})

test_that("the functions check their arguments and name them", {
  d <- matrix(runif(6), 3)
  q <- matrix(runif(10), 5)
  cases <- list(
    list(quote(q_score(1:6, q)), "`design` must be a numeric matrix."),
    list(quote(q_score(matrix("a", 2, 2), q)), "`design` must be a numeric matrix."),
    list(quote(q_score(matrix(0, 0, 2), q)),
         "`design` must have at least one row and one column."),
    list(quote(q_score(d, as.data.frame(q))), "`qmc` must be a numeric matrix."),
    list(quote(q_score(d, cbind(q, 1))),
         "`qmc` must have as many columns as `design` (2, not 3)."),
    list(quote(q_score(d, q, alpha = 0)), "`alpha` must be a single positive finite number."),
    list(quote(q_score(d, q, beta = c(1, 2))),
         "`beta` must be a single positive finite number."),
    list(quote(q_score(d, q, nugget = -1)),
         "`nugget` must be a single non-negative finite number."),
    list(quote(augment_design(d, q, n_add = 1.5)),
         "`n_add` must be a single whole number of at least 0."),
    list(quote(augment_design(d, q, n_add = -1)),
         "`n_add` must be a single whole number of at least 0."),
    list(quote(optimize_design(d, q, n_shifts = NA)),
         "`n_shifts` must be a single whole number of at least 0."),
    list(quote(optimize_design(d, q, shift = Inf)),
         "`shift` must be a single positive finite number."),
    list(quote(optimize_design(d, q, swap_width = 2^31)),
         "`swap_width` must be a single whole number."),
    list(quote(optimize_design(d, q, swap_block = "0")),
         "`swap_block` must be a single whole number."),
    list(quote(qmc_points(0, 2)), "`m` must be a single whole number of at least 1."),
    list(quote(qmc_points(4, 2, randomize = NA)), "`randomize` must be TRUE or FALSE.")
  )
  for (case in cases) {
    cond <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_identical(conditionMessage(cond), case[[2]], info = deparse(case[[1]]))
    expect_identical(class(cond), c("simpleError", "error", "condition"))
    # The error names the exported function's call, not an internal checker.
    expect_identical(conditionCall(cond)[[1]], case[[1]][[1]], info = deparse(case[[1]]))
  }
  expect_error(optimize_design(d, q, mode = "fast"), "'arg' should be one of")
})

test_that("errors of the routines pass through unchanged", {
  twin <- rbind(c(0.2, 0.2), c(0.2, 0.2))
  q <- matrix(runif(10), 5)
  expect_vorka_error(augment_design(twin, q, 1, nugget = 0),
                     "CPU incremental initialization Cholesky failed.")
  expect_vorka_error(q_score(twin, q, nugget = 0),
                     "Cholesky failed for the design correlation matrix.")
  expect_vorka_error(optimize_design(twin, q, n_shifts = 1, nugget = 0),
                     "CPU Cholesky failed during standard optimization.")
})

test_that("qmc_points gives the Sobol sequence in [0, 1)", {
  # The first points of the Sobol sequence are dyadic rationals known in closed form.
  expect_identical(qmc_points(4, 1), matrix(c(0, 0.5, 0.75, 0.25), 4, 1))
  expect_identical(qmc_points(4, 2), cbind(c(0, 0.5, 0.75, 0.25), c(0, 0.5, 0.25, 0.75)))
  x <- qmc_points(1000, 5)
  expect_identical(dim(x), c(1000L, 5L))
  expect_true(all(x >= 0 & x < 1))
  # For a power-of-two count, every half of every axis holds exactly half the points.
  y <- qmc_points(512, 5)
  expect_true(all(colSums(y < 0.5) == 256))
  shifted <- qmc_points(64, 3, randomize = TRUE, seed = 4)
  expect_identical(shifted, qmc_points(64, 3, randomize = TRUE, seed = 4))
  expect_false(identical(shifted, qmc_points(64, 3)))
  expect_true(all(shifted >= 0 & shifted < 1))
})
