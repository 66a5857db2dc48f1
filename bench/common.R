# Shared pieces of the benchmarks: loading the package from out/lib (built by
# `make install`), the BLAS in use, timing medians, the BLAS/LAPACK floor of a
# dense evaluation, and the peak resident memory of a computation measured in a
# fresh R process (so that native allocations count too).
lib <- file.path(getwd(), "out", "lib")
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(VORKA))

# "OpenBLAS" or "reference", from the BLAS library R has loaded.
blas_name <- function() {
  loaded <- paste(extSoftVersion()[["BLAS"]], La_library())
  maps <- tryCatch(readLines("/proc/self/maps"), error = function(e) character())
  if (grepl("openblas", loaded, ignore.case = TRUE) ||
      any(grepl("openblas", maps, ignore.case = TRUE))) "OpenBLAS" else "reference"
}
cat(sprintf("BLAS: %s (%s), OPENBLAS_NUM_THREADS=%s\n", blas_name(),
            extSoftVersion()[["BLAS"]], Sys.getenv("OPENBLAS_NUM_THREADS", "unset")))

# floor_seconds(R, K, reps): mean seconds of LAPACK dpotrf(R) plus one in-place
# BLAS dtrsm of its factor against K, timed around those two calls only.
Rcpp::sourceCpp("bench/floor.cpp")

# Median elapsed seconds of `reps` evaluations of `expr`.
median_time <- function(expr, reps = 3) {
  expr <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(reps), function(i) system.time(eval(expr, env))[["elapsed"]], 0))
}

# The product kernel of the rows of A with the rows of B (alpha = 1), in plain R.
plain_kernel <- function(A, B, beta) {
  K <- matrix(1, nrow(A), nrow(B))
  for (k in seq_len(ncol(A))) K <- K / (1 + outer(A[, k], B[, k], "-")^2 / beta)
  K
}

# The floor's inputs for a design against qmc: the correlation matrix and the
# column-scaled cross kernel (the values do not matter for its time).
floor_inputs <- function(design, qmc, beta, nugget) {
  R <- plain_kernel(design, design, beta)
  diag(R) <- 1 + nugget
  K <- plain_kernel(design, qmc, beta)
  list(R = R, K = sweep(K, 2, apply(K, 2, max), "/"))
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
