# Emulator accuracy of designs built inside regions that are not boxes. For five
# regions of bench/regions.R (the square with a hole and the crescent in 2-D, the
# ball and the simplex in 3-D, the linear constraints in 5-D), two sizes each
# (n = 15 and 30 in 2-D and 3-D, 25 and 50 in 5-D) and seeds 1..40, every builder of
# bench/regions.R (VORKA's create_design(region =), by default and with criterion =
# "imse", MaxPro::MaxProAugment, snapped k-means centroids, farthest-point greedy
# and the first n Sobol points inside, the peers picking from the same 4096 Sobol
# points of the region) builds its design in the region. The design, in the unit cube, is mapped to a test function's input box
# (Branin and Franke in 2-D, Ishigami and Hartmann 3 in 3-D, Friedman in 5-D; all
# of bench/emulator_accuracy.R), the
# function is run on it, and the GP of bench/emulator_accuracy.R (hetGP::mleHomGP,
# Matern 5/2, one length-scale per input, standardised outputs) is fitted in the
# unit cube. The error is the RMSE on 4096 uniform random points inside the region
# (rejection sampling from a fixed seed of its own, so no builder has seen them)
# divided by the standard deviation of the function on them (nRMSE).
# Reported: per region, size and function, the median nRMSE over seeds of every
# builder, each VORKA build's median relative to the best peer's and to the first n
# Sobol points'; the geometric means of those ratios over all cases, the number of
# cases where it has the lowest median, the median build seconds, and where each
# builder's points lie (fill and root mean square distance on the test points, share
# of points near the region's edge). The builds do not
# depend on the function, so each design is built once and fitted for every function
# of its region.
# Run from the repository root after `make install` (the package is taken from
# out/lib; libraries in R_LIBS come first, e.g. R_LIBS=/tmp/lib for another copy):
#   Rscript bench/regions_emulator.R
# Environment: VORKA_REMU_SEEDS=k (seeds 1..k, default 40: 10 leave the ratios of
# single cases within about 10% of 1 unsettled), VORKA_REMU_WORKERS (parallel R
# processes, forked; default 12, or the cores if fewer),
# VORKA_REMU_REGIONS="ball,hole" (those regions only), VORKA_REMU_OUT=stem (default
# bench/results/regions_emulator: raw rows, one per region, size, function, seed and
# builder, to stem.csv, medians to stem-summary.csv, the report to stem.md), and
# VORKA_EMU_GP_BOUNDS="lower,upper" as in bench/emulator_accuracy.R (fixed
# length-scale bounds instead of hetGP's automatic ones).
# About 3.5 minutes with 12 workers on a 15-core machine (a minute with 10 seeds),
# the two VORKA builds most of it. The report's
# tables and figures are written by the script; the notes that read them, at the
# head of bench/results/regions_emulator.md, are written by hand after a run.

remu_lib <- file.path(getwd(), "out", "lib")
remu_given <- strsplit(Sys.getenv("R_LIBS"), .Platform$path.sep)[[1]]
remu_given <- remu_given[nzchar(remu_given)]
.libPaths(unique(c(remu_given, if (dir.exists(remu_lib)) remu_lib, .libPaths())))
suppressPackageStartupMessages(library(VORKA))
# The two benchmarks only define their pieces when sourced like this; they put
# out/lib first in the library path, which is undone after (VORKA is loaded).
remu_paths <- .libPaths()
regions_main <- FALSE
source(file.path("bench", "regions.R"))
source(file.path("bench", "emulator_accuracy.R"))
.libPaths(remu_paths)

# ---- The cases ---------------------------------------------------------------------
remu_cases <- list(
  hole = list(sizes = c(15L, 30L), functions = list(branin, franke)),
  crescent = list(sizes = c(15L, 30L), functions = list(branin, franke)),
  ball = list(sizes = c(15L, 30L), functions = list(ishigami, hartmann3)),
  simplex = list(sizes = c(15L, 30L), functions = list(ishigami, hartmann3)),
  linear5 = list(sizes = c(25L, 50L), functions = list(friedman))
)
remu_test_points <- 4096L
remu_test_seed <- 20261217L

