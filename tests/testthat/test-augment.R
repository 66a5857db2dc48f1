# The augmentation routine: greedy growth of a design by the worst-explained qmc
# points, checked against a plain-R greedy that refactorises at every step and
# against the Q score routine.

greedy_cases <- list(
  list(n = 1, m = 40, d = 1, beta = 0.05, nugget = 0, n_add = 12, seed = 11),
  list(n = 5, m = 200, d = 2, beta = 0.1, nugget = 1e-6, n_add = 30, seed = 12),
  list(n = 3, m = 150, d = 3, beta = 0.02, nugget = 1e-8, n_add = 25, seed = 13),
  list(n = 10, m = 300, d = 4, beta = 0.5, nugget = 1e-2, n_add = 40, seed = 14)
)

test_that("augmentation adds the same rows in the same order as a refactorising greedy", {
  for (case in greedy_cases) {
    inputs <- random_inputs(case$n, case$m, case$d, case$seed)
    got <- augment(inputs$design, inputs$qmc, case$n_add, case$beta, case$nugget)
    info <- paste(names(case), case, collapse = " ")
    expect_named(got, c("design", "device"))
    expect_identical(got$device, "CPU")
    expect_identical(got$design, ref_augment(inputs$design, inputs$qmc, case$n_add,
                                             case$beta, case$nugget), info = info)
  }
})

test_that("each added point was the worst-explained one by the Q score of the design so far", {
  for (case in greedy_cases[-1]) {
    inputs <- random_inputs(case$n, case$m, case$d, case$seed)
    grown <- augment(inputs$design, inputs$qmc, case$n_add, case$beta, case$nugget)$design
    used <- rep(FALSE, case$m)
    for (k in case$n + seq_len(case$n_add) - 1) {
      log_values <- vorka_call("Q_score_cpu_rcpp", inputs$qmc, grown[seq_len(k), , drop = FALSE],
                               1, case$beta, case$nugget)$log_values[, 1]
      log_values[used] <- Inf
      worst <- which.min(log_values)
      expect_identical(grown[k + 1, ], inputs$qmc[worst, ], info = paste("row", k + 1))
      used[worst] <- TRUE
    }
  }
})

test_that("many dimensions: underflowing kernels still give the reference greedy's rows", {
  set.seed(60)
  d <- 60
  design <- matrix(runif(3 * d), 3, d)
  qmc <- matrix(runif(80 * d), 80, d)
  # 3e-7: some kernels underflow to 0 and some do not; 1e-8: all of them do.
  for (beta in c(3e-7, 1e-8)) {
    expect_true(any(ref_kernel(design, qmc, 1, beta) == 0))
    got <- augment(design, qmc, 30, beta, 1e-6)$design
    expect_identical(got, ref_augment(design, qmc, 30, beta, 1e-6), info = beta)
  }
})

test_that("nothing to add returns the starting design bit for bit", {
  design <- rbind(c(-0, 0.1 + 0.2), c(0.7, 1 / 3))
  for (qmc in list(matrix(runif(10), 5, 2), matrix(0, 0, 2))) {
    got <- augment(design, qmc, 0L, 0.1, 0)
    expect_true(identical(got$design, design, num.eq = FALSE))
    expect_identical(got$device, "CPU")
  }
})

test_that("ties go to the lowest qmc row", {
  # 0.25 and 0.75 lie exactly as far from 0.5, so their log values are equal.
  design <- matrix(0.5)
  expect_identical(augment(design, matrix(c(0.75, 0.25)), 1L, 0.1, 0)$design,
                   matrix(c(0.5, 0.75)))
  expect_identical(augment(design, matrix(c(0.25, 0.75)), 1L, 0.1, 0)$design,
                   matrix(c(0.5, 0.25)))
})

test_that("twins whose values were last computed at different design sizes tie to the lower row", {
  # Each qmc point has a twin 70 rows on, so every choice is a tie between two
  # equal values; the routine brings a point's value up to date only when it
  # may be the smallest, so the twins' values were computed at different steps.
  # With nugget 0 the twin of an added point is singular and set aside; with a
  # nugget it stays eligible.
  set.seed(61)
  half <- matrix(runif(70 * 2), 70, 2)
  qmc <- rbind(half, half)
  design <- matrix(runif(6), 3, 2)
  for (nugget in c(0, 1e-6)) {
    got <- augment(design, qmc, 40L, 0.05, nugget)$design
    expect_identical(got, ref_augment(design, qmc, 40, 0.05, nugget), info = nugget)
  }
})

