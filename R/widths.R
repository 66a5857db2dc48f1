# Per-input kernel widths through the routines of one width. The kernel depends
# on column c only through (x_c - y_c)^2 / beta_c, so scaling column c of every
# point set by sqrt(beta_0 / beta_c) gives the same kernel at the single width
# beta_0. beta_0 is the smallest width, so no factor exceeds 1 and points of the
# unit cube stay in it. With one width, or equal widths, nothing is scaled and
# the results are the single-width routines' bit for bit.

# The single width and the column factors (NULL: nothing to scale).
width_scaling <- function(beta) {
  if (length(beta) == 1 || all(beta == beta[1])) return(list(beta = beta[1], factors = NULL))
  list(beta = min(beta), factors = sqrt(min(beta) / beta))
}

scale_columns <- function(x, factors) {
  if (is.null(factors)) return(x)
  x * rep(factors, each = nrow(x))
}

# The log values of `design` on `qmc` (alpha 1, the design nugget) at one width
# per column, and their minimum, log Q.
widths_log_values <- function(qmc, design, beta) {
  scaling <- width_scaling(beta)
  Q_score_cpu_rcpp(scale_columns(qmc, scaling$factors),
                   scale_columns(design, scaling$factors), 1, scaling$beta,
                   design_nugget)$log_values
}
widths_log_Q <- function(qmc, design, beta) min(widths_log_values(qmc, design, beta))
