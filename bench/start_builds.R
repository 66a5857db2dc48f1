# Builds around runs already made: create_design(start =) against the greedy
# augmentation of the same runs (augment_design() on 4096 shifted Sobol points).
# Part 1, coverage: seven cases of given runs in two to four inputs (runs in one
# quarter or octant of the cube, random runs, a 10-run design extended, runs in
# one half of one input), 4 seeds each; log Q at the build's scale, fill distance
# and the smallest distance on 16384 shifted Sobol points no builder sees, and the
# smallest 1-D spacing of the new rows. Part 2, emulators: a design of 20 runs
# extended to 40 in five inputs (Friedman) and of 30 to 60 in eight (borehole),
# and 10 runs in one corner grown to those sizes; hetGP::mleHomGP (Matern 5/2) on
# each design, the error (RMSE over 5000 uniform test points divided by their
# standard deviation) for the default build, the coverage build and the greedy
# augmentation, VORKA_START_SEEDS seeds (default 12). Results in
# bench/results/start_builds-geometry.csv and start_builds-emulator.csv.
# Run from the repository root after `make install`: Rscript bench/start_builds.R
# (about 6 minutes on 2 cores).

lib <- file.path(getwd(), "out", "lib")
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
needs <- c("hetGP", "lhs")
missing <- needs[!vapply(needs, requireNamespace, FALSE, quietly = TRUE)]
if (length(missing) > 0) system2("tools/install-deps.sh", missing)
suppressPackageStartupMessages(library(VORKA))

seeds <- seq_len(as.integer(Sys.getenv("VORKA_START_SEEDS", "12")))
fill_distance <- function(u, points) {
  max(sqrt(apply(points, 1, function(p) min(colSums((t(u) - p)^2)))))
}
new_spacing <- function(u, n_start) {
  min(apply(u[-seq_len(n_start), , drop = FALSE], 2, function(v) min(diff(sort(v)))))
}

cases <- list(
  quarter = function() { set.seed(4); list(runs = matrix(runif(12, 0, 0.5), 6), n = 12) },
  quarter_b = function() { set.seed(7); list(runs = matrix(runif(12, 0, 0.5), 6), n = 12) },
  octant = function() { set.seed(5); list(runs = matrix(runif(30, 0, 0.5), 10), n = 20) },
  random = function() { set.seed(6); list(runs = matrix(runif(20), 10), n = 20) },
  random_4d = function() { set.seed(8); list(runs = matrix(runif(60), 15), n = 30) },
  extended = function() {
    set.seed(9)
    list(runs = create_design(10, 3, progress = FALSE)$unit, n = 20)
  },
  half = function() {
    set.seed(10)
    r <- matrix(runif(16), 8)
    r[, 1] <- r[, 1] / 2
    list(runs = r, n = 16)
  })
geometry <- NULL
for (name in names(cases)) {
  case <- cases[[name]]()
  d <- ncol(case$runs)
  held_out <- qmc_points(16384, d, randomize = TRUE, seed = 5)
  beta <- (case$n^(-1 / d) / 2)^2
  measure <- function(u, method, seed) {
    data.frame(case = name, d = d, n = case$n, method = method, seed = seed,
               log_Q = q_score(u, held_out, beta = beta)$log_Q,
               fill = fill_distance(u, held_out), maximin = min(dist(u)),
               spacing = new_spacing(u, nrow(case$runs)))
  }
  for (seed in 1:4) {
    set.seed(seed)
    x <- create_design(case$n, d, start = case$runs, criterion = "coverage",
                       progress = FALSE)
    geometry <- rbind(geometry, measure(x$unit, "create_design", seed))
  }
  greedy <- augment_design(case$runs, qmc_points(4096, d, randomize = TRUE, seed = 1),
                           case$n - nrow(case$runs))$design
  geometry <- rbind(geometry, measure(greedy, "augment_design", NA))
}
dir.create("bench/results", showWarnings = FALSE)
write.csv(geometry, "bench/results/start_builds-geometry.csv", row.names = FALSE)
cat("Coverage around given runs (medians over seeds; held-out points):\n")
print(aggregate(cbind(log_Q, fill, maximin, spacing) ~ case + method, geometry, median),
      digits = 4)

friedman <- function(x) {
  10 * sin(pi * x[, 1] * x[, 2]) + 20 * (x[, 3] - 0.5)^2 + 10 * x[, 4] + 5 * x[, 5]
}
borehole <- function(u) {
  lo <- c(0.05, 100, 63070, 990, 63.1, 700, 1120, 9855)
  hi <- c(0.15, 50000, 115600, 1110, 116, 820, 1680, 12045)
  x <- sweep(sweep(u, 2, hi - lo, "*"), 2, lo, "+")
  2 * pi * x[, 3] * (x[, 4] - x[, 6]) /
    (log(x[, 2] / x[, 1]) * (1 + 2 * x[, 7] * x[, 3] / (log(x[, 2] / x[, 1]) * x[, 1]^2 *
                                                       x[, 8]) + x[, 3] / x[, 5]))
}
set.seed(100)
tests <- list(`5` = matrix(runif(5000 * 5), ncol = 5), `8` = matrix(runif(5000 * 8), ncol = 8))
error_of <- function(x, f, test) {
  fit <- hetGP::mleHomGP(x, f(x), covtype = "Matern5_2")
  sqrt(mean((predict(fit, test)$mean - f(test))^2)) / stats::sd(f(test))
}
emulator <- NULL
for (scenario in c("extended_5", "corner_5", "extended_8", "corner_8")) {
  d <- if (grepl("5", scenario)) 5 else 8
  f <- if (d == 5) friedman else borehole
  test <- tests[[as.character(d)]]
  n <- if (d == 5) 40 else 60
  for (seed in seeds) {
    set.seed(1000 + seed)
    runs <- if (grepl("corner", scenario)) {
      matrix(runif(10 * d, 0, 0.5), ncol = d)
    } else {
      create_design(n / 2, d, progress = FALSE)$unit
    }
    designs <- list(
      default = { set.seed(seed); create_design(n, d, start = runs, progress = FALSE)$unit },
      coverage = {
        set.seed(seed)
        create_design(n, d, start = runs, criterion = "coverage", progress = FALSE)$unit
      },
      augment_design = augment_design(runs, qmc_points(4096, d, randomize = TRUE, seed = seed),
                                      n - nrow(runs))$design)
    for (method in names(designs)) {
      emulator <- rbind(emulator, data.frame(scenario = scenario, seed = seed, method = method,
                                             nrmse = error_of(designs[[method]], f, test)))
    }
  }
}
write.csv(emulator, "bench/results/start_builds-emulator.csv", row.names = FALSE)
cat("\nEmulator error around given runs (median nRMSE over seeds):\n")
print(round(tapply(emulator$nrmse, list(emulator$scenario, emulator$method), median), 4))
