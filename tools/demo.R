# VORKA demo: score a small space-filling design against quasi-Monte-Carlo points
# covering the unit square. Run with `make demo`.
suppressPackageStartupMessages(library(VORKA))

d <- 2
beta <- 0.05
nugget <- 1e-8

# Points standing for the input domain: a scrambled grid of 400 points in [0, 1)^2.
set.seed(2024)
grid <- expand.grid(x = (0:19 + 0.5) / 20, y = (0:19 + 0.5) / 20)
qmc <- as.matrix(grid) + matrix(runif(800, -0.02, 0.02), 400, 2)

# A starting design of six points.
design <- rbind(c(0.1, 0.1), c(0.9, 0.1), c(0.5, 0.5), c(0.1, 0.9), c(0.9, 0.9),
                c(0.5, 0.15))

q_score <- function(design) {
  .Call("_VORKA_Q_score_cpu_rcpp", qmc, design, 1, beta, nugget, PACKAGE = "VORKA")
}

score <- q_score(design)
cat(sprintf("Design of %d points in d = %d, scored on %d qmc points\n",
            nrow(design), d, nrow(qmc)))
cat(sprintf("  log Q = %.4f   Q = %.4g   normalised Q = %.4f\n",
            score$log_Q, score$Q, score$normalized_Q))
worst <- which.min(score$log_values)
cat(sprintf("  worst-explained point: (%.3f, %.3f)\n", qmc[worst, 1], qmc[worst, 2]))

# Augmentation: add the qmc points the design explains worst, one at a time.
n_add <- 8L
grown <- .Call("_VORKA_soft_augment_cpu_rcpp", design, qmc, n_add, beta, nugget,
               PACKAGE = "VORKA")
after <- q_score(grown$design)
cat(sprintf("\nAugmented by %d qmc points on the %s: %d points\n", n_add, grown$device,
            nrow(grown$design)))
cat(sprintf("  log Q before = %.4f   after = %.4f\n", score$log_Q, after$log_Q))
