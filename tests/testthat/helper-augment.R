# Plain-R reference for the greedy augmentation: refactorises the grown design
# from scratch at every step instead of updating a factorisation.

# The worst-explained eligible qmc row (smallest finite reference log value,
# lowest index on ties) is tried; it is added when its Schur complement
# 1 + nugget - |L^-1 k|^2 against the current design is positive, and set aside
# for good either way. Fails with the routine's message when the points run out.
ref_augment <- function(design, qmc, n_add, beta, nugget) {
  eligible <- rep(TRUE, nrow(qmc))
  added <- 0
  while (added < n_add) {
    log_values <- ref_log_values(qmc, design, 1, beta, nugget)
    open <- which(eligible & is.finite(log_values))
    if (length(open) == 0) stop("No numerically eligible CPU candidate remains.")
    chosen <- open[which.min(log_values[open])]
    eligible[chosen] <- FALSE
    candidate <- qmc[chosen, , drop = FALSE]
    R <- ref_kernel(design, design, 1, beta)
    diag(R) <- 1 + nugget
    w <- forwardsolve(t(chol(R)), ref_kernel(design, candidate, 1, beta))
    if (1 + nugget - sum(w^2) > 0) {
      design <- rbind(design, candidate)
      added <- added + 1
    }
  }
  design
}

# The routine under test, with the result's design and device.
augment <- function(design, qmc, n_add, beta, nugget) {
  vorka_call("soft_augment_cpu_rcpp", design, qmc, n_add, beta, nugget)
}
