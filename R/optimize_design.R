#' Improve a design by coordinate exchanges
#'
#' Makes passes over all pairs of design points and, for each pair, over a
#' window of columns, exchanging the two points' coordinates in that column and
#' keeping the exchange when it raises the log Q score of the *expanded design*:
#' the design stacked with `n_shifts` copies of itself in each of which one
#' column is moved by `shift` toward the centre 0.5 of the unit interval.
#' Rewarding the expanded design favours designs whose points stay well spread
#' when projected or nudged, not only at their exact positions.
#'
#' In the standard mode copy \eqn{c} shifts column \eqn{c} of the design itself
#' and every candidate is scored by a fresh factorisation. In the strict mode the
#' shifted copies form a chain grown outwards from the design, each step shifting
#' the first or the last block, whichever scores better; candidates are scored by
#' updating a Cholesky factor block by block.
#'
#' The kernel uses exponent 1 and \eqn{\beta = 1 / (2n)^2} with
#' \eqn{n = } `nrow(design)`, so its half-width is half the spacing of \eqn{n}
#' equally spaced points on a line. The default `shift` of \eqn{1 / (2n)} moves a
#' coordinate by that half-width. The first column of the window (column
#' `swap_block * n! + 1` in R's numbering, column 1 by default) is never
#' exchanged; the others follow it up to `swap_width` columns in all.
#' Coordinates are expected in \[0, 1\]: a `design` or `qmc` with points outside
#' gives a warning.
#'
#' In the standard mode each exchange is scored by a factorisation of the
#' expanded design, \eqn{(n_{shifts} + 1) n}{(n_shifts + 1) n} rows, and a pass tries every
#' pair of points in every column of the window: the cost grows about as
#' \eqn{n^5}{n^5}. One pass took 4 s at 20 points in three dimensions, 11 s at 30 in
#' four, 36 s at 40 in four and more than five minutes at 60 in five (R's
#' reference BLAS, 1024 to 4096 qmc points), and nothing shows within a pass: from
#' 60 points a message says so before it starts. Ctrl-C stops it at once. It serves
#' its own criterion: on designs of [create_design()], which are built for the
#' design's own coverage, it lowered log Q on held-out Sobol points (-4.56 to
#' -4.86 at 20 points in three dimensions, -4.96 to -6.32 at 30 in four) and the
#' smallest distance between points.
#'
#' @inheritParams q_score
#' @param design An n x d numeric matrix of design points in \[0, 1\]^d, one per
#'   row (or a data frame of numbers, or a result of [create_design()],
#'   [augment_design()] or `optimize_design()`). The
#'   kernel and the shifts are sized for the unit cube: improve a design built in
#'   another box as `x$unit`, with qmc points in the unit cube, and map the result
#'   back (a design from another box is taken as its points, with a warning).
#'   Every row moves, anywhere in the cube: a design of [create_design()] built in
#'   a region or from candidates, or with `start` rows, gives a warning too.
#' @param n_shifts Number of shifted copies in the expanded design, a whole
#'   number from 0 to `ncol(design)` (from 1 in the strict mode, whose chain
#'   starts from the design and its copy shifted in the first column); copy
#'   \eqn{c} shifts column \eqn{c}.
#' @param shift Distance by which a shifted copy moves a coordinate toward 0.5.
#' @param swap_width Number of columns in the exchange window, counting the
#'   fixed first one; by default all columns of `design`, and a negative value
#'   means `n_shifts`. A width below 2 exchanges nothing and only scores the
#'   design; a design of one column cannot be improved with the default.
#' @param swap_block Places the window: it starts at column
#'   `swap_block * factorial(nrow(design))` (0-based); a negative value means 0.
#'   The window must lie within the columns of `design`, so any value but 0 needs
#'   more columns than `factorial(nrow(design))`: for nearly every design, leave it
#'   at 0.
#' @param mode `"standard"` or `"strict"`.
#' @param passes Number of passes, a whole number of at least 1, or `Inf` to
#'   run until a pass makes no exchange. Each pass starts from the design the
#'   previous one ended with; the run stops early when a pass exchanges nothing.
#'   Runs of several passes show a progress bar in interactive sessions.
#' @return An object of class `"vorka_optimized"`: a list with elements `design`
#'   (the improved design, `nrow(design)` rows, in either mode), `expanded` (its
#'   expanded design: `(n_shifts + 1) * nrow(design)` rows, the design's blocks
#'   stacked as the mode scored them), `log_Q` (the criterion, the log Q score of the
#'   expanded design), `passes` (how many passes ran), `exchanges` (the number of
#'   exchanges each pass made), `mode`, `n_shifts` and `device` (`"CPU"`). It prints
#'   in a few lines, and `summary()` adds the design's maximin distance and smallest
#'   one-dimensional spacing and says whether more passes could still change it;
#'   `as.matrix()` and `as.data.frame()` give the improved design, and the other
#'   functions take the result as its points. The designs' columns are
#'   named as those of `design` (else of `qmc`).
#' @examples
#' qmc <- qmc_points(256, 3)
#' start <- qmc_points(6, 3, randomize = TRUE, seed = 2)
#' res <- optimize_design(start, qmc, n_shifts = 2, passes = Inf)
#' res
#' summary(res)
#' improved <- res$design
#' @export
optimize_design <- function(design, qmc, n_shifts = ncol(design),
                            shift = 1 / (2 * nrow(design)), swap_width = NULL,
                            swap_block = 0, mode = c("standard", "strict"),
                            nugget = 1e-8, passes = 1) {
  other_box <- inherits(design, "vorka_design") && warn_unsuited_design(design)
  design <- design_points(design)
  qmc <- design_points(qmc)
  check_design_matrix(design, "design")
  check_qmc_matrix(qmc, design)
  check_qmc_rows(qmc)
  check_finite(design, "design")
  check_finite(qmc, "qmc")
  check_count(n_shifts, "n_shifts")
  check_at_most(n_shifts, ncol(design), "n_shifts", "ncol(design)")
  check_positive(shift, "shift")
  if (is.null(swap_width)) {
    if (ncol(design) < 2) {
      arg_error(paste("`design` has one column, which the exchange window keeps fixed:",
                      "there is nothing to exchange."), sys.call())
    }
    swap_width <- ncol(design)
  }
  check_whole(swap_width, "swap_width")
  check_whole(swap_block, "swap_block")
  check_swap_window(swap_width, swap_block, n_shifts, design)
  mode <- check_mode(mode)
  if (mode == "strict" && n_shifts == 0) {
    arg_error(paste("`n_shifts` must be at least 1 in the strict mode, whose chain starts",
                    "from the design and its copy shifted in the first column."), sys.call())
  }
  check_nonnegative(nugget, "nugget")
  check_passes(passes)
  if (!other_box) warn_outside_cube(design, qmc)

  n <- nrow(design)
  if (n >= optimize_long_rows) {
    message(sprintf(paste("optimize_design(): a pass over %d points tries every pair of them",
                          "in every column, which takes minutes at 60 points and hours at",
                          "200 (?optimize_design); Ctrl-C stops it."), n))
  }
  m <- nrow(qmc)
  rows <- (n_shifts + 1) * n
  memory <- working_memory(2 * rows^2 + 3 * rows * m, n, m)
  progress <- if (passes > 1) progress_reporter(passes, "Exchange passes")
  current <- design
  exchanges <- integer()
  repeat {
    res <- with_routine(
      optimize_design_cpu_rcpp(qmc, current, n_shifts, n, shift, swap_width, swap_block,
                               mode, nugget), sys.call(), memory)
    current <- res$design
    exchanges <- c(exchanges, as.integer(res$exchanges))
    if (!is.null(progress)) progress(length(exchanges))
    if (res$exchanges == 0 || length(exchanges) >= passes) break
  }
  column_names <- colnames(design) %||% colnames(qmc)
  colnames(res$design) <- column_names
  colnames(res$expanded) <- column_names
  structure(list(design = res$design, expanded = res$expanded, log_Q = res$log_Q,
                 passes = length(exchanges), exchanges = exchanges, mode = mode,
                 n_shifts = n_shifts, device = res$device),
            class = "vorka_optimized")
}

