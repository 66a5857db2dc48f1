# Times the standard mode of the design optimisation against the BLAS/LAPACK work
# it cannot avoid, measured in the same run: one Cholesky factorisation of the
# expanded design's correlation matrix and one triangular solve against the qmc
# right-hand sides per scored design.
#
# Usage (after `make install`): Rscript bench/optimise.R [library] [repetitions]
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args) >= 1) args[1] else "out/lib"
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages(library(VORKA))

n <- 20L; d <- 6L; n_shifts <- 4L; m <- 2000L
shift <- 0.1; swap_width <- -1L; swap_block <- 0L; nugget <- 1e-6
set.seed(1)
design <- matrix(runif(n * d), n, d)
qmc <- matrix(runif(m * d), m, d)

w <- if (swap_width < 0) n_shifts else swap_width
n_scored <- 1 + n * (n - 1) / 2 * (w - 1)
N <- (n_shifts + 1L) * n

optimise <- function(mode = "") {
  .Call("_VORKA_soft_opt_cpu_rcpp", qmc, design, n_shifts, n, shift, swap_width,
        swap_block, mode, nugget, PACKAGE = "VORKA")
}
optimise_strict <- function() optimise("strict")

# Inputs of the same sizes as the routine's: the correlation matrix of the
# starting expanded design (N x N) and a column-scaled kernel block (N x m).
beta <- 1 / (2 * n)^2
shifted <- lapply(seq_len(n_shifts), function(c) {
  X <- design
  X[, c] <- ifelse(X[, c] < 0.5, X[, c] + shift, X[, c] - shift)
  X
})
E <- do.call(rbind, c(list(design), shifted))
kernel <- function(A, B) {
  K <- matrix(1, nrow(A), nrow(B))
  for (c in seq_len(d)) K <- K / (1 + outer(A[, c], B[, c], "-")^2 / beta)
  K
}
R <- kernel(E, E)
diag(R) <- 1 + nugget
K <- kernel(E, qmc)
K <- sweep(K, 2, apply(K, 2, max), "/")

blas_only <- function() {
  for (s in seq_len(n_scored)) {
    U <- chol(R)
    Z <- backsolve(U, K, transpose = TRUE)  # t(U) Z = K: the lower-triangular solve
  }
}

elapsed <- function(f) system.time(f())[["elapsed"]]
res <- optimise()  # also checks that the sizes factorise
times_opt <- times_blas <- times_strict <- numeric(reps)
for (r in seq_len(reps)) {  # interleaved, so that load changes hit all alike
  times_opt[r] <- elapsed(optimise)
  times_blas[r] <- elapsed(blas_only)
  times_strict[r] <- elapsed(optimise_strict)
}

med_opt <- median(times_opt)
med_blas <- median(times_blas)
cat(sprintf("sizes: n = %d, d = %d, n_shifts = %d, m = %d, expanded design %d x %d\n",
            n, d, n_shifts, m, N, d))
cat(sprintf("designs scored: %d (log Q %.6f)\n", as.integer(n_scored), res$log_Q))
cat(sprintf("standard mode: median %.3f s over %d runs, %.3f ms per scored design\n",
            med_opt, reps, 1000 * med_opt / n_scored))
cat(sprintf("BLAS/LAPACK only (chol + triangular solve): median %.3f s, %.3f ms per design\n",
            med_blas, 1000 * med_blas / n_scored))
cat(sprintf("ratio standard mode / BLAS only: %.3f (target <= 1.3)\n", med_opt / med_blas))
med_strict <- median(times_strict)
cat(sprintf("strict mode: median %.3f s, %.3f ms per scored design (%d blocks of %d rows each)\n",
            med_strict, 1000 * med_strict / n_scored, n_shifts + 1L, n))
