#' Improve a design by coordinate exchanges
#'
#' Makes one pass over all pairs of design points and, for each pair, over a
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
#' Coordinates are expected in \[0, 1\].
#'
#' @inheritParams q_score
#' @param n_shifts Number of shifted copies in the expanded design, a whole
#'   number from 0 to `ncol(design)`; copy \eqn{c} shifts column \eqn{c}.
#' @param shift Distance by which a shifted copy moves a coordinate toward 0.5.
#' @param swap_width Number of columns in the exchange window, counting the
#'   fixed first one; a negative value means `n_shifts`.
#' @param swap_block Places the window: it starts at column
#'   `swap_block * factorial(nrow(design))` (0-based); a negative value means 0.
#' @param mode `"standard"` or `"strict"`.
#' @return A list with elements `design` (the expanded design of the improved
#'   design: `(n_shifts + 1) * nrow(design)` rows, the improved design in the
#'   first `nrow(design)` rows in the standard mode), `log_Q` (its log Q score)
#'   and `device` (`"CPU"`).
#' @examples
#' qmc <- qmc_points(256, 3)
#' start <- qmc_points(6, 3, randomize = TRUE, seed = 2)
#' res <- optimize_design(start, qmc, n_shifts = 2)
#' res$log_Q
#' @export
optimize_design <- function(design, qmc, n_shifts = ncol(design),
                            shift = 1 / (2 * nrow(design)), swap_width = -1,
                            swap_block = 0, mode = c("standard", "strict"),
                            nugget = 1e-8) {
  check_design_matrix(design, "design")
  check_qmc_matrix(qmc, design)
  check_count(n_shifts, "n_shifts")
  check_positive(shift, "shift")
  check_whole(swap_width, "swap_width")
  check_whole(swap_block, "swap_block")
  mode <- match.arg(mode)
  check_nonnegative(nugget, "nugget")
  soft_opt_cpu_rcpp(qmc, design, n_shifts, nrow(design), shift, swap_width, swap_block,
                    mode, nugget)
}
