# Shared pieces of the benchmarks: loading the package from out/lib (built by
# `make install`), timing medians, and the peak resident memory of a computation
# measured in a fresh R process (so that native allocations count too).
lib <- file.path(getwd(), "out", "lib")
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(VORKA))

# Median elapsed seconds of `reps` evaluations of `expr`.
median_time <- function(expr, reps = 3) {
  expr <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(reps), function(i) system.time(eval(expr, env))[["elapsed"]], 0))
}

# Peak resident memory (MiB) that `code` adds on top of `setup`, both R source
# text, run in a fresh Rscript: VmHWM after the code minus VmRSS after the setup
# (the peak is reset after the setup where Linux allows it).
peak_memory_mib <- function(setup, code) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
    "suppressPackageStartupMessages(library(VORKA))",
    "status <- function(key) { s <- readLines('/proc/self/status');",
    "  as.numeric(gsub('[^0-9]', '', grep(paste0('^', key), s, value = TRUE))) / 1024 }",
    setup, "invisible(gc())",
    # Reset the peak to the current size, so that the setup's own peak is not counted.
    "try(writeLines('5', '/proc/self/clear_refs'), silent = TRUE)",
    "base <- status('VmRSS')", code,
    "cat(status('VmHWM') - base)"), script)
  as.numeric(system2("Rscript", script, stdout = TRUE))
}
