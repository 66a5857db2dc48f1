# The exported R functions: they pass their arguments to the routines in the
# routines' own order, check what R can check cheaply, and let the routines'
# errors through unchanged.

test_that("q_score passes design and qmc in the routine's order", {
  inputs <- random_inputs(n = 4, m = 9, d = 3, seed = 8)
  got <- q_score(inputs$design, inputs$qmc, alpha = 1.5, beta = 0.3, nugget = 1e-4)
  expected <- ref_log_values(inputs$qmc, inputs$design, 1.5, 0.3, 1e-4)
  expect_within(got$log_values[, 1], expected, 1e-10)
  # The default kernel scale: half-width half the typical spacing n^(-1/d).
  expect_identical(q_score(inputs$design, inputs$qmc),
                   q_score(inputs$design, inputs$qmc, 1, (4^(-1 / 3) / 2)^2, 1e-8))
})

test_that("augment_design and optimize_design call their routines in their order", {
  inputs <- random_inputs(n = 5, m = 60, d = 3, seed = 9)
  grown <- augment_design(inputs$design, inputs$qmc, n_add = 4, beta = 0.2, nugget = 1e-6)
  expect_identical(
    grown$design,
    vorka_call("soft_augment_cpu_rcpp", inputs$design, inputs$qmc, 4L, 0.2, 1e-6)$design)
  expect_identical(
    augment_design(inputs$design, inputs$qmc, n_add = 4),
    augment_design(inputs$design, inputs$qmc, 4, beta = (9^(-1 / 3) / 2)^2, nugget = 1e-8))
  for (mode in c("standard", "strict")) {
    res <- optimize_design(inputs$design, inputs$qmc, n_shifts = 2, shift = 0.05,
                           swap_width = 3, swap_block = 0, mode = mode, nugget = 1e-6)
    routine <- vorka_call("soft_opt_cpu_rcpp", inputs$qmc, inputs$design, 2L, 5L, 0.05, 3L,
                          0L, mode, 1e-6)
    expect_identical(res$expanded, routine$design)
    expect_identical(res$log_Q, routine$log_Q)
  }
  # By default the window spans every column of the design.
  expect_identical(
    optimize_design(inputs$design, inputs$qmc)$expanded,
    vorka_call("soft_opt_cpu_rcpp", inputs$qmc, inputs$design, 3L, 5L, 0.1, 3L, 0L,
               "standard", 1e-8)$design)
  expect_identical(unclass(backend_capabilities()),
                   vorka_call("soft_backend_capabilities_rcpp", TRUE))
})

