# Designs in regions that are not boxes: VORKA against the builders a user would
# reach for, each picking its points from the same candidate points, scored on
# evaluation points inside the region that no builder sees. Run from the
# repository root after `make install`:
#   Rscript bench/regions.R [seeds] [method.R] [sizes=15,40]
# `seeds` (default 5) seeds per case; `method.R`, when given, is sourced and must
# define `vorka_region_design(n, d, region, candidates, seed)`, which replaces
# VORKA's default method here (create_design(region =, candidates =)); `sizes`
# replaces the design sizes (n = 15 and 40).
# Raw results go to bench/results/regions.csv, medians to
# bench/results/regions-summary.csv, and a figure of a two-dimensional region
# design to bench/results/regions-design.png (with `method.R`, the file names
# carry its name: regions-method.csv, ...). Sourced with `regions_main <- FALSE`
# set beforehand, it only defines the regions, peers and measures.
lib <- file.path(getwd(), "out", "lib")
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(VORKA))
if (!requireNamespace("MaxPro", quietly = TRUE)) system2("tools/install-deps.sh", "MaxPro")

# ---- The regions, in the unit cube's coordinates -------------------------------
# Each is a function of a matrix of points that returns TRUE inside, as
# qmc_points(region =) takes it; the band is a set of candidate points instead.

# Mixture proportions of three components that sum to at most 1 (a fourth, the
# rest, makes them sum to exactly 1): 1/6 of the cube.
simplex_region <- function(x) rowSums(x) <= 1
# The ball inscribed in the cube: 52% of it.
ball_region <- function(x) rowSums((x - 0.5)^2) <= 0.25
# The square with a disc cut out of its middle: 72% of it.
hole_region <- function(x) rowSums((x - 0.5)^2) >= 0.09
# A crescent: a disc minus a smaller disc shifted to the right, 29% of the square,
# with two thin horns.
crescent_region <- function(x) {
  rowSums((x - 0.5)^2) <= 0.45^2 & (x[, 1] - 0.7)^2 + (x[, 2] - 0.5)^2 >= 0.36^2
}
# Four linear constraints in five dimensions, together keeping 31% of the cube.
linear_constraints <- rbind(c(1, 1, 1, 0, 0), c(0, 0, 0, 1, -1), c(2, 0, -1, 0, 1),
                            c(0, -1, 0, -1, 0))
linear_bounds <- c(1.8, 0.4, 1.3, -0.5)
linear_region <- function(x) {
  apply(x %*% t(linear_constraints) <= rep(linear_bounds, each = nrow(x)), 1, all)
}
# The band: the upper half of an annulus of radius 0.41 to 0.49 around (0.5, 0.2),
# 11% of the square. Its builders see only 2000 uniform random points of it, as a
# user would have a list of allowed settings; it is scored on qmc points of it.
band_region <- function(x) {
  r2 <- (x[, 1] - 0.5)^2 + (x[, 2] - 0.2)^2
  r2 >= 0.41^2 & r2 <= 0.49^2 & x[, 2] >= 0.2
}
band_candidates <- function() {
  set.seed(20)
  x <- matrix(runif(40000), ncol = 2)
  x[band_region(x), ][1:2000, ]
}

regions <- list(
  simplex = list(d = 3, region = simplex_region),
  ball = list(d = 3, region = ball_region),
  hole = list(d = 2, region = hole_region),
  crescent = list(d = 2, region = crescent_region),
  linear5 = list(d = 5, region = linear_region),
  band = list(d = 2, region = band_region, candidates = band_candidates())
)
sizes <- c(15L, 40L)
# Candidate points of a region for the peers (and VORKA's default method), and
# the evaluation points, from another shift of the sequence.
pool_size <- 4096L
eval_size <- 2^14
eval_seed <- 99991L

region_pool <- function(case, seed) {
  if (!is.null(case$candidates)) return(case$candidates)
  qmc_points(pool_size, case$d, randomize = TRUE, seed = seed, region = case$region)
}

