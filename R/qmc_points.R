#' Quasi-Monte-Carlo points in the unit cube
#'
#' The first `m` points of the Sobol sequence in `d` dimensions, from the
#' \pkg{qrng} package: a low-discrepancy point set that covers \[0, 1)^d far more
#' evenly than uniform random points, which is what the `qmc` argument of the
#' scoring and design functions stands for. With `randomize = TRUE` the sequence
#' gets a random digital shift, which keeps its evenness; use it to draw
#' different point sets, reproducibly through `seed`.
#'
#' @param m Number of points, a positive whole number.
#' @param d Dimension, a positive whole number.
#' @param randomize Apply a random digital shift.
#' @param seed Seed of the random shift (used only with `randomize = TRUE`);
#'   `NULL` draws it from R's random-number generator.
#' @return An m x d numeric matrix with entries in \[0, 1).
#' @examples
#' x <- qmc_points(128, 2)
#' plot(x, pch = 20, asp = 1)
#' @export
qmc_points <- function(m, d, randomize = FALSE, seed = NULL) {
  check_count(m, "m", lowest = 1)
  check_count(d, "d", lowest = 1)
  if (!is.logical(randomize) || length(randomize) != 1 || is.na(randomize)) {
    arg_error("`randomize` must be TRUE or FALSE.", sys.call())
  }
  points <- if (randomize) {
    if (is.null(seed)) {
      qrng::sobol(m, d, randomize = "digital.shift")
    } else {
      qrng::sobol(m, d, randomize = "digital.shift", seed = seed)
    }
  } else {
    qrng::sobol(m, d)
  }
  matrix(points, nrow = m, ncol = d)
}