test_that("a design of create_design() or a data frame of numbers is taken as its points", {
  set.seed(3)
  x <- create_design(6, 2, lower = c(0, 10), upper = c(1, 11.5), criterion = "coverage",
                     restarts = 1, progress = FALSE)
  points <- as.matrix(x)
  qmc <- qmc_points(200, 2, lower = c(0, 10), upper = c(1, 11.5))
  # The defaults that depend on the design (its kernel scale, the window) follow
  # its points as well.
  expect_identical(q_score(x, qmc), q_score(points, qmc))
  expect_identical(augment_design(x, qmc, n_add = 3), augment_design(points, qmc, n_add = 3))
  # optimize_design() works in the unit cube: a design from another box is taken
  # as its points, with a warning that says how to improve it instead.
  expect_warning(optimized <- optimize_design(x, qmc), "give `design$unit`", fixed = TRUE)
  # Its points as a plain matrix, or unit-cube points against qmc points in the
  # box, leave the cube the same way, and say so.
  outside <- "optimize_design() works in the unit cube, and the points of"
  expect_warning(as_points <- optimize_design(points, qmc), paste(outside, "`design`"),
                 fixed = TRUE)
  expect_identical(optimized, as_points)
  expect_warning(optimize_design(x$unit, qmc), paste(outside, "`qmc`"), fixed = TRUE)
  unit <- create_design(6, 2, criterion = "coverage", restarts = 1, progress = FALSE)
  expect_no_warning(optimize_design(unit, qmc_points(200, 2)))
  # It moves every row anywhere in the cube: a design whose rows were bound to a
  # region or given as runs made says so.
  disc <- function(u) rowSums((u - 0.5)^2) <= 0.2
  inside <- create_design(6, 2, region = disc, progress = FALSE)
  expect_warning(optimize_design(inside, qmc_points(200, 2, region = disc)),
                 "built in a region or from candidates", fixed = TRUE)
  extended <- create_design(6, 2, start = unit$design[1:2, ], progress = FALSE)
  expect_warning(optimize_design(extended, qmc_points(200, 2)),
                 "keeps 2 rows given as `start`", fixed = TRUE)
  # Extended by create_design() itself.
  grow <- function(start) {
    set.seed(4)
    create_design(9, 2, start = start, lower = c(0, 10), upper = c(1, 11.5),
                  criterion = "coverage", restarts = 1, progress = FALSE)$design
  }
  expect_identical(grow(x), grow(points))
  expect_identical(unname(grow(as.data.frame(points))), grow(points))
  # A data frame of numbers, as expand.grid() and read.csv() give, as its matrix;
  # one with other columns is still refused.
  framed <- as.data.frame(points)
  expect_identical(q_score(framed, qmc), q_score(as.matrix(framed), qmc))
  # The qmc points as well, in every function that takes them.
  named_qmc <- qmc
  colnames(named_qmc) <- c("a", "b")
  qmc_frame <- as.data.frame(named_qmc)
  expect_identical(q_score(points, qmc_frame), q_score(points, named_qmc))
  expect_identical(augment_design(points, qmc_frame, n_add = 3),
                   augment_design(points, named_qmc, n_add = 3))
  # (points outside the unit cube, as optimize_design() warns)
  expect_identical(suppressWarnings(optimize_design(points, qmc_frame)),
                   suppressWarnings(optimize_design(points, named_qmc)))
  reported <- function(qmc) {
    set.seed(6)
    create_design(6, 2, lower = c(0, 10), upper = c(1, 11.5), qmc = qmc, criterion = "coverage",
                  progress = FALSE)$log_Q
  }
  expect_identical(reported(qmc_frame), reported(named_qmc))
  # The results of augment_design() and optimize_design() as their points, in
  # every function that takes a design.
  grown <- augment_design(points, qmc, n_add = 3)
  improved <- optimize_design(x$unit, qmc_points(200, 2))
  for (result in list(grown, improved)) {
    expect_identical(as.matrix(result), result$design)
    expect_identical(as.data.frame(result), as.data.frame(result$design))
    # (`improved` is in the unit cube and `qmc` in the box, as the functions warn)
    expect_identical(suppressWarnings(q_score(result, qmc)),
                     suppressWarnings(q_score(result$design, qmc)))
    expect_identical(suppressWarnings(augment_design(result, qmc, n_add = 2)),
                     suppressWarnings(augment_design(result$design, qmc, n_add = 2)))
    expect_identical(suppressWarnings(optimize_design(result, qmc)),
                     suppressWarnings(optimize_design(result$design, qmc)))
  }
  extended <- create_design(12, 2, start = grown, lower = c(0, 10), upper = c(1, 11.5),
                            criterion = "coverage", restarts = 1, progress = FALSE)
  expect_identical(extended$design[1:9, ], grown$design)
  expect_error(q_score(data.frame(a = points[, 1], b = "x"), qmc),
               paste("`design` must be a numeric matrix or a data frame of numbers; its",
                     "column \"b\" is a character vector of length 6."), fixed = TRUE)
  expect_error(create_design(6, 2, start = data.frame(a = c(0.5, 0.2), b = c(NA, NA))),
               "`start` must be a numeric matrix or a data frame of numbers; its column \"b\"",
               fixed = TRUE)
  # With no rows, as a matrix with none.
  expect_error(q_score(as.data.frame(points)[0, ], qmc),
               "`design` must have at least one row and one column.", fixed = TRUE)
  grid <- expand.grid(speed = seq(0, 1, 0.25), load = seq(10, 11.5, 0.375))
  choose <- function(candidates) {
    set.seed(5)
    create_design(6, 2, lower = c(0, 10), upper = c(1, 11.5), candidates = candidates,
                  progress = FALSE)$design
  }
  chosen <- choose(grid)
  expect_identical(chosen, choose(as.matrix(grid)))
  expect_identical(colnames(chosen), c("speed", "load"))
  # The place for a further run, as the design, in the columns' names.
  expect_identical(colnames(create_design(6, 2, lower = c(0, 10), upper = c(1, 11.5),
                                          candidates = grid, progress = FALSE)$next_run),
                   c("speed", "load"))
})

