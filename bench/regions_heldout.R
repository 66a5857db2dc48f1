# Designs in regions the region build was not tuned on: the measures, peers and
# goals of bench/regions.R on nine other regions (two to six dimensions, one of
# them in two pieces, two of them candidate sets) at n = 10 and 25. Run from the
# repository root after `make install`:
#   Rscript bench/regions_heldout.R [seeds] [method.R] [sizes=...]
# Raw results go to bench/results/regions-heldout.csv, medians to
# regions-heldout-summary.csv, the goal table to regions-heldout-goals.md.
regions_main <- FALSE
source(file.path("bench", "regions.R"))

# In the unit cube's coordinates, as in bench/regions.R.
heldout_regions <- list(
  # An L: the square without its upper right quarter (75% of it).
  Lshape = list(d = 2, region = function(x) x[, 1] <= 0.5 | x[, 2] <= 0.5),
  # Two discs apart (radii 0.2 and 0.245): the region in two pieces, 31%.
  twodiscs = list(d = 2, region = function(x) {
    rowSums((x - 0.27)^2) <= 0.04 | rowSums((x - 0.72)^2) <= 0.06
  }),
  # A thin annulus, radii 0.35 to 0.45 (25%).
  annulus = list(d = 2, region = function(x) {
    r2 <- rowSums((x - 0.5)^2)
    r2 >= 0.35^2 & r2 <= 0.45^2
  }),
  # The cube without the ball of radius 0.6 around a corner (89%).
  cornercut = list(d = 3, region = function(x) rowSums(x^2) >= 0.36),
  # Mixture proportions of four components summing to at most 1 (4% of the cube).
  simplex4 = list(d = 4, region = function(x) rowSums(x) <= 1),
  # The ball inscribed in the four-dimensional cube (31%).
  ball4 = list(d = 4, region = function(x) rowSums((x - 0.5)^2) <= 0.25),
  # Three linear constraints in six dimensions (written as a user would, with
  # x[, 4:6] on the matrix it is given).
  linear6 = list(d = 6, region = function(x) {
    x[, 1] + x[, 2] <= 1 & x[, 3] >= x[, 4] & rowSums(x[, 4:6]) <= 1.5
  }),
  # Candidates: the levels 0, 0.1, ..., 1 of three factors with a sum of at most
  # 1.5 (a simulator's valid grid), scored on the region they stand for.
  grid3 = list(d = 3, region = function(x) rowSums(x) <= 1.5, candidates = local({
    grid <- as.matrix(expand.grid(seq(0, 1, 0.1), seq(0, 1, 0.1), seq(0, 1, 0.1)))
    unname(grid[rowSums(grid) <= 1.5, ])
  })),
  # Candidates: 1500 uniform random points of a four-dimensional ball of radius
  # 0.447.
  cloud4 = list(d = 4, region = function(x) rowSums((x - 0.5)^2) <= 0.2,
                candidates = local({
                  set.seed(78)
                  x <- matrix(runif(4 * 12000), ncol = 4)
                  x[rowSums((x - 0.5)^2) <= 0.2, ][1:1500, ]
                }))
)

args <- benchmark_args(c(10L, 25L))
run_benchmark(heldout_regions, args$sizes, args$seeds, vorka_region_design,
              suffix = paste0("-heldout", args$suffix))
