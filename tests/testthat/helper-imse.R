# Plain-R references for the integrated-error criterion: the kernel with one
# width per column, its one-dimensional product integrals by integrate(), and
# log IMSE = log(1 - tr(R^-1 M)) by a Cholesky refactorisation.

# int_0^1 k(a, u) k(b, u) du for the alpha = 1 kernel factor at width beta.
ref_kernel_integral <- function(a, b, beta) {
  stats::integrate(function(u) 1 / (1 + (a - u)^2 / beta) / (1 + (b - u)^2 / beta), 0, 1,
                   rel.tol = 1e-13, abs.tol = 0)$value
}

# k(A row i, B row j) = prod_c 1 / (1 + (a_c - b_c)^2 / beta_c).
ref_width_kernel <- function(A, B, beta) {
  beta <- rep_len(beta, ncol(A))
  K <- matrix(1, nrow(A), nrow(B))
  for (c in seq_len(ncol(A))) K <- K / (1 + outer(A[, c], B[, c], "-")^2 / beta[c])
  K
}

ref_log_imse <- function(x, beta, nugget = 1e-6) {
  beta <- rep_len(beta, ncol(x))
  R <- ref_width_kernel(x, x, beta)
  diag(R) <- diag(R) + nugget
  M <- matrix(1, nrow(x), nrow(x))
  for (c in seq_len(ncol(x))) {
    M <- M * outer(x[, c], x[, c], Vectorize(function(a, b) ref_kernel_integral(a, b, beta[c])))
  }
  U <- chol(R)
  log(1 - sum(diag(backsolve(U, forwardsolve(t(U), M)))))
}

# The mean over the points u of the kriging variance 1 - k(u)' R^-1 k(u).
ref_mean_variance <- function(x, u, beta, nugget = 1e-6) {
  R <- ref_width_kernel(x, x, beta)
  diag(R) <- diag(R) + nugget
  Z <- forwardsolve(t(chol(R)), ref_width_kernel(x, u, beta))
  mean(1 - colSums(Z^2))
}

# A random Latin hypercube on the levels (l - 0.5) / n.
random_levels <- function(n, d) sapply(seq_len(d), function(c) (sample(n) - 0.5) / n)

# Replays an integrated-error search's trace on `start`: each scored swap's log
# IMSE by refactorisation next to the search's own, and the design reached by
# the kept swaps.
replay_imse_trace <- function(start, trace, beta, nugget = 1e-6) {
  x <- start
  fast <- plain <- rep(NA_real_, nrow(trace))
  for (k in seq_len(nrow(trace))) {
    t <- trace[k, ]
    y <- swap_entries(x, t[1], t[2], t[3])
    if (!is.na(t[4])) {
      fast[k] <- t[4]
      plain[k] <- ref_log_imse(y, beta, nugget)
    }
    if (t[5] == 1) x <- y
  }
  list(fast = fast, plain = plain, design = x)
}