test_that("the default kernel scale warns for points that are not in the unit cube", {
  set.seed(3)
  boxed <- create_design(6, 2, lower = c(0, 10), upper = c(1, 20), criterion = "coverage",
                         restarts = 1, progress = FALSE)
  in_box <- qmc_points(128, 2, lower = c(0, 10), upper = c(1, 20))
  wide <- cbind(qmc_points(128, 2), temp = seq(20, 80, length.out = 128))
  colnames(wide) <- c("a", "b", "temp")
  narrow <- qmc_points(64, 2, lower = c(conc = 0.001, ph = 0), upper = c(0.01, 1.9))
  spans <- "The qmc points span 60 in column 3 (temp)"
  cases <- list(
    list(quote(q_score(boxed, in_box)), "The qmc points span 9.92 in column 2"),
    list(quote(augment_design(boxed, in_box, 2)), "The qmc points span 9.92 in column 2"),
    list(quote(q_score(wide[1:5, ], wide)), spans),
    list(quote(augment_design(wide[1:5, ], wide, 2)), spans),
    # a narrow box: the default scale hardly sees the concentration
    list(quote(q_score(narrow[1:5, ], narrow)), "span only 0.00886 in column 1 (conc)"),
    list(quote(augment_design(narrow[1:5, ], narrow, 2)), "span only 0.00886"),
    # a constant column, and a few points that happen to lie close, do not
    list(quote(q_score(wide[1:5, 1:2], cbind(wide[, 1], 0.5))), NA),
    list(quote(q_score(wide[1:5, 1:2], wide[1:15, 1:2] / 100)), NA),
    # a design in its box scored on unit-cube points, and the other way round
    list(quote(q_score(boxed, qmc_points(128, 2))), paste(
      "Most design points lie outside the range of the qmc points in column 2",
      sprintf("(%s to %s;", format(min(boxed$design[, 2]), digits = 3),
              format(max(boxed$design[, 2]), digits = 3)))),
    list(quote(augment_design(qmc_points(8, 2), qmc_points(128, 2, lower = c(0, 10),
                                                           upper = c(1, 11.5)), 2)),
         "Most design points lie outside the range of the qmc points in column 2"),
    # design points beside the qmc points, as a design scored on part of the cube
    list(quote(q_score(wide[1:5, 1:2], wide[wide[, 1] < 0.5, 1:2])), NA),
    # a span of 2 (as [-1, 1]) still passes, and so does a box of the unit
    # cube's size elsewhere; the unit design of a boxed build too
    list(quote(q_score(2 * wide[1:5, 1:2] - 1, 2 * wide[, 1:2] - 1)), NA),
    list(quote(q_score(wide[1:5, 1:2] + 10, wide[, 1:2] + 10)), NA),
    list(quote(q_score(boxed$unit, qmc_points(128, 2))), NA),
    # a scale given is the caller's
    list(quote(q_score(boxed, in_box, beta = 0.5)), NA),
    list(quote(augment_design(wide[1:5, ], wide, 2, beta = 100)), NA))
  for (case in cases) {
    warned <- tryCatch({
      eval(case[[1]])
      NULL
    }, warning = function(w) w)
    if (is.na(case[[2]])) {
      expect_null(warned, info = deparse(case[[1]]))
    } else {
      expect_match(conditionMessage(warned), case[[2]], fixed = TRUE,
                   info = deparse(case[[1]]))
      expect_identical(conditionCall(warned)[[1]], case[[1]][[1]])
    }
  }
  # A qmc point that is not a number reaches the routine's own refusal (the check
  # of the spans does not stop on it).
  expect_error(q_score(wide[1:5, 1:2], rbind(wide[, 1:2], NaN)),
               "design and qmc must contain only finite values.", fixed = TRUE)
})