# ---- The builders: each picks n rows of `pool` ------------------------------------

# The pool's point nearest to its mean, where greedy growth starts.
central_row <- function(pool) which.min(colSums((t(pool) - colMeans(pool))^2))

# Squared distances from every row of `pool` to the point x.
distances_to <- function(pool, x) colSums((t(pool) - x)^2)

peers <- list(
  "MaxPro::MaxProAugment" = function(n, pool) {
    first <- pool[sample.int(nrow(pool), 1), , drop = FALSE]
    MaxPro::MaxProAugment(first, pool, n - 1)$Design
  },
  "k-means centroids, snapped" = function(n, pool) {
    centres <- stats::kmeans(pool, n, nstart = 5, iter.max = 100)$centers
    taken <- integer()
    for (k in seq_len(n)) {
      dist2 <- distances_to(pool, centres[k, ])
      dist2[taken] <- Inf
      taken <- c(taken, which.min(dist2))
    }
    pool[taken, , drop = FALSE]
  },
  "farthest-point greedy" = function(n, pool) {
    taken <- sample.int(nrow(pool), 1)
    nearest <- distances_to(pool, pool[taken, ])
    for (k in seq_len(n - 1)) {
      taken <- c(taken, which.max(nearest))
      nearest <- pmin(nearest, distances_to(pool, pool[taken[k + 1], ]))
    }
    pool[taken, , drop = FALSE]
  },
  "first n Sobol points inside" = function(n, pool) pool[seq_len(n), , drop = FALSE]
)

# VORKA's method: create_design() in the region or from the candidates. It draws
# its own points of the region (from R's stream, set to `seed` before the call).
vorka_region_design <- function(n, d, region, candidates, seed) {
  create_design(n, d, region = region, candidates = candidates, progress = FALSE)$design
}

# The first results' method: greedy augmentation over the region's qmc points (or
# the candidates) from their central point, with the kernel scale of q_score().
greedy_region_design <- function(n, d, region, candidates, seed) {
  pool <- if (is.null(candidates)) {
    qmc_points(pool_size, d, randomize = TRUE, seed = seed, region = region)
  } else {
    candidates
  }
  first <- pool[central_row(pool), , drop = FALSE]
  augment_design(first, pool, n - 1)$design
}

# ---- Measures on the evaluation points --------------------------------------------

fill_distance <- function(x, eval) {
  nearest <- rep(Inf, nrow(eval))
  for (i in seq_len(nrow(x))) nearest <- pmin(nearest, distances_to(eval, x[i, ]))
  sqrt(max(nearest))
}

# Every design point inside the region, or one of the candidates.
feasible <- function(x, case) {
  if (is.null(case$candidates)) return(all(case$region(x)))
  all(!is.na(match(do.call(paste, as.data.frame(x)),
                    do.call(paste, as.data.frame(case$candidates)))))
}

measures <- function(x, eval, case) {
  c(log_Q = q_score(x, eval, nugget = 1e-8)$log_Q,
    fill = fill_distance(x, eval), maximin = min(dist(x)),
    feasible = as.numeric(feasible(x, case)))
}

higher_better <- c(log_Q = TRUE, fill = FALSE, maximin = TRUE)

run_case <- function(name, case, n, seeds, vorka) {
  eval <- qmc_points(eval_size, case$d, randomize = TRUE, seed = eval_seed,
                     region = case$region)
  rows <- list()
  for (seed in seeds) {
    pool <- region_pool(case, seed)
    builders <- c(lapply(peers, function(peer) function() peer(n, pool)),
                  list(VORKA = function() {
                    vorka(n, case$d, if (is.null(case$candidates)) case$region,
                          case$candidates, seed)
                  }))
    for (method in names(builders)) {
      set.seed(seed)
      time <- system.time(x <- builders[[method]]())
      # CPU seconds too: on a loaded machine the elapsed time overstates the work.
      rows[[length(rows) + 1]] <- data.frame(
        region = name, d = case$d, n = n, method = method, seed = seed,
        t(measures(x, eval, case)), seconds = time[["elapsed"]],
        cpu_seconds = time[["user.self"]] + time[["sys.self"]])
    }
  }
  do.call(rbind, rows)
}

