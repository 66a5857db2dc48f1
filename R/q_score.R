#' Q score of a design
#'
#' Scores how well the points of `design` explain every point of `qmc`, a set of
#' quasi-Monte-Carlo points standing for the input space. For each qmc point
#' \eqn{u} the score is \eqn{k(u)' R^{-1} k(u)}, where \eqn{k(u)} holds the kernel
#' values between the design points and \eqn{u} and \eqn{R} is the design's
#' correlation matrix with `nugget` added to its diagonal; the Q score is the
#' smallest of these values over the qmc points.
#'
#' The kernel is \eqn{k(x, y) = \prod_c (1 + (x_c - y_c)^2 / \beta)^{-\alpha}}.
#' The default `beta` makes the kernel's half-width \eqn{\sqrt\beta} half the
#' typical spacing \eqn{n^{-1/d}} of \eqn{n} points in the unit cube, so that a
#' qmc point is well explained when a design point lies about that close to it;
#' for \eqn{d = 1} it equals the \eqn{1 / (2n)^2} that [optimize_design()] uses.
#' The default `nugget` of `1e-8` keeps the factorisation stable for designs
#' with nearly coinciding points while changing the scores only in the eighth
#' digit; use `nugget = 0` for the exact interpolating score.
#'
#' Kernel values of distant points underflow in many dimensions; the score is
#' computed from kernel columns scaled by their largest entry, with the scale kept
#' in logarithms, so such designs still get finite, exact log values. A qmc point
#' that no design point reaches at all has log value `-Inf`.
#'
#' @param design An n x d numeric matrix of design points, one per row.
#' @param qmc An m x d numeric matrix of qmc points, for example from
#'   [qmc_points()].
#' @param alpha Kernel exponent, a positive number.
#' @param beta Kernel scale, a positive number.
#' @param nugget Added to the diagonal of the correlation matrix, a non-negative
#'   number.
#' @return A list with elements `log_values` (an m x 1 matrix of
#'   \eqn{\log k(u)' R^{-1} k(u)} for every qmc point), `log_Q` (their minimum),
#'   `Q` (\eqn{\exp(\log Q)}) and `normalized_Q` (\eqn{Q^{1/d}}).
#' @examples
#' qmc <- qmc_points(256, 2)
#' design <- qmc_points(8, 2, randomize = TRUE, seed = 1)
#' res <- q_score(design, qmc)
#' res$log_Q
#' # the worst-explained point of the domain
#' qmc[which.min(res$log_values), ]
#' @export
q_score <- function(design, qmc, alpha = 1, beta = default_beta(nrow(design), ncol(design)),
                    nugget = 1e-8) {
  check_design_matrix(design, "design")
  check_qmc_matrix(qmc, design)
  check_positive(alpha, "alpha")
  check_positive(beta, "beta")
  check_nonnegative(nugget, "nugget")
  Q_score_cpu_rcpp(qmc, design, alpha, beta, nugget)
}
