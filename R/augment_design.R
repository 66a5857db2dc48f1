#' Augment a design with the qmc points it explains worst
#'
#' Adds `n_add` points to `design`, greedily: each added point is the qmc point
#' with the smallest score \eqn{k(u)' R^{-1} k(u)} (see [q_score()]) under the
#' current design. The design's Cholesky factor grows by one row per added point
#' instead of being recomputed, so augmenting costs about as much as scoring the
#' final design a few times. A qmc point that cannot be added without making the
#' correlation matrix singular (for example a copy of a design point with
#' `nugget = 0`) is set aside and the next-worst point is tried.
#'
#' The kernel exponent is 1. The default `beta` is the one [q_score()] uses for a
#' design of the final size, `nrow(design) + n_add` points.
#'
#' @inheritParams q_score
#' @param n_add Number of points to add, a whole number (0 returns `design`).
#' @return A list with elements `design`, the rows of `design` followed by the
#'   added qmc rows in the order they were added, and `device`, `"CPU"`.
#'   The call stops with "No numerically eligible CPU candidate remains." when
#'   fewer than `n_add` qmc points can be added.
#' @examples
#' qmc <- qmc_points(512, 2)
#' start <- matrix(c(0.2, 0.8, 0.5, 0.2, 0.8, 0.5), 3)
#' grown <- augment_design(start, qmc, n_add = 5)$design
#' c(before = q_score(start, qmc)$log_Q, after = q_score(grown, qmc)$log_Q)
#' @export
augment_design <- function(design, qmc, n_add,
                           beta = default_beta(nrow(design) + n_add, ncol(design)),
                           nugget = 1e-8) {
  check_design_matrix(design, "design")
  check_qmc_matrix(qmc, design)
  check_count(n_add, "n_add")
  check_positive(beta, "beta")
  check_nonnegative(nugget, "nugget")
  soft_augment_cpu_rcpp(design, qmc, n_add, beta, nugget)
}
