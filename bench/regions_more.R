# Designs in seven more regions, written after the region build was tuned and run
# once: the measures, peers and goals of bench/regions.R at n = 20 and 50, in two
# to eight dimensions (a mixture of six proportions, 1/720 of the cube; an
# ellipsoid in eight) and a candidate grid in five. Run from the repository root
# after `make install`:
#   Rscript bench/regions_more.R [seeds] [method.R] [sizes=...]
# Raw results go to bench/results/regions-more.csv, medians to
# regions-more-summary.csv, the goal table to regions-more-goals.md.
regions_main <- FALSE
source(file.path("bench", "regions.R"))

# In the unit cube's coordinates, as in bench/regions.R.
more_regions <- list(
  # Mixture proportions of six components summing to at most 1 (0.14%).
  simplex6 = list(d = 6, region = function(x) rowSums(x) <= 1),
  # A thin ellipse along the diagonal, half-axes 0.64 and 0.21 (42%).
  ellipse = list(d = 2, region = function(x) {
    u <- x[, 1] + x[, 2] - 1
    v <- x[, 1] - x[, 2]
    (u / 0.9)^2 + (v / 0.3)^2 <= 1
  }),
  # A five-pointed star (non-convex, 36%).
  star = list(d = 2, region = function(x) {
    angle <- atan2(x[, 2] - 0.5, x[, 1] - 0.5)
    sqrt(rowSums((x - 0.5)^2)) <= 0.2 + 0.125 * (1 + cos(5 * angle))
  }),
  # The cube without a slab across it: two pieces (64%).
  slabs3 = list(d = 3, region = function(x) abs(x[, 1] + x[, 2] - x[, 3] - 0.5) >= 0.25),
  # A spherical shell, radii 0.3 to 0.5 (41%).
  shell3 = list(d = 3, region = function(x) {
    r <- sqrt(rowSums((x - 0.5)^2))
    r >= 0.3 & r <= 0.5
  }),
  # An ellipsoid in eight dimensions (15%).
  quad8 = list(d = 8, region = function(x) {
    rowSums(sweep((x - 0.5)^2, 2, seq(1, 2, length.out = 8), "*")) <= 0.6
  }),
  # Candidates: the levels 0, 0.25, ..., 1 of five factors with a sum of at most
  # 2.5 and the first at least the second (1048 points), scored on that region.
  levels5 = list(d = 5, region = function(x) rowSums(x) <= 2.5 & x[, 1] >= x[, 2],
                 candidates = local({
                   grid <- as.matrix(expand.grid(rep(list(seq(0, 1, 0.25)), 5)))
                   unname(grid[rowSums(grid) <= 2.5 & grid[, 1] >= grid[, 2], ])
                 }))
)

args <- benchmark_args(c(20L, 50L))
run_benchmark(more_regions, args$sizes, args$seeds, vorka_region_design,
              suffix = paste0("-more", args$suffix))
