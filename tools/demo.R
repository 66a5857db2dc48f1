# VORKA demo: build a design in the unit square end to end on built-in defaults.
# Score a small starting design, augment it with the worst-covered QMC points,
# improve it by coordinate exchanges in both modes, and plot the result.
# Run with `make demo`; the figure's path is printed at the end.
suppressPackageStartupMessages(library(VORKA))

figure <- if (length(commandArgs(TRUE)) >= 1) commandArgs(TRUE)[1] else
  file.path("out", "demo-design.png")

d <- 2
qmc <- qmc_points(1024, d)                     # the input space: 1024 Sobol points
start <- rbind(c(0.15, 0.20), c(0.80, 0.15), c(0.50, 0.55),
               c(0.20, 0.85), c(0.85, 0.80), c(0.55, 0.25))
n_add <- 6

# One kernel scale for every score below, the default for the final size, so
# that the log Q values can be compared from step to step.
beta <- (nrow(start) + n_add)^(-2 / d) / 4

cat("== The starting design\n")
print(q_score(start, qmc, beta = beta))

cat("\n== Augmented by the qmc points it explains worst\n")
grown <- augment_design(start, qmc, n_add = n_add, beta = beta)
print(grown)

# The optimisation maximises its own criterion: the log Q of the design stacked
# with copies shifted toward the centre, with beta = 1 / (2 n)^2. Passes run
# until one makes no exchange.
cat("\n== Improved by coordinate exchanges\n")
for (mode in c("standard", "strict")) {
  res <- optimize_design(grown$design, qmc, mode = mode, passes = Inf)
  print(res)
  if (mode == "standard") final <- res$design
}

cat("\n== The optimised (standard-mode) design\n")
score <- q_score(final, qmc, beta = beta)
print(score)

dir.create(dirname(figure), showWarnings = FALSE, recursive = TRUE)
png(figure, width = 640, height = 700, res = 110, type = "cairo")
par(mar = c(6, 4, 1, 1))
plot(qmc, pch = 20, cex = 0.35, col = "grey70", asp = 1, xlim = c(0, 1), ylim = c(0, 1),
     xlab = expression(x[1]), ylab = expression(x[2]))
points(final, pch = 19, cex = 1.3, col = c(rep("#1f77b4", nrow(start)),
                                           rep("#d62728", n_add)))
points(qmc[score$worst, , drop = FALSE], pch = 4, cex = 1.6, lwd = 2)
# Exchanges trade coordinates between points, so the colours mark the rows that
# came from the starting design and from augmentation. The legend sits centred
# at the foot of the device, below the axis title.
legend(grconvertX(0.5, "ndc", "user"), grconvertY(0.01, "ndc", "user"), xjust = 0.5,
       yjust = 0, xpd = NA, horiz = TRUE, bty = "n", cex = 0.8,
       legend = c("starting rows", "added rows", "worst-covered QMC point"),
       pch = c(19, 19, 4), col = c("#1f77b4", "#d62728", "black"))
invisible(dev.off())
cat(sprintf("\nFigure of the final (standard-mode) design: %s\n", figure))