# Medians over seeds, with the best peer per measure as a row of its own.
summarise <- function(raw) {
  keys <- unique(raw[c("region", "d", "n")])
  out <- list()
  for (k in seq_len(nrow(keys))) {
    part <- merge(raw, keys[k, ])
    med <- aggregate(cbind(log_Q, fill, maximin, seconds, cpu_seconds) ~ method, part,
                     median)
    infeasible <- aggregate(feasible ~ method, part, function(f) sum(f == 0))
    med <- merge(med, setNames(infeasible, c("method", "infeasible")))
    is_peer <- med$method != "VORKA"
    best <- data.frame(method = "best peer", infeasible = NA, seconds = NA, cpu_seconds = NA,
                       log_Q = max(med$log_Q[is_peer]), fill = min(med$fill[is_peer]),
                       maximin = max(med$maximin[is_peer]))
    med <- rbind(med, best[names(med)])
    out[[k]] <- cbind(keys[k, ], med, row.names = NULL)
  }
  do.call(rbind, out)
}

print_table <- function(summary) {
  cat("| region (d) | n | method | log Q | fill | maximin | infeasible | s |\n")
  cat("|---|---|---|---|---|---|---|---|\n")
  for (i in seq_len(nrow(summary))) {
    r <- summary[i, ]
    cat(sprintf("| %s (%d) | %d | %s | %.3f | %.4f | %.4f | %s | %s |\n", r$region, r$d,
                r$n, r$method, r$log_Q, r$fill, r$maximin,
                if (is.na(r$infeasible)) "" else r$infeasible,
                if (is.na(r$seconds)) "" else sprintf("%.2f", r$seconds)))
  }
}

# The markdown table of the results: per region and size, VORKA's medians beside
# the best peer's, and whether each goal holds (log Q at least the best peer's,
# fill at most the best peer's, maximin at least 0.9 of the best peer's, every
# point feasible, at most 10 s).
goal_table <- function(summary) {
  lines <- c("| region (d) | n | log Q: VORKA / best peer | fill: VORKA / best peer | maximin: VORKA / best peer | infeasible | s (CPU s) | goals |",
             "|---|---|---|---|---|---|---|---|")
  keys <- unique(summary[c("region", "d", "n")])
  for (k in seq_len(nrow(keys))) {
    part <- merge(summary, keys[k, ])
    v <- part[part$method == "VORKA", ]
    b <- part[part$method == "best peer", ]
    missed <- c("log Q"[v$log_Q < b$log_Q], "fill"[v$fill > b$fill],
                "maximin"[v$maximin < 0.9 * b$maximin], "feasibility"[v$infeasible > 0],
                "time"[v$seconds > 10])
    cpu <- if (is.null(v$cpu_seconds)) "" else sprintf(" (%.1f)", v$cpu_seconds)
    lines <- c(lines, sprintf("| %s (%d) | %d | %.3f / %.3f | %.4f / %.4f | %.4f / %.4f | %d | %.1f%s | %s |",
                              keys$region[k], keys$d[k], keys$n[k], v$log_Q, b$log_Q, v$fill,
                              b$fill, v$maximin, b$maximin, v$infeasible, v$seconds, cpu,
                              if (length(missed)) paste("misses", paste(missed, collapse = ", "))
                              else "all met"))
  }
  lines
}