# From this many rows a pass takes minutes (its cost grows about as n^5), and
# nothing shows within it: the caller is told before it starts.
optimize_long_rows <- 60L

# The kernel and the shifts are sized for the unit cube: points in their own
# units would be scored and moved at a scale that means nothing there.
warn_outside_cube <- function(design, qmc) {
  leaving <- c("`design`", "`qmc`")[c(any(design < 0 | design > 1), any(qmc < 0 | qmc > 1))]
  if (length(leaving) > 0) {
    warning(paste("optimize_design() works in the unit cube, and the points of",
                  leaving[1], "leave it: give points mapped to [0, 1]^d (a design's",
                  "`unit`)."), call. = FALSE)
  }
}

# optimize_design() moves every row of a design anywhere in the unit cube. A
# design of create_design() says when that undoes what it was built for; TRUE
# when it was built in another box.
warn_unsuited_design <- function(design) {
  other_box <- any(design$lower != 0) || any(design$upper != 1)
  if (other_box) {
    warning(paste("`design` was built in a box other than the unit cube, and",
                  "optimize_design() works in the unit cube: give `design$unit` and qmc",
                  "points in [0, 1]^d."), call. = FALSE)
  }
  if (isTRUE(design$region_build)) {
    warning(paste("`design` was built in a region or from candidates, and",
                  "optimize_design() moves its points anywhere in the cube: they may",
                  "leave the region or the candidates."), call. = FALSE)
  }
  if (isTRUE(design$n_start > 0)) {
    warning(sprintf(paste("`design` keeps %s given as `start`, and optimize_design()",
                          "moves every row, those too."),
                    counted(design$n_start, "row")), call. = FALSE)
  }
  other_box
}

