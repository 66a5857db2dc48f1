# Augmentation speed and memory: a 10-point design grown by 200 of m = 20000 qmc
# points in d = 6, against one Q score of the final 210-point design measured in
# the same run (target: at most 2.5 times under the reference BLAS, 3 times under
# OpenBLAS). With VORKA_BENCH_PLAIN_R=1 it also times a plain-R greedy that
# refactorises at every step (a few minutes). From the repository root after
# `make install`:
#   Rscript bench/augment.R
# Peak memory is measured in fresh processes, so native allocations count.
source("bench/common.R")

n <- 10; m <- 20000; d <- 6; n_add <- 200
beta <- 0.5
nugget <- 1e-6
setup <- c(sprintf("set.seed(7); n <- %d; m <- %d; d <- %d; n_add <- %dL", n, m, d, n_add),
           "design <- matrix(runif(n * d), n, d); qmc <- matrix(runif(m * d), m, d)",
           sprintf("beta <- %g; nugget <- %g", beta, nugget))
eval(parse(text = setup))

augment <- function() {
  .Call("_VORKA_soft_augment_cpu_rcpp", design, qmc, n_add, beta, nugget,
        PACKAGE = "VORKA")$design
}

# The same greedy in plain R: every step rebuilds the correlation matrix, its
# Cholesky factor and the solved, column-scaled kernel of all m points.
plain_r_greedy <- function(design, qmc, n_add, beta, nugget) {
  log_kernel <- function(A, B) {
    L <- matrix(0, nrow(A), nrow(B))
    for (k in seq_len(ncol(A))) L <- L - log1p(outer(A[, k], B[, k], "-")^2 / beta)
    L
  }
  eligible <- rep(TRUE, nrow(qmc))
  added <- 0
  while (added < n_add) {
    R <- exp(log_kernel(design, design))
    diag(R) <- 1 + nugget
    L <- t(chol(R))
    logk <- log_kernel(design, qmc)
    s <- apply(logk, 2, max)
    Z <- forwardsolve(L, exp(sweep(logk, 2, s)))
    log_values <- log(pmax(colSums(Z^2), .Machine$double.xmin)) + 2 * s
    open <- which(eligible & is.finite(log_values))
    if (length(open) == 0) stop("no eligible point")
    chosen <- open[which.min(log_values[open])]
    eligible[chosen] <- FALSE
    w <- forwardsolve(L, exp(log_kernel(design, qmc[chosen, , drop = FALSE])))
    if (1 + nugget - sum(w^2) > 0) {
      design <- rbind(design, qmc[chosen, ])
      added <- added + 1
    }
  }
  design
}

grown <- augment()
q_score <- function() {
  .Call("_VORKA_Q_score_cpu_rcpp", qmc, grown, 1, beta, nugget, PACKAGE = "VORKA")
}
reps <- 7
t_aug <- t_q <- cpu_aug <- cpu_q <- numeric(reps)
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]
for (r in seq_len(reps)) {  # interleaved, so that load changes hit both alike
  t <- system.time(augment()); t_aug[r] <- t[["elapsed"]]; cpu_aug[r] <- cpu(t)
  t <- system.time(q_score()); t_q[r] <- t[["elapsed"]]; cpu_q[r] <- cpu(t)
}
t_aug <- median(t_aug); t_q <- median(t_q)
cpu_aug <- median(cpu_aug); cpu_q <- median(cpu_q)
# The greedy's choices are the plain-R ones (to rounding under another BLAS).
stopifnot(isTRUE(all.equal(unname(plain_r_greedy(design, qmc, 20, beta, nugget)),
                           unname(.Call("_VORKA_soft_augment_cpu_rcpp", design, qmc, 20L,
                                        beta, nugget, PACKAGE = "VORKA")$design))))

design_file <- tempfile(fileext = ".rds")
saveRDS(grown, design_file)
mem_augment <- peak_memory_mib(setup, paste(
  "g <- .Call('_VORKA_soft_augment_cpu_rcpp', design, qmc, n_add, beta, nugget,",
  "PACKAGE = 'VORKA')"))
mem_q <- peak_memory_mib(c(setup, sprintf("grown <- readRDS(%s)", deparse(design_file))),
  "r <- .Call('_VORKA_Q_score_cpu_rcpp', qmc, grown, 1, beta, nugget, PACKAGE = 'VORKA')")

cat(sprintf("Augmentation of %d points by %d of m = %d qmc points in d = %d\n",
            n, n_add, m, d))
cat(sprintf("  median seconds over %d runs: augment %.3f   Q score of the %d points %.3f\n",
            reps, t_aug, n + n_add, t_q))
cat(sprintf("  augment / Q score = %.2f (target <= 2.5 reference BLAS, <= 3 OpenBLAS)\n",
            t_aug / t_q))
# Process CPU time moves less than elapsed time on a machine shared with other work.
cat(sprintf("  by CPU time: augment %.3f   Q score %.3f   ratio %.2f\n", cpu_aug, cpu_q,
            cpu_aug / cpu_q))
cat(sprintf("  peak memory added (MiB): augment %.1f   Q score %.1f\n", mem_augment, mem_q))
if (Sys.getenv("VORKA_BENCH_PLAIN_R") == "1") {
  t_plain <- system.time(plain_r_greedy(design, qmc, n_add, beta, nugget))[["elapsed"]]
  cat(sprintf("  plain-R greedy %.1f s (1 run): %.0f times the augmentation\n", t_plain,
              t_plain / t_aug))
}
