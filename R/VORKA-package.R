#' VORKA: score, augment and optimise designs of computer experiments
#'
#' A design is a set of \eqn{n} points in the unit cube \eqn{[0, 1]^d} at which a
#' simulator is run. VORKA measures how well such a design covers the input space
#' by the Q score. The input space is represented by \eqn{m} quasi-Monte-Carlo
#' points \eqn{u} ([qmc_points()]), and points are compared through the product
#' kernel \eqn{k(x, y) = \prod_c (1 + (x_c - y_c)^2 / \beta)^{-\alpha}}. For each
#' \eqn{u}, the value \eqn{k(u)' R^{-1} k(u)}, with \eqn{k(u)} the kernel values
#' between the design points and \eqn{u} and \eqn{R} the design's correlation
#' matrix, is the squared correlation between the value at \eqn{u} and its best
#' linear predictor from the design points under a Gaussian-process model with
#' that kernel: 1 when \eqn{u} is a design point, near 0 far from every design
#' point. The Q score is the smallest of these values over all \eqn{u}, so it
#' describes the worst-covered place of the domain, and a larger Q means a design
#' without gaps.
#'
#' [create_design()] builds a design from nothing, or around runs already made:
#' for an emulator fitted on the runs (the kriging variance integrated over the
#' domain) or for coverage (the Q score, fill and separation), in a box, in a
#' region that a function describes, or from a set of allowed points; the vignettes
#' `vignette("getting-started", package = "VORKA")` and
#' `vignette("design-comparison", package = "VORKA")` show it at work (installed
#' with the package from its source tarball; in the repository, `make vignettes`
#' renders them into `out/vignettes`).
#' [q_score()] computes the per-point values, their minimum and its \eqn{d}-th
#' root (the normalised Q). [augment_design()] adds the worst-explained qmc points
#' one at a time, growing a Cholesky factorisation instead of recomputing it.
#' [optimize_design()] improves a design by exchanging coordinates between pairs of
#' points and keeping every exchange that raises the Q score of the design stacked
#' with shifted copies of itself. [backend_capabilities()] reports the compute
#' backends. All computations run in a C++ core on R's BLAS and LAPACK, work in
#' logarithms where kernel values underflow, and can be interrupted with Ctrl-C.
#'
#' @examples
#' set.seed(1)
#' qmc <- qmc_points(512, 2)
#' design <- create_design(8, 2)
#' q_score(design, qmc)
#' grown <- augment_design(design, qmc, n_add = 2)
#' grown$added
#'
#' @keywords internal
#' @useDynLib VORKA, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