# `count` uniform random points inside the region, by rejection, from R's stream
# set to a seed of the region's own (not the builders' seeds or Sobol points).
region_test_points <- function(region, d, count, seed) {
  set.seed(seed)
  inside <- matrix(numeric(), 0, d)
  while (nrow(inside) < count) {
    x <- matrix(runif(8192 * d), ncol = d)
    inside <- rbind(inside, x[region(x), , drop = FALSE])
  }
  inside[seq_len(count), , drop = FALSE]
}

# The root mean square distance from the test points to their nearest design point:
# the average counterpart of the fill distance (its largest).
nearest_rms <- function(x, test) {
  nearest <- rep(Inf, nrow(test))
  for (i in seq_len(nrow(x))) nearest <- pmin(nearest, distances_to(test, x[i, ]))
  sqrt(mean(nearest))
}

# The share of the design's points within `radius` of the region's edge (the cube's
# faces included), from `directions` random directions around each point: a point
# is near the edge when one of the points at that distance is outside.
near_edge_share <- function(x, region, radius = 0.05, directions = 256L) {
  set.seed(7)
  u <- matrix(rnorm(directions * ncol(x)), ncol = ncol(x))
  u <- radius * u / sqrt(rowSums(u^2))
  mean(vapply(seq_len(nrow(x)), function(i) {
    probe <- sweep(u, 2, x[i, ], "+")
    inside <- rowSums(probe < 0 | probe > 1) == 0
    !all(inside) || !all(region(probe))
  }, FALSE))
}

# Every builder's design for one region, size and seed, fitted for each function:
# one row per function and builder.
remu_job <- function(name, n, seed, tests) {
  case <- regions[[name]]
  pool <- region_pool(case, seed)
  builders <- c(lapply(peers, function(peer) function() peer(n, pool)),
                list(VORKA = function() vorka_region_design(n, case$d, case$region, NULL, seed),
                     "VORKA imse" = function() {
                       create_design(n, case$d, region = case$region, criterion = "imse",
                                     progress = FALSE)$design
                     }))
  rows <- list()
  for (method in names(builders)) {
    set.seed(seed)
    time <- system.time(x <- unname(as.matrix(builders[[method]]())))
    stopifnot(nrow(x) == n, ncol(x) == case$d)
    inside <- all(case$region(x))
    fill <- fill_distance(x, tests[[1]]$x)
    rms <- nearest_rms(x, tests[[1]]$x)
    edge <- near_edge_share(x, case$region)
    for (k in seq_along(remu_cases[[name]]$functions)) {
      fn <- remu_cases[[name]]$functions[[k]]
      rows[[length(rows) + 1]] <- data.frame(
        region = name, d = case$d, fn = fn$name, n = n, seed = seed, method = method,
        nrmse = emulator_nrmse(fn, x, tests[[k]]), fill = fill, rms_distance = rms,
        near_edge = edge, feasible = inside,
        seconds = time[["elapsed"]], cpu_seconds = time[["user.self"]] + time[["sys.self"]])
    }
  }
  do.call(rbind, rows)
}

remu_benchmark <- function(names, seeds, workers) {
  tests <- list()
  for (name in names) {
    case <- regions[[name]]
    x <- region_test_points(case$region, case$d, remu_test_points,
                            remu_test_seed + match(name, names(regions)))
    tests[[name]] <- lapply(remu_cases[[name]]$functions, function(fn) {
      list(x = x, y = fn$f(sweep(sweep(x, 2, fn$upper - fn$lower, "*"), 2, fn$lower, "+")))
    })
  }
  jobs <- do.call(rbind, lapply(names, function(name) {
    expand.grid(name = name, n = remu_cases[[name]]$sizes, seed = seeds,
                stringsAsFactors = FALSE)
  }))
  # The largest builds first, for an even load on the workers.
  jobs <- jobs[order(-jobs$n * vapply(jobs$name, function(r) regions[[r]]$d, 0)), ]
  out <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    remu_job(jobs$name[j], jobs$n[j], jobs$seed[j], tests[[jobs$name[j]]])
  }, mc.cores = workers, mc.preschedule = FALSE)
  failed <- vapply(out, inherits, FALSE, "try-error")
  if (any(failed)) stop("a job failed: ", out[[which(failed)[1]]])
  raw <- do.call(rbind, out)
  raw[order(match(raw$region, names), raw$n, raw$fn, raw$method, raw$seed), ]
}

