# The design optimisation in its standard mode, checked against the plain-R
# reference in helper-optimise.R.

# Runs the routine and the reference on the same arguments and compares them:
# the same final expanded design, bit for bit (the routine only moves and shifts
# coordinates), and the same log Q up to rounding.
expect_matches_reference <- function(qmc, design, ..., decisions = "mixed") {
  res <- opt_call(qmc, design, ...)
  ref <- ref_soft_opt(qmc, design, ...)
  expect_named(res, c("design", "log_Q", "device"))
  expect_identical(res$device, "CPU")
  expect_identical(res$design, ref$design)
  expect_within(res$log_Q, ref$log_Q, 1e-10)
  # Decisions far from ties, so that rounding cannot flip one.
  expect_gt(ref$margin, 1e-8)
  if (decisions == "mixed") {
    # Some exchanges taken and some refused, so that both branches are exercised.
    expect_gt(ref$accepted, 0L)
    expect_lt(ref$accepted, ref$tried)
  }
  invisible(ref)
}

test_that("the standard mode takes the same exchanges as a plain-R optimisation", {
  defaults <- list(n_shifts = 2, swap_width = -1, swap_block = 0, shift = 0.1,
                   nugget = 1e-6)
  cases <- list(
    list(n = 4, d = 3, m = 40, seed = 1, n_shifts = 1, swap_width = 3),
    list(n = 5, d = 4, m = 60, seed = 2),
    list(n = 6, d = 5, m = 50, seed = 3, n_shifts = 3, swap_block = -4),
    list(n = 8, d = 6, m = 80, seed = 4, n_shifts = 3, swap_width = 4),
    list(n = 7, d = 3, m = 30, seed = 5, swap_width = 3, nugget = 1e-3, shift = 0.25),
    # n_points below the row count: only the first points take part, and beta
    # follows n_points.
    list(n = 6, d = 4, m = 40, seed = 6, n_points = 4, swap_width = 3),
    # swap_block 1 with 3! = 6 moves the window to columns 7 and 8 (0-based).
    list(n = 4, d = 9, m = 40, seed = 7, n_points = 3, swap_width = 3, swap_block = 1),
    # 13! does not fit 32 bits, yet swap_block 0 keeps the window at column 1.
    list(n = 13, d = 3, m = 30, seed = 8, n_shifts = 1, swap_width = 2)
  )
  for (case in cases) {
    case <- modifyList(defaults, case)
    inp <- random_inputs(case$n, case$m, case$d, case$seed)
    expect_matches_reference(
      inp$qmc, inp$design, n_shifts = case$n_shifts,
      n_points = if (is.null(case$n_points)) case$n else case$n_points,
      shift = case$shift, swap_width = case$swap_width, swap_block = case$swap_block,
      nugget = case$nugget
    )
  }
})

test_that("only the exact mode string \"strict\" leaves the standard mode", {
  inp <- random_inputs(5, 40, 3, 11)
  ref <- ref_soft_opt(inp$qmc, inp$design)
  for (mode in c("", "Strict", "strict ", "standard", "stric")) {
    res <- opt_call(inp$qmc, inp$design, mode = mode)
    expect_identical(res$design, ref$design)
    expect_within(res$log_Q, ref$log_Q, 1e-10)
  }
  expect_false(identical(opt_call(inp$qmc, inp$design, mode = "strict")$design,
                         ref$design))
})

test_that("a window narrower than two columns or fewer than two points tries no exchange", {
  inp <- random_inputs(5, 40, 3, 12)
  cases <- list(
    list(swap_width = 0L), list(swap_width = 1L), list(n_points = 1L),
    list(n_points = 0L),
    # -1 stands for n_shifts, here 1: a width of one column.
    list(swap_width = -1L, n_shifts = 1L)
  )
  for (case in cases) {
    args <- modifyList(list(n_shifts = 2L, n_points = 5L, swap_width = -1L), case)
    res <- do.call(opt_call, c(list(inp$qmc, inp$design), args))
    expect_identical(res$design, ref_expand_design(inp$design, args$n_shifts, 0.1))
    expect_within(res$log_Q,
                  ref_opt_score(inp$qmc, inp$design, args$n_shifts, args$n_points, 0.1, 1e-6),
                  1e-10)
  }
  # The same call with a wider window does change the design.
  expect_false(identical(opt_call(inp$qmc, inp$design, swap_width = 3L)$design,
                         ref_expand_design(inp$design, 2L, 0.1)))
})

test_that("an exchange with a score equal to the best is refused", {
  # Exchanging column 1 between the two points keeps every pairwise distance, and
  # every qmc point sits at 0.5 in column 1, halfway between 0.25 and 0.75: the
  # candidate's score equals the starting score bit for bit.
  design <- rbind(c(0.2, 0.25), c(0.7, 0.75))
  qmc <- cbind(seq(0.05, 0.95, length.out = 7), 0.5)
  swapped <- design
  swapped[, 2] <- rev(design[, 2])
  expect_identical(opt_call(qmc, swapped, n_shifts = 1L, swap_width = 1L)$log_Q,
                   opt_call(qmc, design, n_shifts = 1L, swap_width = 1L)$log_Q)
  res <- opt_call(qmc, design, n_shifts = 1L, swap_width = 2L)
  expect_identical(res$design, ref_expand_design(design, 1L, 0.1))
})

test_that("without qmc points every score is +Inf and no exchange is taken", {
  inp <- random_inputs(4, 0, 3, 13)
  res <- opt_call(inp$qmc, inp$design)
  expect_identical(res$log_Q, Inf)
  expect_identical(res$design, ref_expand_design(inp$design, 2L, 0.1))
})

