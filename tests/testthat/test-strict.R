# The strict mode of the optimisation: candidates scored by growing a chain of
# shifted blocks through the incremental engine's block updates.

strict_call <- function(qmc, design, n_shifts, shift = 0.1, swap_width = -1L,
                        nugget = 1e-6, n_points = nrow(design)) {
  opt_call(qmc, design, n_shifts = n_shifts, n_points = n_points, shift = shift,
           swap_width = swap_width, mode = "strict", nugget = nugget)
}

test_that("the strict mode takes the same exchanges and chains as a plain-R version", {
  cases <- list(
    list(n = 4, d = 3, m = 40, n_shifts = 2, seed = 1),
    list(n = 5, d = 4, m = 50, n_shifts = 3, seed = 2),
    list(n = 3, d = 5, m = 30, n_shifts = 4, seed = 3, swap_width = 2),
    list(n = 6, d = 3, m = 60, n_shifts = 1, seed = 4, swap_width = 3),
    # Six candidate blocks per chain and thirteen accepted exchanges: each chain
    # position's kept kernels serve blocks that changed in some of their rows.
    list(n = 6, d = 5, m = 80, n_shifts = 4, seed = 7),
    # One-row blocks, which are never probed: every step evaluates both ends.
    list(n = 1, d = 4, m = 40, n_shifts = 4, seed = 8)
  )
  for (case in cases) {
    inp <- random_inputs(case$n, case$m, case$d, case$seed)
    width <- if (is.null(case$swap_width)) -1L else case$swap_width
    res <- strict_call(inp$qmc, inp$design, case$n_shifts, swap_width = width)
    ref <- ref_strict_opt(inp$qmc, inp$design, case$n_shifts, 0.1, width, 1e-6)
    info <- paste("case seed", case$seed)
    expect_gt(min(ref$margin, ref$gap), 1e-8)  # no decision rests on rounding
    expect_identical(res$design, ref$design, info = info)
    expect_within(res$log_Q, ref$log_Q, 1e-9, info = info)
    expect_identical(res$device, "CPU")
    # The incrementally kept log Q agrees with a fresh factorisation of the
    # returned design by the Q score routine.
    direct <- vorka_call("Q_score_cpu_rcpp", inp$qmc, res$design, 1,
                         1 / (2 * case$n)^2, 1e-6)
    expect_within(res$log_Q, direct$log_Q, 1e-9, info = info)
  }
})

test_that("steps stay exact when the points the design covers worst mislead", {
  # A tight cluster of qmc points is what the design covers worst, and both ends
  # cover it; each step first looks at those points only. With these seeds that
  # look picks the losing end in some steps (the back wins after all with 318,
  # the front with 1824), so both ends are evaluated in full there.
  clustered <- function(seed) {
    set.seed(seed)
    n <- sample(2:4, 1); d <- sample(2:3, 1); n_shifts <- sample(2:d, 1)
    k <- sample(c(8, 16, 24), 1)
    centre <- runif(d)
    cluster <- matrix(rep(centre, each = k), k) + matrix(rnorm(k * d, sd = 0.01), k)
    qmc <- rbind(cluster, matrix(runif(sample(4:30, 1) * d), ncol = d))
    list(qmc = qmc, design = matrix(runif(n * d), n), n_shifts = n_shifts)
  }
  for (seed in c(318, 1368, 1824)) {
    inp <- clustered(seed)
    res <- strict_call(inp$qmc, inp$design, inp$n_shifts)
    ref <- ref_strict_opt(inp$qmc, inp$design, inp$n_shifts, 0.1, -1L, 1e-6)
    info <- paste("seed", seed)
    expect_gt(min(ref$margin, ref$gap), 1e-8)
    expect_identical(res$design, ref$design, info = info)
    expect_within(res$log_Q, ref$log_Q, 1e-9, info = info)
  }
})

test_that("one and two shifts give the documented arrangements", {
  inp <- random_inputs(4, 50, 3, 21)
  X <- inp$design
  s0 <- ref_shift_column(X, 1, 0.1)
  one <- strict_call(inp$qmc, X, 1, swap_width = 0L)
  expect_identical(one$design, rbind(X, s0))
  two <- strict_call(inp$qmc, X, 2, swap_width = 0L)
  front <- rbind(ref_shift_column(X, 2, 0.1), X, s0)
  back <- rbind(X, s0, ref_shift_column(s0, 2, 0.1))
  score <- function(D) ref_min_log_value(inp$qmc, D, 4, 1e-6)
  expect_identical(two$design, if (score(front) >= score(back)) front else back)
  # A design with fewer rows than n_points still builds with one shift.
  short <- strict_call(inp$qmc, X[1:3, ], 1, swap_width = 0L, n_points = 4L)
  expect_identical(short$design, rbind(X[1:3, ], ref_shift_column(X[1:3, ], 1, 0.1)))
})

test_that("the strict mode ends with its errors", {
  inp <- random_inputs(4, 30, 3, 31)
  X <- inp$design
  # Shifting column 2 of this design reproduces its own rows: the front block
  # cannot extend the factorisation without a nugget.
  mirror <- rbind(c(0.2, 0.3, 0.5), c(0.2, 0.7, 0.5))
  big <- .Machine$integer.max
  cases <- list(
    list(quote(strict_call(inp$qmc[0, ], X, 2)), "Mat::min(): object has no elements",
         "std::logic_error"),
    list(quote(strict_call(inp$qmc, X, 2, n_points = 3L)),
         "Invalid CPU incremental candidate dimensions."),
    list(quote(strict_call(inp$qmc, X, 2, n_points = 5L)),
         "Invalid CPU incremental candidate dimensions."),
    list(quote(strict_call(inp$qmc, X, 1, n_points = 3L)),
         "Invalid CPU incremental initialization dimensions."),
    list(quote(strict_call(inp$qmc, X, 0)),
         "Invalid CPU incremental initialization dimensions."),
    list(quote(strict_call(inp$qmc, X, -1)),
         "Invalid CPU incremental initialization dimensions."),
    list(quote(strict_call(inp$qmc, X, -2)),
         "(n_shifts + 1) * n_points must be between 0 and 2147483647."),
    list(quote(strict_call(inp$qmc, X, big - 1L)),
         "(n_shifts + 1) * n_points must be between 0 and 2147483647."),
    list(quote(strict_call(inp$qmc, X, 4)), "Mat::operator(): index out of bounds",
         "std::out_of_range"),
    list(quote(strict_call(inp$qmc, rbind(X, X[1, ]), 1, nugget = 0)),
         "CPU incremental initialization Cholesky failed."),
    list(quote(strict_call(inp$qmc, mirror, 2, shift = 0.4, nugget = 0, swap_width = 0L)),
         "CPU strict incremental factorization failed.")
  )
  for (case in cases) {
    type <- if (length(case) > 2) case[[3]] else "Rcpp::exception"
    expect_vorka_error(eval(case[[1]]), case[[2]], type)
  }
  # A mistyped n_points that would need gigabytes fails at once, without them.
  expect_vorka_error(strict_call(inp$qmc, X, 3, n_points = 30000L),
                     "Invalid CPU incremental candidate dimensions.")
})