# ---- Summaries -----------------------------------------------------------------------
peer_names <- names(peers)
sobol_name <- "first n Sobol points inside"
# VORKA's two region builds: the default (coverage) and criterion = "imse".
vorka_names <- c("VORKA", "VORKA imse")
all_names <- c(vorka_names, peer_names)

# Per region, function and size: each builder's median nRMSE (columns named by
# builder), the best peer (lowest median) and the ratios of VORKA's build `ours`
# to it and to Sobol, and on how many seeds it beat the best peer's design of the
# same seed.
remu_summary <- function(raw, ours = "VORKA") {
  keys <- unique(raw[c("region", "d", "fn", "n")])
  rows <- lapply(seq_len(nrow(keys)), function(k) {
    part <- merge(raw, keys[k, ])
    med <- tapply(part$nrmse, part$method, median, na.rm = TRUE)
    best <- peer_names[which.min(med[peer_names])]
    by_seed <- function(m) part$nrmse[part$method == m][order(part$seed[part$method == m])]
    data.frame(keys[k, ], as.list(med[all_names]), best_peer = best,
          best_peer_nrmse = med[[best]], vs_best_peer = med[[ours]] / med[[best]],
          vs_sobol = med[[ours]] / med[[sobol_name]],
          vorka_best = med[[ours]] < min(med[peer_names]),
          seeds_beating_best = sum(by_seed(ours) < by_seed(best), na.rm = TRUE),
          seeds = length(unique(part$seed)), failed_fits = sum(is.na(part$nrmse)),
          check.names = FALSE, row.names = NULL)
  })
  do.call(rbind, rows)
}

geo_mean <- function(x) exp(mean(log(x)))

# Bootstrap over seeds (the same seeds for every builder of a case, as they share
# the pool): the standard error of the geometric mean of `ours` / best peer, the
# best peer picked again in each resample.
bootstrap_se <- function(raw, ours = "VORKA", reps = 500L) {
  seeds <- sort(unique(raw$seed))
  set.seed(1)
  stats <- replicate(reps, {
    pick <- sample(seeds, replace = TRUE)
    copies <- do.call(rbind, lapply(seq_along(pick), function(i) {
      rows <- raw[raw$seed == pick[i], ]
      rows$seed <- i
      rows
    }))
    s <- remu_summary(copies, ours)
    c(geo_mean(s$vs_best_peer), geo_mean(s$vs_sobol))
  })
  apply(stats, 1, sd)
}

# The summary of one of VORKA's builds (`ours`): its geometric means against the
# best peer, Sobol and each peer, by size, and the cases it loses.
remu_summary_text <- function(summary, se, ours, pct) {
  peer_geo <- vapply(peer_names, function(p) geo_mean(summary[[p]] / summary[[sobol_name]]), 0)
  ours_geo <- vapply(peer_names, function(p) geo_mean(summary[[ours]] / summary[[p]]), 0)
  lines <- sprintf(paste("**%s.** Over the %d cases, the geometric mean of its median relative",
                         "to the best peer's is %.3f (bootstrap SE over seeds %.3f), and",
                         "relative to the first n Sobol points inside %.3f (SE %.3f). It has",
                         "the lowest median in %d of the %d cases. Against each peer on its own",
                         "(geometric mean over cases of its median / the peer's): %s. Each peer",
                         "relative to the first n Sobol points: %s."),
                   ours, nrow(summary), geo_mean(summary$vs_best_peer), se[1],
                   geo_mean(summary$vs_sobol), se[2], sum(summary$vorka_best), nrow(summary),
                   paste(sprintf("%s %.3f", peer_names, ours_geo), collapse = "; "),
                   paste(sprintf("%s %.3f", peer_names, peer_geo), collapse = "; "))
  for (n_small in c(TRUE, FALSE)) {
    sizes <- if (n_small) c(15L, 25L) else c(30L, 50L)
    part <- summary[summary$n %in% sizes, ]
    lines <- c(lines, "", sprintf(paste("At the %s size (n = %s): / best peer %.3f, / Sobol",
                                        "%.3f, best in %d of %d."),
                                  if (n_small) "smaller" else "larger",
                                  paste(sizes, collapse = " or "), geo_mean(part$vs_best_peer),
                                  geo_mean(part$vs_sobol), sum(part$vorka_best), nrow(part)))
  }
  losses <- summary[summary$vs_best_peer > 1, ]
  if (nrow(losses) > 0) {
    lines <- c(lines, "", paste0("Its median is above the best peer's in ", nrow(losses),
                                 " cases: ",
                                 paste(sprintf("%s %s n = %d (%s, behind %s)", losses$region,
                                               losses$fn, losses$n, pct(losses$vs_best_peer),
                                               losses$best_peer), collapse = "; "), "."))
  }
  lines
}