# The crescent at n = 15: VORKA's design beside farthest-point greedy's, over the
# coverage k(u)' R^-1 k(u) inside the region (outside in white).
region_figure <- function(vorka, file, seed = 1, n = 15) {
  case <- regions$crescent
  pool <- region_pool(case, seed)
  set.seed(seed)
  designs <- list(VORKA = vorka(n, 2, case$region, NULL, seed),
                  "farthest-point greedy" = peers[["farthest-point greedy"]](n, pool))
  side <- seq(0.5, 249.5) / 250
  grid <- as.matrix(expand.grid(side, side))
  inside <- case$region(grid)
  eval <- qmc_points(eval_size, 2, randomize = TRUE, seed = eval_seed, region = case$region)
  png(file, width = 960, height = 500, res = 110)
  par(mfrow = c(1, 2), mar = c(3, 3, 3, 1), mgp = c(2, 0.7, 0))
  for (name in names(designs)) {
    x <- designs[[name]]
    values <- rep(NA_real_, nrow(grid))
    values[inside] <- exp(q_score(x, grid[inside, ])$log_values)
    m <- measures(x, eval, case)
    image(side, side, matrix(values, length(side)), zlim = c(0, 1), asp = 1,
          col = gray.colors(64, start = 0.35, end = 1), xlab = "x1", ylab = "x2",
          main = sprintf("%s, n = %d\nlog Q = %.2f, fill = %.3f, maximin = %.3f", name, n,
                         m[["log_Q"]], m[["fill"]], m[["maximin"]]), cex.main = 0.9)
    points(x, pch = 19, col = "navy")
  }
  invisible(dev.off())
}

# Every case of `regions` at every size in `sizes`, over `seeds`: raw results,
# medians and the goal table to bench/results/<name><suffix>*.
run_benchmark <- function(regions, sizes, seeds, vorka, name = "regions", suffix = "") {
  raw <- list()
  for (region in names(regions)) {
    for (n in sizes) {
      raw[[length(raw) + 1]] <- run_case(region, regions[[region]], n, seeds, vorka)
      cat(".")
    }
  }
  cat("\n")
  raw <- do.call(rbind, raw)
  summary <- summarise(raw)
  results <- file.path("bench", "results")
  dir.create(results, showWarnings = FALSE)
  utils::write.csv(raw, file.path(results, paste0(name, suffix, ".csv")), row.names = FALSE)
  utils::write.csv(summary, file.path(results, paste0(name, suffix, "-summary.csv")),
                   row.names = FALSE)
  print_table(summary)
  writeLines(goal_table(summary), file.path(results, paste0(name, suffix, "-goals.md")))
  invisible(summary)
}

# The command line: [seeds] [method.R] [sizes=10,25]. Other sizes than the
# benchmark's own (`default_sizes`) go into the file names: regions-n10-25.csv.
benchmark_args <- function(default_sizes) {
  args <- commandArgs(trailingOnly = TRUE)
  sized <- grepl("^sizes=", args)
  sizes <- if (any(sized)) {
    as.integer(strsplit(sub("^sizes=", "", args[sized][1]), ",")[[1]])
  } else {
    default_sizes
  }
  args <- args[!sized]
  out <- list(seeds = seq_len(if (length(args) >= 1) as.integer(args[1]) else 5L),
              method_name = "create_design(region =, candidates =)", suffix = "",
              sizes = sizes)
  if (length(args) >= 2) {
    source(args[2], local = globalenv())
    out$method_name <- args[2]
    out$suffix <- paste0("-", tools::file_path_sans_ext(basename(args[2])))
  }
  if (!identical(sizes, default_sizes)) {
    out$suffix <- paste0(out$suffix, "-n", paste(sizes, collapse = "-"))
  }
  cat(sprintf("R %s, BLAS %s; VORKA method: %s; %d seeds; n = %s\n", getRversion(),
              extSoftVersion()[["BLAS"]], out$method_name, length(out$seeds),
              paste(sizes, collapse = ", ")))
  out
}

if (!exists("regions_main") || isTRUE(regions_main)) {
  args <- benchmark_args(sizes)
  run_benchmark(regions, args$sizes, args$seeds, vorka_region_design, suffix = args$suffix)
  if (identical(args$sizes, sizes)) {
    figure <- file.path("bench", "results", paste0("regions", args$suffix, "-design.png"))
    region_figure(vorka_region_design, figure)
    cat("Figure:", figure, "\n")
  }
}