test_that("results carry the names of the columns they were given", {
  qmc <- qmc_points(64, 2)
  plain <- qmc_points(6, 2, randomize = TRUE, seed = 1)
  named <- plain
  colnames(named) <- c("speed", "load")
  named_qmc <- qmc
  colnames(named_qmc) <- c("u", "v")
  build <- function(...) {
    set.seed(3)
    create_design(..., progress = FALSE)$design
  }
  # Each case: a call with names, the same call without them, and the names of
  # its result; the numbers are the same.
  cases <- list(
    list(quote(augment_design(named, qmc, 2)$design),
         quote(augment_design(plain, qmc, 2)$design), c("speed", "load")),
    list(quote(augment_design(plain, named_qmc, 2)$design),
         quote(augment_design(plain, qmc, 2)$design), c("u", "v")),
    list(quote(optimize_design(named, qmc)$design),
         quote(optimize_design(plain, qmc)$design), c("speed", "load")),
    list(quote(optimize_design(named, qmc)$expanded),
         quote(optimize_design(plain, qmc)$expanded), c("speed", "load")),
    # The worst point is a qmc row: named as the qmc columns first.
    list(quote(q_score(named, qmc)$worst_point),
         quote(q_score(plain, qmc)$worst_point), c("speed", "load")),
    list(quote(q_score(named, named_qmc)$worst_point),
         quote(q_score(plain, qmc)$worst_point), c("u", "v")),
    list(quote(augment_design(named, qmc, 2)$worst_point),
         quote(augment_design(plain, qmc, 2)$worst_point), c("speed", "load")),
    # Bounds given one per column name the columns; a single named bound does not.
    list(quote(qmc_points(5, 2, lower = c(speed = 0, load = 10), upper = c(1, 20))),
         quote(qmc_points(5, 2, lower = c(0, 10), upper = c(1, 20))), c("speed", "load")),
    list(quote(qmc_points(5, 2, upper = c(a = 2, b = 3))),
         quote(qmc_points(5, 2, upper = c(2, 3))), c("a", "b")),
    list(quote(qmc_points(5, 2, lower = c(a = 0))), quote(qmc_points(5, 2)), NULL),
    list(quote(build(5, 2, lower = c(speed = 0, load = 10), upper = c(1, 20))),
         quote(build(5, 2, lower = c(0, 10), upper = c(1, 20))), c("speed", "load")),
    list(quote(build(5, 2, lower = c(speed = 0, load = 10), upper = c(1, 20),
                     criterion = "coverage", passes = 1)),
         quote(build(5, 2, lower = c(0, 10), upper = c(1, 20), criterion = "coverage",
                     passes = 1)), c("speed", "load")),
    # The bounds' names come before those of candidates (which may be a data
    # frame's defaults), and must agree with the start's.
    list(quote(build(5, 2, lower = c(speed = 0, load = 0),
                     candidates = expand.grid(seq(0, 1, 0.25), seq(0, 1, 0.25)))),
         quote(build(5, 2, candidates = as.matrix(expand.grid(seq(0, 1, 0.25),
                                                              seq(0, 1, 0.25))))),
         c("speed", "load")),
    list(quote(build(8, 2, start = named, lower = c(speed = 0, load = 0))),
         quote(build(8, 2, start = plain)), c("speed", "load"))
  )
  for (case in cases) {
    got <- eval(case[[1]])
    label <- deparse(case[[1]])[1]
    expect_identical(if (is.matrix(got)) colnames(got) else names(got), case[[3]],
                     label = label)
    expect_identical(unname(got), unname(eval(case[[2]])), label = label)
  }
  expect_error(build(8, 2, start = named, lower = c(a = 0, b = 0)),
               paste("The column names of `start` (speed, load) differ from those of the",
                     "bounds (a, b); give the columns one set of names."), fixed = TRUE)
  expect_error(build(8, 2, start = named, lower = c(load = 0, speed = 0)),
               paste("The columns of `start` (speed, load) are named as those of the bounds",
                     "(load, speed) in another order; give the columns of `start` in that",
                     "order."), fixed = TRUE)
  # In their own units such columns leave the box by position: the order is what
  # is wrong, and what the message says.
  in_units <- cbind(load = c(5, 6), speed = c(0.2, 0.3))
  expect_error(build(8, 2, start = in_units, lower = c(speed = 0, load = 0),
                     upper = c(speed = 1, load = 10)),
               "The columns of `start` (load, speed) are named as those of the bounds",
               fixed = TRUE)
  expect_error(build(8, 2, lower = c(speed = 0, load = 0), upper = c(speed = 1, load = 10),
                     qmc = qmc_points(64, 2, lower = c(load = 0, speed = 0),
                                      upper = c(load = 10, speed = 1))),
               "The columns of `qmc` (load, speed) are named as those of the design",
               fixed = TRUE)
  # Candidates are taken by position: their columns named as the design's in
  # another order would put each value under the other input's name.
  settings <- expand.grid(load = seq(0, 10, 0.5), speed = seq(0, 1, 0.05))
  swapped <- settings[, c("speed", "load")]
  expect_error(build(5, 2, candidates = swapped, start = rbind(c(load = 2, speed = 0.5)),
                     lower = 0, upper = 10),
               paste("The columns of `candidates` (speed, load) are named as those of",
                     "`start` (load, speed) in another order"), fixed = TRUE)
  expect_error(build(5, 2, candidates = swapped, lower = c(load = 0, speed = 0),
                     upper = c(load = 10, speed = 1)),
               "are named as those of the bounds (load, speed) in another order", fixed = TRUE)
  in_order <- build(5, 2, candidates = settings, lower = c(load = 0, speed = 0),
                    upper = c(load = 10, speed = 1))
  expect_identical(colnames(in_order), c("load", "speed"))
  expect_true(all(in_order[, "speed"] <= 1))
})