remu_report <- function(raw, summaries, ses, info) {
  pct <- function(r) sprintf("%+.0f%%", 100 * (r - 1))
  summary <- summaries[["VORKA"]]
  imse <- summaries[["VORKA imse"]]
  lines <- c("# Emulator accuracy of designs inside regions", "",
             info, "",
             paste("Median nRMSE over seeds (lower is better). VORKA: `create_design(region =)`,",
                   "the default build (for coverage); VORKA imse: the same with",
                   "`criterion = \"imse\"`. Ratios: their medians / the best peer's."),
             "", paste("| region | d | function | n | VORKA | VORKA imse | best peer |",
                       "best peer's | VORKA / best | imse / best | first n Sobol |",
                       "seeds imse beats best peer |"),
             "|---|---|---|---|---|---|---|---|---|---|---|---|")
  bold <- function(v, best) sprintf(if (best) "**%.4f**" else "%.4f", v)
  for (i in seq_len(nrow(summary))) {
    s <- summary[i, ]
    m <- imse[i, ]
    lines <- c(lines, sprintf("| %s | %d | %s | %d | %s | %s | %s | %.4f | %.3f | %.3f | %.4f | %d of %d |",
                              s$region, s$d, s$fn, s$n, bold(s$VORKA, s$vorka_best),
                              bold(m[["VORKA imse"]], m$vorka_best),
                              s$best_peer, s$best_peer_nrmse, s$vs_best_peer, m$vs_best_peer,
                              s[[sobol_name]], m$seeds_beating_best, m$seeds))
  }
  lines <- c(lines, "", "Every builder's median nRMSE:", "",
             paste("| region | function | n |", paste(all_names, collapse = " | "), "|"),
             paste0("|---|---|---|", strrep("---|", length(all_names))))
  for (i in seq_len(nrow(summary))) {
    s <- summary[i, ]
    lines <- c(lines, sprintf("| %s | %s | %d | %s |", s$region, s$fn, s$n,
                              paste(sprintf("%.4f", unlist(s[all_names])), collapse = " | ")))
  }
  lines <- c(lines, "", "## Summary")
  for (ours in vorka_names) {
    lines <- c(lines, "", remu_summary_text(summaries[[ours]], ses[[ours]], ours, pct))
  }
  infeasible <- aggregate(feasible ~ method, unique(raw[c("region", "n", "seed", "method", "feasible")]),
                          function(f) sum(!f))
  lines <- c(lines, "", sprintf("Designs with a point outside the region: %s. GP fits that failed: %d.",
                                paste(sprintf("%s %d", infeasible$method, infeasible$feasible),
                                      collapse = ", "), sum(is.na(raw$nrmse))))
  designs <- unique(raw[c("region", "n", "seed", "method", "fill", "rms_distance", "near_edge")])
  fills <- aggregate(cbind(fill, rms_distance, near_edge) ~ region + n + method, designs, median)
  lines <- c(lines, "", "## Where the points are", "",
             paste("Medians over seeds, in the unit cube: the fill distance on the test points",
                   "(the largest distance from a test point to its nearest design point) /",
                   "the root mean square of those distances / the share of the design's",
                   "points within 0.05 of the region's edge (the cube's faces included)."), "",
             paste("| region | n |", paste(all_names, collapse = " | "), "|"),
             paste0("|---|---|", strrep("---|", length(all_names))))
  for (key in split(fills, list(fills$region, fills$n), drop = TRUE)) {
    cells <- vapply(all_names, function(m) {
      r <- key[key$method == m, ]
      sprintf("%.4f / %.4f / %.2f", r$fill, r$rms_distance, r$near_edge)
    }, "")
    lines <- c(lines, sprintf("| %s | %d | %s |", key$region[1], key$n[1],
                              paste(cells, collapse = " | ")))
  }
  builds <- unique(raw[c("region", "d", "n", "seed", "method", "seconds", "cpu_seconds")])
  secs <- aggregate(cbind(seconds, cpu_seconds) ~ region + d + n + method, builds, median)
  lines <- c(lines, "", "## Build time", "",
             "Median seconds per build, elapsed (CPU), with the other workers running beside it.", "",
             paste("| region | n |", paste(all_names, collapse = " | "), "|"),
             paste0("|---|---|", strrep("---|", length(all_names))))
  for (key in split(secs, list(secs$region, secs$n), drop = TRUE)) {
    cells <- vapply(all_names, function(m) {
      r <- key[key$method == m, ]
      sprintf("%.2f (%.2f)", r$seconds, r$cpu_seconds)
    }, "")
    lines <- c(lines, sprintf("| %s | %d | %s |", key$region[1], key$n[1],
                              paste(cells, collapse = " | ")))
  }
  lines
}

