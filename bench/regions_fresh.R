# Designs in six regions written on 2027-01-03, after the region build was tuned,
# and run once: the measures, peers and goals of bench/regions.R at n = 15 and 30
# (a triangle with a hole, a rotated slab, two balls of unequal size, a mixture of
# five components each at least 0.05, a solid torus, and a candidate grid in four
# dimensions). Run from the repository root after `make install`:
#   Rscript bench/regions_fresh.R [seeds] [method.R] [sizes=...]
# Raw results go to bench/results/regions-fresh.csv, medians to
# regions-fresh-summary.csv, the goal table to regions-fresh-goals.md.
regions_main <- FALSE
source(file.path("bench", "regions.R"))

# In the unit cube's coordinates, as in bench/regions.R.
fresh_regions <- list(
  # The triangle x1 + x2 <= 1 without a disc of radius 0.12 inside it (45%).
  trihole = list(d = 2, region = function(x) {
    rowSums(x) <= 1 & rowSums((x - 0.3)^2) >= 0.12^2
  }),
  # A slab turned 45 degrees in the first two coordinates, cut at x3 = 0.8 (24%).
  rotslab = list(d = 3, region = function(x) {
    abs(x[, 1] - x[, 2]) <= 0.3 & abs(x[, 1] + x[, 2] - 1) <= 0.5 & x[, 3] <= 0.8
  }),
  # Two balls apart, radii 0.25 and 0.15 (8%).
  twoballs = list(d = 3, region = function(x) {
    rowSums(sweep(x, 2, c(0.3, 0.3, 0.3))^2) <= 0.25^2 |
      rowSums(sweep(x, 2, c(0.75, 0.75, 0.7))^2) <= 0.15^2
  }),
  # Mixture proportions of five components, each at least 0.05 (0.2%).
  mixlow5 = list(d = 5, region = function(x) rowSums(x) <= 1 & rowSums(x < 0.05) == 0),
  # A solid torus: a tube of radius 0.1 around a circle of radius 0.3 (6%).
  torus = list(d = 3, region = function(x) {
    (sqrt((x[, 1] - 0.5)^2 + (x[, 2] - 0.5)^2) - 0.3)^2 + (x[, 3] - 0.5)^2 <= 0.1^2
  }),
  # Candidates: the levels 0, 0.2, ..., 1 of four factors with a sum of at most 2
  # (721 points), scored on that region.
  levels4 = list(d = 4, region = function(x) rowSums(x) <= 2,
                 candidates = local({
                   grid <- as.matrix(expand.grid(rep(list(seq(0, 1, 0.2)), 4)))
                   unname(grid[rowSums(grid) <= 2 + 1e-9, ])
                 }))
)

args <- benchmark_args(c(15L, 30L))
run_benchmark(fresh_regions, args$sizes, args$seeds, vorka_region_design,
              suffix = paste0("-fresh", args$suffix))
