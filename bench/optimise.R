# Times the design optimisation per scored design: the standard mode against the
# BLAS/LAPACK floor it cannot avoid (LAPACK dpotrf of the expanded design's
# correlation matrix and one in-place BLAS dtrsm against the qmc right-hand sides
# per scored design), and the strict mode against the standard mode, all in the
# same run. From the repository root after `make install`:
#   Rscript bench/optimise.R [repetitions]
source("bench/common.R")
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 5L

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

# The floor's inputs: the starting expanded design's correlation matrix (N x N)
# and its column-scaled kernel block (N x m).
beta <- 1 / (2 * n)^2
shifted <- lapply(seq_len(n_shifts), function(c) {
  X <- design
  X[, c] <- ifelse(X[, c] < 0.5, X[, c] + shift, X[, c] - shift)
  X
})
inputs <- floor_inputs(do.call(rbind, c(list(design), shifted)), qmc, beta, nugget)

elapsed <- function(f) system.time(f())[["elapsed"]]
res <- optimise()  # also checks that the sizes factorise
times_opt <- times_floor <- times_strict <- numeric(reps)
for (r in seq_len(reps)) {  # interleaved, so that load changes hit all alike
  times_opt[r] <- elapsed(optimise)
  times_floor[r] <- floor_seconds(inputs$R, inputs$K, as.integer(n_scored)) * n_scored
  times_strict[r] <- elapsed(function() optimise("strict"))
}
per_design <- function(t) 1000 * median(t) / n_scored
cat(sprintf("sizes: n = %d, d = %d, n_shifts = %d, m = %d, expanded design %d x %d\n",
            n, d, n_shifts, m, N, d))
cat(sprintf("designs scored: %d (log Q %.6f)\n", as.integer(n_scored), res$log_Q))
cat(sprintf("standard mode: %.3f ms per scored design (median of %d runs)\n",
            per_design(times_opt), reps))
cat(sprintf("floor (dpotrf + dtrsm in place): %.3f ms per design\n", per_design(times_floor)))
cat(sprintf("standard mode / floor: %.3f (target <= 1.15 reference BLAS, <= 1.3 OpenBLAS)\n",
            median(times_opt) / median(times_floor)))
cat(sprintf("strict mode: %.3f ms per scored design; strict / standard: %.2f (target <= 2.0)\n",
            per_design(times_strict), median(times_strict) / median(times_opt)))
