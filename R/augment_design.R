#' Augment a design with the qmc points it explains worst
#'
#' Adds `n_add` points to `design`, greedily: each added point is the qmc point
#' with the smallest score \eqn{k(u)' R^{-1} k(u)} (see [q_score()]) under the
#' current design. The design's Cholesky factor grows by one row per added point
#' instead of being recomputed, and a point's score is brought up to date only
#' when it may be the smallest: adding 200 points to a design of 10 costs about a
#' quarter of one Q score of the result with R's reference BLAS (under two with
#' OpenBLAS, which speeds up the Q score more). A qmc point that cannot be added without making the
#' correlation matrix singular (for example a copy of a design point with
#' `nugget = 0`) is set aside and the next-worst point is tried.
#'
#' The kernel exponent is 1. The default `beta` is the one [q_score()] uses for a
#' design of the final size, `nrow(design) + n_add` points (for the unit cube,
#' with the same warning for points in their own units).
#'
#' @inheritParams q_score
#' @param n_add Number of points to add, a whole number (0 adds none).
#' @return An object of class `"vorka_augmented"`: a list with elements
#'   `design` (the rows of `design` followed by the added qmc rows in the order
#'   they were added, its columns named as those of `design`, else of `qmc`), `added` (the rows of `qmc` that were added, in that order),
#'   `log_Q` and `log_values` (the grown design's log Q score and per-point log
#'   values at this `beta` and `nugget`, as [q_score()] computes them up to
#'   rounding), `worst` and `worst_point` (the worst-covered qmc row and its
#'   coordinates), `n_start`, `beta`, `nugget` and `device` (`"CPU"`). It prints
#'   in a few lines, `summary()` adds the distribution of the log values and the
#'   worst-covered qmc rows (as for [q_score()]); `as.matrix()` and
#'   `as.data.frame()` give the grown design,
#'   and the other functions take the result as its points. The call stops with
#'   "No numerically eligible CPU candidate remains." when fewer than `n_add` qmc
#'   points can be added. Large
#'   augmentations show a progress bar in interactive sessions.
#' @examples
#' qmc <- qmc_points(512, 2)
#' start <- matrix(c(0.2, 0.8, 0.5, 0.2, 0.8, 0.5), 3)
#' grown <- augment_design(start, qmc, n_add = 5)
#' grown
#' c(before = q_score(start, qmc)$log_Q, after = q_score(grown$design, qmc)$log_Q)
#' @export
augment_design <- function(design, qmc, n_add,
                           beta = default_beta(nrow(design) + n_add, ncol(design)),
                           nugget = 1e-8) {
  design <- design_points(design)
  qmc <- design_points(qmc)
  check_design_matrix(design, "design")
  check_qmc_matrix(qmc, design)
  check_qmc_rows(qmc)
  check_finite(design, "design")
  check_finite(qmc, "qmc")
  check_count(n_add, "n_add")
  check_at_most(n_add, nrow(qmc), "n_add", "nrow(qmc)")
  check_widths(beta, ncol(design))
  check_nonnegative(nugget, "nugget")
  if (missing(beta)) warn_default_scale(design, qmc, sys.call())
  n <- nrow(design)
  m <- nrow(qmc)
  size <- n + n_add
  progress <- progress_reporter(n_add, "Adding points")
  res <- with_routine(widths_augment(design, qmc, n_add, beta, nugget, progress), sys.call(),
                      working_memory(size^2 + 3 * size * m + size * ncol(design), size, m))
  worst <- worst_point_index(res$log_values)
  colnames(res$design) <- colnames(design) %||% colnames(qmc)
  structure(c(res[c("design", "added", "log_Q", "log_values")],
              list(worst = worst, worst_point = worst_coordinates(qmc, worst, design),
                   n_start = n, beta = beta, nugget = nugget, device = res$device)),
            class = "vorka_augmented")
}

# Its log values are a Q score's: summarised alike, printed with its own header.
#' @export
summary.vorka_augmented <- function(object, worst = 5, ...) {
  summary.vorka_q_score(object, worst, ...)
}

#' @export
print.vorka_augmented <- function(x, digits = 4, ...) {
  n <- nrow(x$design)
  cat(sprintf("<Augmented design: %d + %d = %s in d = %d>\n", x$n_start,
              length(x$added), counted(n, "point", number = n), ncol(x$design)))
  cat(sprintf("log Q = %s   Q = %s   on %s, beta = %s\n",
              format(x$log_Q, digits = digits), format(exp(x$log_Q), digits = digits),
              counted(nrow(x$log_values), "qmc point",
                      number = nrow(x$log_values)), show_widths(x$beta, digits)))
  if (length(x$added) > 0) {
    shown <- paste(first_n(x$added, 10), collapse = ", ")
    cat(sprintf("added qmc rows: %s%s\n", shown, if (length(x$added) > 10) ", ..." else ""))
  }
  cat(sprintf("worst-covered qmc point: %s\n", describe_point(x$worst, x$worst_point)))
  invisible(x)
}
