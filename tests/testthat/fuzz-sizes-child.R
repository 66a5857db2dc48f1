# Child process of the guarded size test: runs the calls saved by the parent, one
# after the other, under the address-space limit the parent set with ulimit.
# Usage: Rscript fuzz-sizes-child.R CASES.rds PROGRESS.txt
# Writes "start I" before call I and "done I OK" or "done I <problem>" after it,
# flushing each line, so that the parent can tell which call a dead child was in.
args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
here <- dirname(normalizePath(script))
for (helper in c("helper-vorka.R", "helper-fuzz-values.R", "helper-fuzz.R")) {
  sys.source(file.path(here, helper), envir = globalenv())
}
library(VORKA)
cases <- readRDS(args[1])
# The first call would otherwise create R's random-number state, which the
# check reads as the call changing it.
set.seed(1)
progress <- file(args[2], open = "w")
rows <- setNames(fuzz_routines, vapply(fuzz_routines, `[[`, "", "name"))
for (i in seq_along(cases)) {
  writeLines(sprintf("start %d", i), progress)
  flush(progress)
  started <- proc.time()[["elapsed"]]
  # A bad_alloc under the limit means the call asked for gigabytes for inputs of
  # a few rows: the size was used before it was checked.
  problem <- fuzz_check_call(rows[[cases[[i]]$name]], cases[[i]]$args,
                             allowed = setdiff(vorka_error_types, "std::bad_alloc"))
  elapsed <- proc.time()[["elapsed"]] - started
  if (is.null(problem) && elapsed > 10) problem <- sprintf("took %.0f s", elapsed)
  writeLines(sprintf("done %d %s", i, if (is.null(problem)) "OK" else problem), progress)
  flush(progress)
}
close(progress)
