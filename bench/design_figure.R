# The README's figure: a 20-point design in the unit square from create_design()
# beside lhs::maximinLHS()'s, each over its coverage k(u)' R^-1 k(u) on a grid
# (darker = worse covered) with the worst-covered grid point marked. Run from the
# repository root after `make install`:
#   Rscript bench/design_figure.R [man/figures/design-vs-maximinlhs.png]
source("bench/common.R")

out <- if (length(commandArgs(TRUE)) >= 1) commandArgs(TRUE)[1] else
  file.path("man", "figures", "design-vs-maximinlhs.png")
n <- 20; d <- 2
beta <- VORKA:::default_beta(n, d)
grid_side <- seq(0.5, 199.5) / 200
grid <- as.matrix(expand.grid(grid_side, grid_side))

set.seed(1)
designs <- list("create_design(20, 2)" = as.matrix(create_design(n, d, progress = FALSE)),
                "lhs::maximinLHS(20, 2)" = lhs::maximinLHS(n, d))

png(out, width = 960, height = 500, res = 110)
par(mfrow = c(1, 2), mar = c(3, 3, 3, 1), mgp = c(2, 0.7, 0))
for (name in names(designs)) {
  x <- designs[[name]]
  values <- q_score(x, grid, beta = beta)$log_values
  image(grid_side, grid_side, matrix(exp(values), length(grid_side)), zlim = c(0, 1),
        col = gray.colors(64, start = 0.35, end = 1), asp = 1, xlab = "x1", ylab = "x2",
        main = sprintf("%s\nlog Q = %.2f, maximin = %.3f", name, min(values),
                       min(dist(x))), cex.main = 0.9)
  points(x, pch = 19, col = "navy")
  points(grid[which.min(values), , drop = FALSE], pch = 4, cex = 2, lwd = 3, col = "red")
}
invisible(dev.off())
cat("Figure:", out, "\n")