# The exchange window covers columns base + 1 .. base + width - 1 (0-based) when
# it holds at least two columns and the design two rows; every one must exist.
check_swap_window <- function(swap_width, swap_block, n_shifts, design,
                              call = sys.call(-1)) {
  width <- if (swap_width < 0) n_shifts else swap_width
  if (width < 2 || nrow(design) < 2) return(invisible())
  base <- if (swap_block > 0) swap_block * factorial(nrow(design)) else 0
  if (base + width <= ncol(design)) return(invisible())
  if (base == 0) {
    check_at_most(swap_width, ncol(design), "swap_width", "ncol(design)", call = call)
  }
  arg_error(sprintf(paste("`swap_block` = %s starts the exchange window at column %s",
                          "(swap_block * factorial(nrow(design)) + 1), beyond the %d",
                          "columns of `design`."),
                    format(swap_block), format(base + 1, scientific = 8), ncol(design)),
            call)
}

check_mode <- function(mode, call = sys.call(-1)) {
  check_choice(mode, c("standard", "strict"), "mode", call)
}

check_passes <- function(passes, call = sys.call(-1)) {
  ok <- is.numeric(passes) && length(passes) == 1 && !is.na(passes) && passes >= 1 &&
    (identical(passes, Inf) || passes == round(passes))
  if (!ok) {
    arg_error("`passes` must be a single whole number of at least 1, or Inf.", call)
  }
}

# The design's own separation beside the criterion, and whether more passes could
# still move it.
#' @export
summary.vorka_optimized <- function(object, ...) {
  structure(list(optimized = object, maximin = smallest_distance(object$design),
                 spacing = smallest_spacing(object$design),
                 still_exchanging = utils::tail(object$exchanges, 1) > 0),
            class = "summary.vorka_optimized")
}

#' @export
print.summary.vorka_optimized <- function(x, digits = 4, ...) {
  print(x$optimized, digits = digits)
  cat(sprintf("maximin distance %s, smallest 1-D spacing %s\n",
              format(x$maximin, digits = digits), format(x$spacing, digits = digits)))
  cat(sprintf("%s in all; %s\n", counted(sum(x$optimized$exchanges), "exchange"),
              if (x$still_exchanging) {
                "the last pass still exchanged: more passes (`passes = Inf`) may improve it"
              } else {
                "the last pass exchanged nothing: more passes would not change it"
              }))
  invisible(x)
}

#' @export
print.vorka_optimized <- function(x, digits = 4, ...) {
  cat(sprintf("<Optimised design: %s in d = %d, %s mode>\n",
              counted(nrow(x$design), "point", number = nrow(x$design)), ncol(x$design),
              x$mode))
  cat(sprintf("criterion: log Q = %s of the design with %s (%s)\n",
              format(x$log_Q, digits = digits), counted(x$n_shifts, "shifted copy",
              "shifted copies", number = x$n_shifts),
              counted(nrow(x$expanded), "row", number = nrow(x$expanded))))
  shown <- paste(first_n(x$exchanges, 10), collapse = ", ")
  cat(sprintf("%d pass%s, exchanges per pass: %s%s\n", x$passes,
              if (x$passes == 1) "" else "es", shown,
              if (length(x$exchanges) > 10) ", ..." else ""))
  invisible(x)
}