test_that("a point that would make the correlation matrix singular is set aside for good", {
  # With nugget 0 the qmc copy of the design row has a Schur complement of
  # exactly 0; it is tried last, since it is already explained perfectly.
  design <- matrix(0.5)
  qmc <- matrix(c(0.5, 0.1, 0.95))
  expect_identical(augment(design, qmc, 2L, 0.1, 0)$design, matrix(c(0.5, 0.95, 0.1)))
  expect_vorka_error(augment(design, qmc, 3L, 0.1, 0),
                     "No numerically eligible CPU candidate remains.")
  expect_vorka_error(augment(design, design, 1L, 0.1, 0),
                     "No numerically eligible CPU candidate remains.")
  # A nugget keeps the copy independent, so it is added.
  expect_identical(augment(design, qmc, 3L, 0.1, 1e-3)$design,
                   matrix(c(0.5, 0.95, 0.1, 0.5)))
  # After some growth the copy's pivot can round to a hair above 0 instead: a
  # copy of a start row, or of a row added before (a qmc row given twice), is
  # set aside all the same. Here 16 of the 19 qmc rows are not copies.
  q <- qmc_points(18, 2, randomize = TRUE, seed = 6)
  twice <- rbind(q, q[5, ])
  for (points in list(q, twice)) {
    grown <- augment(q[1:2, ], points, 16L, 0.2, 0)$design
    expect_false(anyDuplicated(grown) > 0)
    expect_setequal(grown[, 1], q[, 1])
    expect_vorka_error(augment(q[1:2, ], points, 17L, 0.2, 0),
                       "No numerically eligible CPU candidate remains.")
  }
})

test_that("every failure the routine can meet ends with its own message", {
  set.seed(5)
  design <- matrix(runif(4), 2, 2)
  qmc <- matrix(runif(10), 5, 2)
  int_max <- .Machine$integer.max
  cases <- list(
    list(design, qmc, 6L, "No numerically eligible CPU candidate remains."),
    list(design, matrix(0, 0, 2), 1L, "No numerically eligible CPU candidate remains."),
    list(rbind(design[1, ], design[1, ]), qmc, 0L,
         "CPU incremental initialization Cholesky failed."),
    list(rbind(design[1, ], design[1, ]), qmc, 2L,
         "CPU incremental initialization Cholesky failed."),
    list(design, qmc[, 1, drop = FALSE], 1L, "Invalid CPU incremental initialization dimensions."),
    list(matrix(0, 0, 2), qmc, 1L, "Invalid CPU incremental initialization dimensions."),
    list(design, qmc, -1L, "Invalid CPU incremental initialization dimensions."),
    list(design, qmc, -2L, "Invalid CPU incremental initialization dimensions."),
    list(design, qmc, -3L, "n + n_add must be between 0 and 2147483647."),
    list(design, qmc, NA_integer_, "n + n_add must be between 0 and 2147483647."),
    list(design, qmc, int_max - 1L, "n + n_add must be between 0 and 2147483647."),
    list(design, qmc, int_max, "n + n_add must be between 0 and 2147483647.")
  )
  for (case in cases) {
    expect_vorka_error(augment(case[[1]], case[[2]], case[[3]], 0.1, 0), case[[4]])
  }
  # A mistyped n_add far beyond the qmc points ends as asking for m + 1 would,
  # without sizing the state for the requested count (that would need exabytes).
  wide <- matrix(runif(6), 2, 3)
  expect_vorka_error(augment(wide, matrix(runif(3), 1, 3), int_max - 2L, 0.1, 0),
                     "No numerically eligible CPU candidate remains.")
})

test_that("points whose squared differences overflow are ranked by their exact values", {
  # d = 1, beta = 1: squared differences of 2e154 or more overflow; their log
  # kernels are still exact, so the greedy ranks these points as the
  # refactorising greedy does.
  qmc <- matrix(c(2e154, 1e154, -1.1e154, 0.5))
  got <- augment(matrix(0), qmc, 4L, 1, 0)$design
  expect_identical(sort(got[-1]), sort(qmc[, 1]))
  expect_identical(got, ref_augment(matrix(0), qmc, 4, 1, 0))

  # Only where 1 / beta overflows does a kernel vanish even in logs: a point that
  # differs from every design row is then never chosen.
  expect_vorka_error(augment(matrix(0), matrix(c(1, 0.5)), 1L, 5e-324, 0),
                     "No numerically eligible CPU candidate remains.")
})

test_that("designs without columns grow by qmc rows without columns", {
  # No coordinates: every kernel value is 1, so with a nugget g each point still
  # adds a positive Schur complement, e.g. 1 + g - 1 / (1 + g) for the first.
  # Copying blocks of zero columns touched memory that does not exist (seen by
  # make sanitize, not by the result).
  got <- augment(matrix(0, 1, 0), matrix(0, 3, 0), 2L, 0.1, 0.5)
  expect_identical(got$design, matrix(0, 3, 0))
  expect_vorka_error(augment(matrix(0, 1, 0), matrix(0, 3, 0), 3L, 0.1, 0),
                     "No numerically eligible CPU candidate remains.")
})
