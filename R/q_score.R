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
#' The default `beta` makes the kernel's half-width \eqn{\sqrt\beta}{sqrt(beta)} half the
#' typical spacing \eqn{n^{-1/d}} of \eqn{n} points in the unit cube, so that a
#' qmc point is well explained when a design point lies about that close to it;
#' for \eqn{d = 1} it equals the \eqn{1 / (2n)^2} that [optimize_design()] uses.
#' The default `nugget` of `1e-8` keeps the factorisation stable for designs
#' with nearly coinciding points while changing the scores only in the eighth
#' digit; use `nugget = 0` for the exact interpolating score.
#'
#' Kernel values of distant points underflow in many dimensions; the score is
#' computed from kernel columns scaled by their largest entry, with the scale kept
#' in logarithms, so such designs still get finite, exact log values, however far
#' apart the points lie. Only a `beta` so small that `1 / beta` overflows (below
#' about 5.6e-309) leaves qmc points that no design point reaches: their log value
#' is `-Inf`.
#'
#' @param design An n x d numeric matrix of design points, one per row (or a data
#'   frame of numbers, or a result of [create_design()], [augment_design()] or
#'   [optimize_design()], taken as its points, a design of [create_design()] in
#'   its box: the default `beta` suits the unit cube, so score a design from
#'   another box as `x$unit` on unit-cube points).
#' @param qmc An m x d numeric matrix (or a data frame of numbers) of qmc points,
#'   for example from [qmc_points()]. Its columns are taken in order: named as
#'   the columns of `design` in another order, they are refused.
#' @param alpha Kernel exponent, a positive number.
#' @param beta Kernel scale, a positive number, or one per column of `design`
#'   for inputs of unequal importance: column c's factor is then
#'   \eqn{(1 + (x_c - y_c)^2 / \beta_c)^{-\alpha}}{(1 + (x_c - y_c)^2 / beta_c)^(-alpha)}
#'   (a wider scale for an input that matters less). Equal scales give exactly the
#'   result of the single one. The default is for points in the unit cube; with
#'   it, qmc points that span more than 2 in a column (points in their own units),
#'   or at least 16 of them that span less than 0.05 (a narrow box's own units),
#'   give a warning, and so do design points that mostly lie far outside the
#'   range of at least 16 qmc points in a column (the two in different units).
#' @param nugget Added to the diagonal of the correlation matrix, a non-negative
#'   number.
#' @return An object of class `"vorka_q_score"`: a list with elements
#'   `log_values` (an m x 1 matrix of \eqn{\log k(u)' R^{-1} k(u)} for every qmc
#'   point), `log_Q` (their minimum), `Q` (\eqn{\exp(\log Q)}), `normalized_Q`
#'   (\eqn{Q^{1/d}}), `worst` (the row of `qmc` with the smallest log value) and
#'   `worst_point` (its coordinates, named as the columns of `qmc` or else of
#'   `design`), and the sizes and kernel parameters `n`, `d`,
#'   `m`, `alpha`, `beta`, `nugget`. It prints in a few lines; `summary()` adds the
#'   distribution of the log values and the worst-covered points (`worst = 5` of
#'   them by default).
#' @examples
#' qmc <- qmc_points(256, 2)
#' design <- qmc_points(8, 2, randomize = TRUE, seed = 1)
#' res <- q_score(design, qmc)
#' res
#' summary(res)
#' # the worst-explained point of the domain
#' res$worst_point
#' @export
q_score <- function(design, qmc, alpha = 1, beta = default_beta(nrow(design), ncol(design)),
                    nugget = 1e-8) {
  design <- design_points(design)
  qmc <- design_points(qmc)
  check_design_matrix(design, "design")
  check_qmc_matrix(qmc, design)
  check_positive(alpha, "alpha")
  check_widths(beta, ncol(design))
  check_nonnegative(nugget, "nugget")
  if (missing(beta)) warn_default_scale(design, qmc, sys.call())
  n <- nrow(design)
  m <- nrow(qmc)
  res <- with_routine(widths_q_score(qmc, design, beta, alpha, nugget), sys.call(),
                      working_memory(n^2 + n * min(m, 256) + 4 * m, n, m))
  worst <- worst_point_index(res$log_values)
  structure(c(res, list(worst = worst,
                        worst_point = worst_coordinates(qmc, worst, design), n = n,
                        d = ncol(design), m = m, alpha = alpha, beta = beta,
                        nugget = nugget)),
            class = "vorka_q_score")
}

# The row of the smallest log value (NA when every value is NaN).
worst_point_index <- function(log_values) {
  worst <- which.min(log_values)
  if (length(worst) == 0) NA_integer_ else worst
}

# The worst-covered qmc row as a vector, named as the columns of `qmc` (else of
# `design`).
worst_coordinates <- function(qmc, worst, design) {
  point <- if (is.na(worst)) rep(NA_real_, ncol(qmc)) else unname(qmc[worst, ])
  names(point) <- colnames(qmc) %||% colnames(design)
  point
}

#' @export
print.vorka_q_score <- function(x, digits = 4, ...) {
  cat(sprintf("<Q score: %s in d = %d, %s>\n", counted(x$n, "design point", number = x$n), x$d,
              counted(x$m, "qmc point", number = x$m)))
  cat(sprintf("log Q = %s   Q = %s   normalised Q = %s\n", format(x$log_Q, digits = digits),
              format(x$Q, digits = digits), format(x$normalized_Q, digits = digits)))
  cat(sprintf("worst-covered qmc point: %s\n", describe_point(x$worst, x$worst_point)))
  cat(sprintf("kernel: alpha = %s, beta = %s, nugget = %s\n", format(x$alpha),
              show_widths(x$beta, digits), format(x$nugget)))
  invisible(x)
}

#' @export
summary.vorka_q_score <- function(object, worst = 5, ...) {
  check_count(worst, "worst", call = sys.call())
  lv <- object$log_values[, 1]
  order_worst <- first_n(order(lv), worst)
  structure(list(score = object, quantiles = stats::quantile(lv, na.rm = TRUE),
                 worst = order_worst, worst_values = lv[order_worst]),
            class = "summary.vorka_q_score")
}

#' @export
print.summary.vorka_q_score <- function(x, digits = 4, ...) {
  print(x$score, digits = digits)
  cat("log values over the qmc points:\n")
  print(signif(x$quantiles, digits))
  if (length(x$worst) > 0) {
    cat(sprintf("worst-covered qmc rows: %s\n", paste(sprintf(
      "%d (%s)", x$worst, format(x$worst_values, digits = digits)), collapse = ", ")))
  }
  invisible(x)
}

# "row 17 (0.12, 0.5)", with at most six coordinates shown.
describe_point <- function(row, coordinates, digits = 3) {
  if (is.na(row)) return("none (every log value is NaN)")
  # Each on its own: a common format would pad 0.996 to 0.99600 beside 0.00391.
  shown <- vapply(signif(first_n(coordinates, 6), digits), format, "")
  more <- if (length(coordinates) > 6) ", ..." else ""
  sprintf("row %d (%s%s)", row, paste(shown, collapse = ", "), more)
}

# The first k elements of x (all of them when x is shorter).
first_n <- function(x, k) x[seq_len(min(k, length(x)))]
