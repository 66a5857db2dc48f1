# Augmentation speed and memory: a 10-point design grown by 200 of m = 20000 qmc
# points in d = 6, against (a) a plain-R greedy that refactorises at every step
# and (b) one Q score of the final 210-point design. Run from the repository
# root after `make install`:
#   Rscript bench/augment.R
# It takes a few minutes, nearly all of them in the plain-R greedy. Peak memory
# is measured in fresh processes, so native allocations count; bench's
# mem_alloc, printed as well, sees only R's heap.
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

# (a) The same greedy in plain R: every step rebuilds the correlation matrix, its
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

timed <- bench::mark(augment = augment(), q_score = q_score(), iterations = 5,
                     check = FALSE, filter_gc = FALSE)
# One run: it takes minutes. memory = FALSE spares a second, allocation-profiled run.
plain <- bench::mark(plain_r = plain_r_greedy(design, qmc, n_add, beta, nugget),
                     iterations = 1, check = FALSE, filter_gc = FALSE, memory = FALSE)
stopifnot(identical(unname(plain_r_greedy(design, qmc, 20, beta, nugget)),
                    unname(.Call("_VORKA_soft_augment_cpu_rcpp", design, qmc, 20L, beta,
                                 nugget, PACKAGE = "VORKA")$design)))

# Peak resident memory in fresh processes; the Q score reads the final design
# from a file so that the augmentation's own peak does not count for it.
design_file <- tempfile(fileext = ".rds")
saveRDS(grown, design_file)
mem_augment <- peak_memory_mib(setup, paste(
  "g <- .Call('_VORKA_soft_augment_cpu_rcpp', design, qmc, n_add, beta, nugget,",
  "PACKAGE = 'VORKA')"))
mem_q <- peak_memory_mib(c(setup, sprintf("grown <- readRDS(%s)", deparse(design_file))),
  "r <- .Call('_VORKA_Q_score_cpu_rcpp', qmc, grown, 1, beta, nugget, PACKAGE = 'VORKA')")

t_aug <- as.numeric(timed$median[1]); t_q <- as.numeric(timed$median[2])
t_plain <- as.numeric(plain$median[1])
cat(sprintf("Augmentation of %d points by %d of m = %d qmc points in d = %d\n",
            n, n_add, m, d))
cat(sprintf("  median seconds: augment %.3f   Q score of the %d points %.3f   plain-R greedy %.1f (1 run)\n",
            t_aug, n + n_add, t_q, t_plain))
cat(sprintf("  plain-R greedy / augment = %.0f (target >= 30)\n", t_plain / t_aug))
cat(sprintf("  augment / Q score        = %.2f (target <= 3)\n", t_aug / t_q))
cat(sprintf("  peak memory added (MiB): augment %.1f   Q score %.1f   ratio %.2f (target <= 2)\n",
            mem_augment, mem_q, mem_augment / mem_q))
cat(sprintf("  R heap allocated per call (bench mem_alloc): augment %s   Q score %s\n",
            format(timed$mem_alloc[1]), format(timed$mem_alloc[2])))
