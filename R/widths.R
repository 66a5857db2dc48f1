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

# The Q score routine's result for `design` on `qmc` at one width or one per column.
widths_q_score <- function(qmc, design, beta, alpha = 1, nugget = design_nugget) {
  scaling <- width_scaling(beta)
  Q_score_cpu_rcpp(scale_columns(qmc, scaling$factors),
                   scale_columns(design, scaling$factors), alpha, scaling$beta, nugget)
}

# The same log values and log Q (alpha = 1) for a build's validation set, with
# panels of its points solved on `threads` threads.
widths_validation_score <- function(qmc, design, beta, threads = 1L) {
  scaling <- width_scaling(beta)
  design_q_score_cpu_rcpp(scale_columns(qmc, scaling$factors),
                          scale_columns(design, scaling$factors), scaling$beta,
                          design_nugget, as.integer(threads))
}

# Greedy augmentation of `design` by n_add rows of `qmc` at one width or one per
# column: the augmentation routine's result, its design made of the rows as given
# (not scaled there and back).
widths_augment <- function(design, qmc, n_add, beta, nugget = design_nugget,
                           progress = NULL) {
  scaling <- width_scaling(beta)
  res <- augment_design_cpu_rcpp(scale_columns(design, scaling$factors),
                                 scale_columns(qmc, scaling$factors), n_add, scaling$beta,
                                 nugget, progress)
  if (!is.null(scaling$factors)) res$design[] <- rbind(design, qmc[res$added, , drop = FALSE])
  res
}

# The exchange search at one width or one per column. With one per column the
# swaps kept (trace rows: column, row a, row b, ..., kept) are replayed on the
# design as given: two of its values one ulp apart can scale to one value, which
# could not be told apart in the searched design.
widths_exchange <- function(design, qmc, free_rows, beta, ...) {
  scaling <- width_scaling(beta)
  res <- design_exchange_cpu_rcpp(scale_columns(design, scaling$factors),
                                  scale_columns(qmc, scaling$factors), free_rows,
                                  scaling$beta, design_nugget, ...)
  if (is.null(scaling$factors)) return(res)
  swaps <- res$trace[res$trace[, 6] == 1, 1:3, drop = FALSE]
  for (k in seq_len(nrow(swaps))) {
    column <- swaps[k, 1]
    rows <- swaps[k, 2:3]
    design[rows, column] <- design[rev(rows), column]
  }
  res$design[] <- design
  res
}
