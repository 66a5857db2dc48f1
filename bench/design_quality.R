# Quality of designs built from nothing: create_design() against the Latin
# hypercube builders of lhs, DiceDesign and MaxPro, on an evaluation set of 2^14
# digitally shifted Sobol points that no builder sees. Medians over seeds of
# log Q (at the default beta and at 4 times it), maximin distance, fill distance,
# centred L2 discrepancy, smallest 1-D gap and build seconds. Run from the
# repository root after `make install`:
#   Rscript bench/design_quality.R [sizes] [seeds]     e.g.  Rscript bench/design_quality.R 20x4,40x6 2
# The default, all three sizes and 3 seeds, takes several minutes. Missing peers
# are installed from CRAN first.
source("bench/common.R")

peers <- c("lhs", "DiceDesign", "MaxPro")
missing <- peers[!vapply(peers, requireNamespace, FALSE, quietly = TRUE)]
if (length(missing) > 0) install.packages(missing, repos = "https://cloud.r-project.org")

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) args[1] else "20x4,40x6,80x8"
sizes <- lapply(strsplit(strsplit(sizes, ",")[[1]], "x"), as.integer)
seeds <- seq_len(if (length(args) >= 2) as.integer(args[2]) else 3L)

builders <- list(
  "lhs::maximinLHS" = function(n, d) lhs::maximinLHS(n, d),
  "lhs::optimumLHS" = function(n, d) lhs::optimumLHS(n, d),
  "DiceDesign::maximinSA_LHS" = function(n, d) {
    DiceDesign::maximinSA_LHS(DiceDesign::lhsDesign(n, d)$design)$design
  },
  "DiceDesign::discrepSA_LHS" = function(n, d) {
    DiceDesign::discrepSA_LHS(DiceDesign::lhsDesign(n, d)$design)$design
  },
  "MaxPro::MaxProLHD" = function(n, d) MaxPro::MaxProLHD(n, d)$Design,
  "VORKA greedy only" = function(n, d) {
    qmc <- qmc_points(4096, d, randomize = TRUE)
    augment_design(matrix(0.5, 1, d), qmc, n - 1,
                   beta = VORKA:::default_beta(n, d))$design
  },
  "VORKA create_design" = function(n, d) as.matrix(create_design(n, d, progress = FALSE)),
  "VORKA coverage" = function(n, d) {
    as.matrix(create_design(n, d, progress = FALSE, criterion = "coverage"))
  }
)

# Centred L2 discrepancy (Hickernell 1998).
centred_l2 <- function(x) {
  n <- nrow(x)
  a <- abs(x - 0.5)
  one <- prod_rows(1 + a / 2 - a^2 / 2)
  two <- matrix(1, n, n)
  for (k in seq_len(ncol(x))) {
    two <- two * (1 + outer(a[, k], a[, k], "+") / 2 - abs(outer(x[, k], x[, k], "-")) / 2)
  }
  sqrt((13 / 12)^ncol(x) - 2 / n * sum(one) + sum(two) / n^2)
}
prod_rows <- function(m) apply(m, 1, prod)

# Largest distance from an evaluation point to its nearest design point.
fill_distance <- function(x, eval) {
  nearest <- rep(Inf, nrow(eval))
  for (i in seq_len(nrow(x))) {
    nearest <- pmin(nearest, colSums((t(eval) - x[i, ])^2))
  }
  sqrt(max(nearest))
}

measures <- function(x, eval, beta) {
  c("log Q" = q_score(x, eval, beta = beta)$log_Q,
    "log Q 4b" = q_score(x, eval, beta = 4 * beta)$log_Q,
    maximin = min(dist(x)),
    fill = fill_distance(x, eval),
    CL2 = centred_l2(x),
    proj = min(apply(x, 2, function(v) min(diff(sort(v))))))
}

higher_better <- c("log Q" = TRUE, "log Q 4b" = TRUE, maximin = TRUE, fill = FALSE,
                   CL2 = FALSE, proj = TRUE)

cat(sprintf("R %s, BLAS %s\n", getRversion(), extSoftVersion()[["BLAS"]]))
for (size in sizes) {
  n <- size[1]; d <- size[2]
  beta <- VORKA:::default_beta(n, d)
  eval <- qrng::sobol(2^14, d, randomize = "digital.shift", seed = 99991)
  rows <- lapply(names(builders), function(name) {
    per_seed <- vapply(seeds, function(seed) {
      set.seed(seed)
      seconds <- system.time(x <- builders[[name]](n, d))[["elapsed"]]
      c(measures(x, eval, beta), s = seconds)
    }, numeric(7))
    apply(per_seed, 1, median)
  })
  table <- do.call(rbind, rows)
  rownames(table) <- names(builders)
  peer_rows <- grepl("::", rownames(table))
  best <- vapply(names(higher_better), function(col) {
    v <- table[peer_rows, col]
    if (higher_better[[col]]) max(v) else min(v)
  }, 0)
  table <- rbind(table, "best peer per column" = c(best, s = NA))
  cat(sprintf("\n(n, d) = (%d, %d), medians over %d seeds, evaluation on 2^14 Sobol points\n",
              n, d, length(seeds)))
  print(round(table, 4))
}
