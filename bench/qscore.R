# Q score speed and memory against (a) the same computation in plain vectorised R
# and (b) its BLAS/LAPACK part alone (Cholesky and triangular solve on the same
# matrices). Run from the repository root after `make install`:
#   Rscript bench/qscore.R
source("bench/common.R")

sizes <- list(c(100, 10000, 4), c(400, 20000, 8), c(800, 40000, 12))
beta <- 0.5
nugget <- 1e-6

setup_code <- function(n, m, d) c(
  sprintf("set.seed(1); n <- %d; m <- %d; d <- %d", n, m, d),
  "design <- matrix(runif(n * d), n, d); qmc <- matrix(runif(m * d), m, d)",
  sprintf("beta <- %g; nugget <- %g", beta, nugget),
  "R <- matrix(1, n, n); for (k in 1:d) R <- R / (1 + outer(design[, k], design[, k], '-')^2 / beta)",
  "diag(R) <- 1 + nugget",
  "K <- matrix(1, n, m); for (k in 1:d) K <- K / (1 + outer(design[, k], qmc[, k], '-')^2 / beta)")

plain_r <- function(qmc, design, beta, nugget) {
  logk <- matrix(0, nrow(design), nrow(qmc))
  for (k in seq_len(ncol(design))) {
    logk <- logk - log1p(outer(design[, k], qmc[, k], "-")^2 / beta)
  }
  R <- matrix(1, nrow(design), nrow(design))
  for (k in seq_len(ncol(design))) {
    R <- R / (1 + outer(design[, k], design[, k], "-")^2 / beta)
  }
  diag(R) <- 1 + nugget
  s <- apply(logk, 2, max)
  Z <- forwardsolve(t(chol(R)), exp(sweep(logk, 2, s)))
  min(log(pmax(colSums(Z^2), .Machine$double.xmin)) + 2 * s)
}

rows <- list()
for (size in sizes) {
  n <- size[1]; m <- size[2]; d <- size[3]
  eval(parse(text = setup_code(n, m, d)))
  reps <- if (n >= 800) 3 else 5
  t_vorka <- median_time(.Call("_VORKA_Q_score_cpu_rcpp", qmc, design, 1, beta, nugget,
                               PACKAGE = "VORKA"), reps)
  t_blas <- median_time(forwardsolve(t(chol(R)), K), reps)
  t_plain <- median_time(plain_r(qmc, design, beta, nugget), reps)
  mem_vorka <- peak_memory_mib(setup_code(n, m, d),
    "r <- .Call('_VORKA_Q_score_cpu_rcpp', qmc, design, 1, beta, nugget, PACKAGE = 'VORKA')")
  mem_blas <- peak_memory_mib(setup_code(n, m, d), "Z <- forwardsolve(t(chol(R)), K)")
  rows[[length(rows) + 1]] <- data.frame(
    n = n, m = m, d = d, vorka_s = t_vorka, blas_s = t_blas, plain_r_s = t_plain,
    vorka_over_blas = t_vorka / t_blas, plain_r_over_vorka = t_plain / t_vorka,
    vorka_peak_mib = mem_vorka, blas_peak_mib = mem_blas)
  rm(R, K, design, qmc); invisible(gc())
}
results <- do.call(rbind, rows)
cat("Q score: median seconds, ratios and peak memory added by one call\n")
print(format(results, digits = 3), row.names = FALSE)