test_that("the shifted blocks move coordinates toward 0.5 without clamping", {
  design <- cbind(c(0.5, 0.49, 0.02, 0.98), c(0.1, 0.6, 0.3, 0.9))
  qmc <- random_inputs(1, 20, 2, 14)$qmc
  res <- opt_call(qmc, design, n_shifts = 2L, shift = 0.6, swap_width = 1L)
  expect_identical(res$design[5:8, 1], c(0.5 - 0.6, 0.49 + 0.6, 0.02 + 0.6, 0.98 - 0.6))
  expect_identical(res$design[5:8, 2], design[, 2])
  expect_identical(res$design[9:12, ],
                   cbind(design[, 1], c(0.1 + 0.6, 0.6 - 0.6, 0.3 + 0.6, 0.9 - 0.6)))
  expect_identical(res$design[1:4, ], design)
})

test_that("n_shifts 0 optimises the design itself", {
  inp <- random_inputs(5, 40, 3, 15)
  ref <- expect_matches_reference(inp$qmc, inp$design, n_shifts = 0L, swap_width = 3L)
  expect_identical(dim(ref$design), c(5L, 3L))
})

test_that("bad sizes, windows and singular candidates end the call with their errors", {
  inp <- random_inputs(5, 40, 3, 21)
  wide <- random_inputs(3, 40, 7, 22)   # 7 columns: 0 .. 6
  tall <- random_inputs(13, 40, 3, 23)  # 13 points
  # Exchanging column 1 between points 0 and 1 makes point 0 equal to point 2:
  # with no nugget the first candidate's correlation matrix is singular, while
  # the starting design factorises (the call without exchanges succeeds).
  singular <- rbind(c(0.2, 0.3), c(0.7, 0.8), c(0.2, 0.8))
  sq <- random_inputs(1, 30, 2, 24)$qmc
  expect_identical(dim(opt_call(sq, singular, n_shifts = 1L, swap_width = 1L,
                                nugget = 0)$design), c(6L, 2L))

  oob <- "Mat::operator(): index out of bounds"
  rows <- "Mat::rows(): indices out of bounds or incorrectly used"
  chol <- "CPU Cholesky failed during standard optimization."
  cases <- list(
    list(sq, singular, n_shifts = 1L, swap_width = 2L, nugget = 0, msg = chol),
    # Candidates are built and scored one at a time: the singular candidate
    # comes before the window leaves the design's two columns.
    list(sq, singular, n_shifts = 1L, swap_width = 4L, nugget = 0, msg = chol),
    list(inp$qmc, inp$design, n_shifts = 4L, msg = oob),
    list(inp$qmc, inp$design, n_shifts = .Machine$integer.max, msg = oob),
    list(inp$qmc, inp$design, n_shifts = -1L, msg = rows),
    list(inp$qmc, inp$design, n_shifts = -3L, msg = rows),
    list(inp$qmc, inp$design[0, ], msg = rows),
    list(inp$qmc, inp$design[0, ], n_points = 0L, n_shifts = 9L, msg = rows),
    # More points than rows, and a window wider than the columns.
    list(inp$qmc, inp$design, n_points = 6L, msg = oob),
    list(inp$qmc, inp$design, swap_width = 4L, msg = oob),
    # swap_block 1 with 3 points starts the window at column 3! + 1 = 7.
    list(wide$qmc, wide$design, swap_block = 1L, msg = oob),
    # Window bases beyond the 32-bit int range: 13! alone, 2 * integer.max, and
    # 4! * 2^29 = 3 * 2^32, which 32-bit arithmetic would wrap to column 0.
    list(tall$qmc, tall$design, swap_block = 1L, msg = oob),
    list(inp$qmc, inp$design, n_points = 2L, swap_block = .Machine$integer.max,
         msg = oob),
    list(inp$qmc, inp$design, n_points = 4L, swap_block = 2L^29, msg = oob)
  )
  for (case in cases) {
    msg <- case$msg
    case$msg <- NULL
    type <- if (identical(msg, chol)) "Rcpp::exception" else "std::out_of_range"
    expect_vorka_error(do.call(opt_call, case), msg, type)
  }
})

test_that("a qmc point whose criterion is NaN ends the call in both modes", {
  # A NaN coordinate makes that point's log value NaN. Skipping it would score the
  # design on the other points, and with every point NaN the score was +Inf: a
  # perfect design made of nothing, which also won every comparison.
  inp <- random_inputs(4, 6, 3, 41)
  one_nan <- inp$qmc
  one_nan[2, 3] <- NaN
  all_na <- matrix(NA_integer_, 6, 3)
  nan_error <- "CPU optimization criterion is NaN for some qmc point."
  for (mode in c("", "strict")) {
    expect_true(is.finite(opt_call(inp$qmc, inp$design, mode = mode)$log_Q))
    for (qmc in list(one_nan, all_na)) {
      expect_vorka_error(opt_call(qmc, inp$design, mode = mode), nan_error)
    }
  }
})

test_that("a design without columns scores n / (n + nugget) in the standard mode", {
  # Every kernel value is 1: R = J + g I, k = 1, so k' R^-1 k = n / (n + g) for
  # every qmc point (Sherman-Morrison). Copying its zero-column blocks touched
  # memory that does not exist (seen by make sanitize, not by the result).
  res <- opt_call(matrix(0, 5, 0), matrix(0, 3, 0), n_shifts = 0L, nugget = 0.5)
  expect_identical(res$design, matrix(0, 3, 0))
  expect_within(res$log_Q, log(3 / 3.5), 1e-14)
})
