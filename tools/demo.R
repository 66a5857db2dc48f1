# VORKA demo, run with `make demo`: build a design from nothing with
# create_design(), score it, augment it with further runs, and build a design in a
# region that is not a box. Each step prints its short result; the figures go to
# the folder given as the first argument (out/ by default).
suppressPackageStartupMessages(library(VORKA))

out <- if (length(commandArgs(TRUE)) >= 1) commandArgs(TRUE)[1] else "out"
dir.create(out, showWarnings = FALSE, recursive = TRUE)
figure <- function(name, code, width = 640, height = 640) {
  path <- file.path(out, name)
  png(path, width = width, height = height, res = 110, type = "cairo")
  on.exit(invisible(dev.off()))
  code
  path
}
heading <- function(text) cat(sprintf("\n== %s\n", text))

heading("A 30-point design in the unit cube: create_design(30, 3)")
set.seed(1)
x <- create_design(30, 3)
print(x)
design_png <- figure("demo-design.png", plot(x, main = "create_design(30, 3)"))

heading("Its Q score, and that of 30 uniform random points")
# the input space: 4096 Sobol points under a random shift (the sequence itself
# starts at the origin, a corner it would single out)
qmc <- qmc_points(4096, 3, randomize = TRUE, seed = 1)
score <- q_score(x, qmc)
print(score)
random <- q_score(matrix(runif(90), 30, 3), qmc)
cat(sprintf("random points: log Q = %.3f (higher is better)\n", random$log_Q))

heading("Five more runs where the design explains the space worst: augment_design()")
grown <- augment_design(x, qmc, n_add = 5, beta = score$beta)
print(grown)

heading("A design in a region: create_design(12, 2, region = in_disc)")
# `region` is a function that says which points are inside; every point of the
# design lies in the disc. Its log Q is on the disc's own Sobol points.
in_disc <- function(u) rowSums((u - 0.5)^2) <= 0.45^2
set.seed(1)
region <- create_design(12, 2, region = in_disc)
print(region)
disc <- qmc_points(1024, 2, randomize = TRUE, seed = 1, region = in_disc)
worst <- q_score(region, disc)$worst_point
region_png <- figure("demo-region.png", {
  par(mar = c(4, 4, 2, 1))
  plot(disc, pch = 20, cex = 0.3, col = "grey70", asp = 1, xlim = c(0, 1), ylim = c(0, 1),
       xlab = expression(x[1]), ylab = expression(x[2]), main = "12 points in a disc")
  points(as.matrix(region), pch = 19, col = "#1f77b4")
  points(t(worst), pch = 4, cex = 1.6, lwd = 2, col = "red")
})

cat(sprintf("\nFigures: %s (the design), %s (the disc)\n", design_png, region_png))