remu_main <- function() {
  seeds <- seq_len(as.integer(Sys.getenv("VORKA_REMU_SEEDS", "40")))
  workers <- as.integer(Sys.getenv("VORKA_REMU_WORKERS",
                                    min(12L, parallel::detectCores(), na.rm = TRUE)))
  out <- Sys.getenv("VORKA_REMU_OUT", file.path("bench", "results", "regions_emulator"))
  chosen <- Sys.getenv("VORKA_REMU_REGIONS")
  names <- if (nzchar(chosen)) trimws(strsplit(chosen, ",")[[1]]) else names(remu_cases)
  stopifnot(all(names %in% names(remu_cases)))
  bounds <- Sys.getenv("VORKA_EMU_GP_BOUNDS", "hetGP's automatic")
  commit <- tryCatch(system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE,
                              stderr = FALSE), error = function(e) "", warning = function(w) "")
  info <- sprintf(paste("R %s, BLAS %s, VORKA %s (from %s; repository at %s), hetGP %s,",
                        "MaxPro %s; seeds 1..%d;",
                        "%d workers; GP length-scale bounds %s; %d test points inside each",
                        "region; %s."),
                  getRversion(), basename(extSoftVersion()[["BLAS"]]), packageVersion("VORKA"),
                  dirname(find.package("VORKA")), if (length(commit)) commit[1] else "?",
                  packageVersion("hetGP"),
                  packageVersion("MaxPro"), length(seeds), workers, bounds, remu_test_points,
                  format(Sys.Date()))
  cat(info, "\nTest functions against known values:\n")
  check_test_functions(list(branin, franke, ishigami, hartmann3, friedman))
  started <- proc.time()[["elapsed"]]
  raw <- remu_benchmark(names, seeds, workers)
  summaries <- lapply(setNames(vorka_names, vorka_names), remu_summary, raw = raw)
  ses <- lapply(setNames(vorka_names, vorka_names), bootstrap_se, raw = raw)
  elapsed <- proc.time()[["elapsed"]] - started
  info <- paste0(info, sprintf(" %.0f s elapsed.", elapsed))
  dir.create(dirname(out), recursive = TRUE, showWarnings = FALSE)
  utils::write.csv(raw, paste0(out, ".csv"), row.names = FALSE)
  utils::write.csv(summaries[["VORKA"]], paste0(out, "-summary.csv"), row.names = FALSE)
  report <- remu_report(raw, summaries, ses, info)
  writeLines(report, paste0(out, ".md"))
  writeLines(report)
  cat(sprintf("\n%.0f s elapsed\n", elapsed))
}

if (sys.nframe() == 0L) remu_main()