test_that("the functions check their arguments and name them", {
  d <- matrix(runif(6), 3)
  q <- matrix(runif(10), 5)
  named <- cbind(speed = c(0.1, 0.5, 0.9), load = c(0.3, 0.8, 0.6))
  cases <- list(
    list(quote(q_score(1:6, q)), "`design` must be a numeric matrix."),
    list(quote(q_score(matrix("a", 2, 2), q)), "`design` must be a numeric matrix."),
    list(quote(q_score(matrix(0, 0, 2), q)),
         "`design` must have at least one row and one column."),
    list(quote(q_score(d, data.frame(a = letters[1:5], b = 1:5))), paste(
      "`qmc` must be a numeric matrix or a data frame of numbers; its column \"a\" is a",
      "character vector of length 5.")),
    # The qmc points' columns are taken by position, as the design's.
    list(quote(q_score(named, named[, 2:1])), paste(
      "The columns of `qmc` (load, speed) are named as those of `design` (speed, load)",
      "in another order; give the columns of `qmc` in that order.")),
    list(quote(augment_design(named, named[, 2:1], 1)), paste(
      "The columns of `qmc` (load, speed) are named as those of `design` (speed, load)",
      "in another order; give the columns of `qmc` in that order.")),
    list(quote(optimize_design(named, named[, 2:1])), paste(
      "The columns of `qmc` (load, speed) are named as those of `design` (speed, load)",
      "in another order; give the columns of `qmc` in that order.")),
    list(quote(create_design(4, 2, start = named[1:2, ], qmc = named[, 2:1])), paste(
      "The columns of `qmc` (load, speed) are named as those of the design (speed, load)",
      "in another order; give the columns of `qmc` in that order.")),
    # The reported log Q is on points of the box.
    list(quote(create_design(4, 2, qmc = rbind(q, c(0.5, 1.5), c(-1, 0)))), paste(
      "`qmc` must lie in the box `lower`..`upper`; 2 points are outside (the first",
      sprintf("is row 6); column 1 holds values from -1 to %s, outside 0 to 1.",
              format(max(q[, 1], 0.5), digits = 4)))),
    list(quote(q_score(d, cbind(q, 1))),
         "`qmc` must have as many columns as `design` (2, not 3)."),
    list(quote(q_score(d, q, alpha = 0)), "`alpha` must be a single positive finite number."),
    list(quote(q_score(d, q, beta = c(1, 2, 3))),
         "`beta` must be a single positive finite number or 2 of them, one per column."),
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
    # Whole numbers beyond R's integers: the bound they miss.
    list(quote(optimize_design(d, q, swap_width = 2^31)),
         "`swap_width` must lie between -2,147,483,647 and 2,147,483,647."),
    list(quote(augment_design(d, q, n_add = 3e9)), "`n_add` must be at most 2,147,483,647."),
    list(quote(qmc_points(1e10, 2)), "`m` must be at most 2,147,483,647."),
    list(quote(create_design(3e9, 2)), "`n` must be at most 2,147,483,647."),
    list(quote(optimize_design(d, q, swap_block = "0")),
         "`swap_block` must be a single whole number."),
    list(quote(optimize_design(d, q, n_shifts = 3)),
         "`n_shifts` must be at most ncol(design) = 2, not 3."),
    list(quote(optimize_design(d, q, swap_width = 3)),
         "`swap_width` must be at most ncol(design) = 2, not 3."),
    # 3 rows: the window starts at column 1 * 3! (0-based).
    list(quote(optimize_design(d, q, swap_block = 1)), paste(
      "`swap_block` = 1 starts the exchange window at column 7",
      "(swap_block * factorial(nrow(design)) + 1), beyond the 2 columns of `design`.")),
    list(quote(optimize_design(d[, 1, drop = FALSE], q[, 1, drop = FALSE])), paste(
      "`design` has one column, which the exchange window keeps fixed:",
      "there is nothing to exchange.")),
    list(quote(optimize_design(d, q, passes = 0)),
         "`passes` must be a single whole number of at least 1, or Inf."),
    list(quote(optimize_design(d, q, passes = 2.5)),
         "`passes` must be a single whole number of at least 1, or Inf."),
    list(quote(optimize_design(replace(d, 2, NA), q)),
         "`design` must contain only finite values (no NA, NaN or Inf)."),
    list(quote(optimize_design(d, replace(q, 3, NaN))),
         "`qmc` must contain only finite values (no NA, NaN or Inf)."),
    list(quote(augment_design(replace(d, 1, Inf), q, 1)),
         "`design` must contain only finite values (no NA, NaN or Inf)."),
    list(quote(augment_design(d, replace(q, 4, -Inf), 1)),
         "`qmc` must contain only finite values (no NA, NaN or Inf)."),
    list(quote(augment_design(d, q, n_add = 6)),
         "`n_add` must be at most nrow(qmc) = 5, not 6."),
    list(quote(augment_design(d, q[0, ], n_add = 0)), "`qmc` must have at least one row."),
    list(quote(optimize_design(d, q[0, ])), "`qmc` must have at least one row."),
    list(quote(optimize_design(d, q, n_shifts = 0, mode = "strict")), paste(
      "`n_shifts` must be at least 1 in the strict mode, whose chain starts from the",
      "design and its copy shifted in the first column.")),
    list(quote(qmc_points(0, 2)), "`m` must be a single whole number of at least 1."),
    list(quote(qmc_points(4, 2, randomize = NA)), "`randomize` must be TRUE or FALSE."),
    list(quote(qmc_points(3, 1, lower = -1e308, upper = 1e308)),
         "The box is too wide: `upper - lower` must be a finite number in every column.")
  )
  for (case in cases) {
    cond <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_identical(conditionMessage(cond), case[[2]], info = deparse(case[[1]]))
    expect_identical(class(cond), c("simpleError", "error", "condition"))
    # The error names the exported function's call, not an internal checker.
    expect_identical(conditionCall(cond)[[1]], case[[1]][[1]], info = deparse(case[[1]]))
  }
  expect_identical(optimize_design(d, q, mode = "stri")$mode, "strict")
  for (mode in list("fast", "", "s", NA_character_, c("strict", "strict"), 1)) {
    expect_error(optimize_design(d, q, mode = mode),
                 "`mode` must be \"standard\" or \"strict\".", fixed = TRUE)
  }
})

