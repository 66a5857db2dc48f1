# Designs in six regions written by a second developer, asked only for regions unlike
# every one in the other region benchmarks, and run once: the measures, peers and
# goals of bench/regions.R at n = 12 and 35 (a region under a sine curve, a plus
# sign of two bars, a cone, a ball in five dimensions cut by a half-space, three
# boxes apart, and 800 random candidates in a bowl). Run from the repository root
# after `make install`:
#   Rscript bench/regions_blind.R [seeds] [method.R] [sizes=...]
# Raw results go to bench/results/regions-blind.csv, medians to
# regions-blind-summary.csv, the goal table to regions-blind-goals.md.
regions_main <- FALSE
source(file.path("bench", "regions.R"))

# In the unit cube's coordinates, as in bench/regions.R.
blind_regions <- list(
  # Below a sine curve: x2 <= 0.5 + 0.3 sin(2 pi x1) (50%).
  sinecap = list(d = 2, region = function(x) x[, 2] <= 0.5 + 0.3 * sin(2 * pi * x[, 1])),
  # A plus sign: two bars of half-width 0.1 through the centre (36%).
  cross = list(d = 2, region = function(x) {
    abs(x[, 1] - 0.5) <= 0.1 | abs(x[, 2] - 0.5) <= 0.1
  }),
  # A cone: a base disc of radius 0.45 at x3 = 0, its apex at (0.5, 0.5, 1) (21%).
  cone3 = list(d = 3, region = function(x) {
    sqrt((x[, 1] - 0.5)^2 + (x[, 2] - 0.5)^2) <= 0.45 * (1 - x[, 3])
  }),
  # The inscribed ball in five dimensions cut by x1 + 2 x2 - x3 <= 1.2 (11%).
  ballcut5 = list(d = 5, region = function(x) {
    rowSums((x - 0.5)^2) <= 0.25 & x[, 1] + 2 * x[, 2] - x[, 3] <= 1.2
  }),
  # Three boxes apart, of edges about 0.4, 0.3 and 0.15 (9.4%).
  boxes3 = list(d = 3, region = function(x) {
    in_box <- function(lo, hi) {
      x[, 1] >= lo[1] & x[, 1] <= hi[1] & x[, 2] >= lo[2] & x[, 2] <= hi[2] &
        x[, 3] >= lo[3] & x[, 3] <= hi[3]
    }
    in_box(c(0.05, 0.05, 0.05), c(0.45, 0.45, 0.45)) |
      in_box(c(0.6, 0.55, 0.1), c(0.9, 0.85, 0.4)) |
      in_box(c(0.65, 0.1, 0.7), c(0.8, 0.25, 0.85))
  }),
  # Candidates: 800 uniform random points in the bowl
  # x3 >= 0.1 + 2 ((x1 - 0.5)^2 + (x2 - 0.5)^2) (57%), scored on that region.
  bowl3 = list(d = 3, region = function(x) {
    x[, 3] >= 0.1 + 2 * ((x[, 1] - 0.5)^2 + (x[, 2] - 0.5)^2)
  }, candidates = local({
    set.seed(4242)
    x <- matrix(runif(3 * 8000), ncol = 3)
    x[x[, 3] >= 0.1 + 2 * ((x[, 1] - 0.5)^2 + (x[, 2] - 0.5)^2), ][1:800, ]
  }))
)

args <- benchmark_args(c(12L, 35L))
run_benchmark(blind_regions, args$sizes, args$seeds, vorka_region_design,
              suffix = paste0("-blind", args$suffix))
