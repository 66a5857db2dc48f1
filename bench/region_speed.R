# Time of create_design(region =) at hundreds to a thousand runs, for one or more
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

region_speed <- function() {
  parts <- strsplit(env_list("VORKA_BENCH_VORKA_LIBS", "today=out/lib"), "=", fixed = TRUE)
  libs <- setNames(vapply(parts, `[`, "", 2), vapply(parts, `[`, "", 1))
  sizes <- parse_sizes(Sys.getenv("VORKA_BENCH_SIZES",
                                  "200x3,200x2,200x4,400x3,400x2,400x4,1000x3"))
  threads <- env_number("VORKA_BENCH_THREADS", NA)
  rows <- list()
  for (size in sizes) {
    designs <- list()
    for (label in names(libs)) {
      res <- run_build(region_builder(libs[[label]], threads), size[["n"]], size[["d"]],
                       size[["n"]])
      designs[[label]] <- res$design
      rows[[length(rows) + 1]] <- data.frame(
        library = label, n = size[["n"]], d = size[["d"]], status = res$status,
        seconds = res$elapsed, cpu_seconds = res$cpu,
        same_design = identical(res$design, designs[[1]]))
      message(sprintf("%s (%d, %d): %s, %.1f s (%.1f s CPU)", label, size[["n"]],
                      size[["d"]], res$status, res$elapsed, res$cpu))
    }
  }
  t <- do.call(rbind, rows)
  base <- t[t$library == names(libs)[1], ]
  at <- match(paste(t$n, t$d), paste(base$n, base$d))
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