test_that("errors of the routines keep their message and class and name the call", {
  twin <- rbind(c(0.2, 0.2), c(0.2, 0.2))
  q <- matrix(runif(10), 5)
  cases <- list(
    list(quote(augment_design(twin, q, 1, nugget = 0)),
         "CPU incremental initialization Cholesky failed."),
    list(quote(q_score(twin, q, nugget = 0)),
         "Cholesky failed for the design correlation matrix."),
    list(quote(q_score(replace(twin, 1, NA), q)),
         "design and qmc must contain only finite values."),
    list(quote(optimize_design(twin, q, n_shifts = 1, nugget = 0)),
         "CPU Cholesky failed during standard optimization.")
  )
  for (case in cases) {
    cond <- expect_vorka_error(eval(case[[1]]), case[[2]])
    expect_identical(conditionCall(cond), case[[1]])
    expect_false(is.null(cond$cppstack))
    # try() names the function, as for an error raised in R.
    printed <- try(eval(case[[1]]), silent = TRUE)
    expect_match(printed, paste0("^Error in ", deparse(case[[1]][[1]]), "\\("))
  }
})

test_that("a size the machine cannot hold fails at once and says what it needed", {
  # 70,000 design rows: the correlation matrix alone would be 39 GB, beyond what the
  # matrix library can even index, so the first allocation fails without work.
  big <- matrix(seq(0, 1, length.out = 70000), ncol = 1)
  q <- matrix(c(0.1, 0.5), ncol = 1)
  cond <- tryCatch(q_score(big, q), error = function(e) e)
  expect_match(conditionMessage(cond), paste0(
    "^q_score\\(\\) needs about 39 GB of working memory for n = 70,000 design points ",
    "and m = 2 qmc points, more than could be allocated \\(.+\\)\\.$"))
  expect_identical(class(cond)[-1], c("C++Error", "error", "condition"))
  expect_identical(conditionCall(cond), quote(q_score(big, q)))
  # the builds in the box, before their searches, and in a region or from
  # candidates before drawing points or choosing starts
  half <- function(x) x[, 1] < 0.5
  allowed <- matrix(runif(2e5), ncol = 2)
  builds <- list(
    imse = quote(create_design(70000, 2, criterion = "imse", progress = FALSE)),
    coverage = quote(create_design(70000, 2, criterion = "coverage", progress = FALSE)),
    region = quote(create_design(70000, 2, region = half, progress = FALSE)),
    candidates = quote(create_design(70000, 2, candidates = allowed, criterion = "imse",
                                     progress = FALSE)))
  # (a region or candidate build's m is the points its moves are scored on, and
  # the candidates count)
  sizes <- c(imse = " and m = [0-9,]+ qmc points", coverage = " and m = [0-9,]+ qmc points",
             region = " and m = 2,048 points the moves are scored on",
             candidates = ", 100,000 candidates and m = 2,048 points the moves are scored on")
  for (build in names(builds)) {
    cond <- tryCatch(eval(builds[[build]]), error = function(e) e)
    expect_match(conditionMessage(cond), paste0(
      "^create_design\\(\\) needs about [0-9.]+ [GT]B of working memory for n = 70,000 ",
      "design points", sizes[[build]], ", more than could be allocated"),
      info = build)
  }
  # Every allocation failure the routines can meet is recognised as one.
  for (cls in c("std::bad_alloc", "std::logic_error", "std::runtime_error")) {
    failed <- structure(class = c(cls, "C++Error", "error", "condition"), list(
      message = c("std::bad_alloc" = "std::bad_alloc",
                  "std::logic_error" = "Mat::init(): requested size is too large",
                  "std::runtime_error" = "arma::memory::acquire(): out of memory")[[cls]],
      call = NULL))
    cond <- tryCatch(VORKA:::with_routine(stop(failed), quote(augment_design(x, q, 9)),
                                          VORKA:::working_memory(2.5e7, 10, 1e6)),
                     error = function(e) e)
    expect_identical(class(cond), class(failed))
    expect_match(conditionMessage(cond),
                 "^augment_design\\(\\) needs about 200 MB .* n = 10 .* m = 1,000,000")
  }
})

