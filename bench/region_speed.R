# Time of create_design(region =) at hundreds to a thousand runs, and of
# create_design(candidates =) from up to a million candidates, for one or more
# VORKA libraries in the same run: elapsed and CPU seconds of each build (a fresh
# Rscript child per build, as in bench/design_scale.R), their ratios to the first
# library's, and whether each library's design is the first one's bit for bit.
#
# From the repository root after `make install`:
#   Rscript bench/region_speed.R
# Options (environment variables):
#   VORKA_BENCH_VORKA_LIBS  the libraries, "label=path,label=path" (default
#                           "today=out/lib"); the first is the baseline
#   VORKA_BENCH_SIZES       e.g. "200x3,400x2" (default 200x3,200x2,200x4,400x3,
#                           400x2,400x4,1000x3); d picks the region: 2 the square
#                           without a disc, 3 a ball, 4 a simplex
#   VORKA_BENCH_CANDIDATES  candidate builds, n x d x candidates, e.g. "30x5x1e6"
#                           (default 30x5x1e4,30x5x1e5,30x5x1e6,200x3x2e5; "none"
#                           for none): uniform random points of the unit cube,
#                           read by the child before its clock starts
#   VORKA_BENCH_THREADS     `threads` of every build (default: create_design()'s
#                           own, the cores this process may use)
#   VORKA_BENCH_OUT         results directory (default bench/results)
# The table goes to region_speed-<date>.csv there.

source("bench/design_scale.R")

# The region of a build by its dimension, inside the builder (it goes to the
# child serialised, with no environment of this process).
region_builder <- function(lib, threads) {
  builder(function(n, d, seed) {
    region <- switch(as.character(d),
                     "2" = function(x) rowSums((x - 0.5)^2) >= 0.04,
                     "3" = function(x) rowSums((x - 0.5)^2) <= 0.2,
                     "4" = function(x) rowSums(x) <= 1)
    set.seed(seed)
    if (is.na(threads)) {
      VORKA::create_design(n, d, region = region, progress = FALSE)$unit
    } else {
      VORKA::create_design(n, d, region = region, threads = threads, progress = FALSE)$unit
    }
  }, lib = normalizePath(lib))
}

# A build from `count` uniform random candidates in d dimensions (drawn here, from
# seed 0; the child reads them with the builder, before the clock starts).
candidate_builder <- function(lib, threads, d, count) {
  set.seed(0)
  candidates <- matrix(stats::runif(count * d), ncol = d)
  builder(function(n, d, seed) {
    set.seed(seed)
    if (is.na(threads)) {
      VORKA::create_design(n, d, candidates = candidates, progress = FALSE)$unit
    } else {
      VORKA::create_design(n, d, candidates = candidates, threads = threads,
                           progress = FALSE)$unit
    }
  }, lib = normalizePath(lib))
}

region_speed <- function() {
  parts <- strsplit(env_list("VORKA_BENCH_VORKA_LIBS", "today=out/lib"), "=", fixed = TRUE)
  libs <- setNames(vapply(parts, `[`, "", 2), vapply(parts, `[`, "", 1))
  sizes <- parse_sizes(Sys.getenv("VORKA_BENCH_SIZES",
                                  "200x3,200x2,200x4,400x3,400x2,400x4,1000x3"))
  candidate_sizes <- env_list("VORKA_BENCH_CANDIDATES",
                              "30x5x1e4,30x5x1e5,30x5x1e6,200x3x2e5")
  candidate_sizes <- lapply(strsplit(setdiff(candidate_sizes, "none"), "x"),
                            function(s) setNames(as.numeric(s), c("n", "d", "candidates")))
  threads <- env_number("VORKA_BENCH_THREADS", NA)
  cases <- c(lapply(sizes, function(size) c(size, candidates = NA)), candidate_sizes)
  rows <- list()
  for (case in cases) {
    n <- as.integer(case[["n"]])
    d <- as.integer(case[["d"]])
    count <- case[["candidates"]]
    designs <- list()
    for (label in names(libs)) {
      b <- if (is.na(count)) region_builder(libs[[label]], threads)
           else candidate_builder(libs[[label]], threads, d, count)
      res <- run_build(b, n, d, n)
      designs[[label]] <- res$design
      rows[[length(rows) + 1]] <- data.frame(
        library = label, n = n, d = d, candidates = count, status = res$status,
        seconds = res$elapsed, cpu_seconds = res$cpu,
        same_design = identical(res$design, designs[[1]]))
      message(sprintf("%s (%d, %d%s): %s, %.1f s (%.1f s CPU)", label, n, d,
                      if (is.na(count)) "" else sprintf(", %g candidates", count),
                      res$status, res$elapsed, res$cpu))
    }
  }
  t <- do.call(rbind, rows)
  base <- t[t$library == names(libs)[1], ]
  at <- match(paste(t$n, t$d, t$candidates), paste(base$n, base$d, base$candidates))
  t$elapsed_ratio <- signif(t$seconds / base$seconds[at], 3)
  t$cpu_ratio <- signif(t$cpu_seconds / base$cpu_seconds[at], 3)
  t$seconds <- round(t$seconds, 2)
  t$cpu_seconds <- round(t$cpu_seconds, 2)
  out <- Sys.getenv("VORKA_BENCH_OUT", "bench/results")
  dir.create(out, showWarnings = FALSE, recursive = TRUE)
  file <- file.path(out, sprintf("region_speed-%s.csv", format(Sys.time(), "%Y%m%d-%H%M%S")))
  utils::write.csv(t, file, row.names = FALSE)
  message("Written to ", file)
  print(t, row.names = FALSE)
  invisible(t)
}

if (sys.nframe() == 0L) region_speed()