test_that("a size within the matrix library's range but beyond the free memory fails at once", {
  skip_without_child_shell()
  # 60,000 rows: a 29 GB correlation matrix, which the matrix library can index.
  # Where less is free, the system would grant it and end R while it fills; the
  # call stops before. In a child under a 2 GiB cap, where without the check the
  # allocation would fail on the cap instead, with the library's bad_alloc.
  skip_if(VORKA:::available_memory() > 2.8e10, "more memory free than the call needs")
  # So do a billion points in two dimensions (16 GB, and as much again for the copy
  # on the way).
  output <- run_child_code(c(
    "library(VORKA)",
    "big <- matrix(seq(0, 1, length.out = 60000), ncol = 1)",
    "e <- tryCatch(q_score(big, matrix(0.5, 1, 1)), error = function(e) e)",
    "cat(class(e)[1], conditionMessage(e), '\\n')",
    "e <- tryCatch(qmc_points(1e9, 2), error = function(e) e)",
    "cat(class(e)[1], conditionMessage(e), '\\n')"))
  expect_match(output[1], paste(
    "^simpleError q_score\\(\\) needs about 29 GB of working memory for n = 60,000 design",
    "points and m = 1 qmc points, more than could be allocated \\(about [0-9.]+ [MGT]B is",
    "available\\)\\."))
  expect_match(output[2], paste(
    "^simpleError qmc_points\\(\\) needs about 32 GB of working memory for",
    "m = 1,000,000,000 points in d = 2 dimensions, more than could be allocated",
    "\\(about [0-9.]+ [MGT]B is available\\)\\."))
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

test_that("the routines print nothing: their results and errors say what happened", {
  # An NA in the design makes the correlation matrix unfactorisable; the matrix
  # library would also print a warning about symmetry on R's error stream.
  design <- rbind(c(0.2, NA), c(0.7, 0.4))
  qmc <- matrix(runif(8), 4)
  printed <- capture.output(type = "message", {
    expect_vorka_error(vorka_call("soft_augment_cpu_rcpp", design, qmc, 1L, 0.1, 1e-6),
                       "CPU incremental initialization Cholesky failed.")
    expect_vorka_error(vorka_call("soft_opt_cpu_rcpp", qmc, design, 1L, 2L, 0.1, -1L, 0L,
                                  "", 1e-6),
                       "CPU Cholesky failed during standard optimization.")
  })
  expect_identical(printed, character())
})
