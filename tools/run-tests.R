# Runs the testthat suite against the package installed in the library given as
# the first argument, prints "N passed, M failed, K skipped" (test blocks) as the
# last line and exits non-zero when any block failed or errored.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) .libPaths(c(normalizePath(args[1]), .libPaths()))
filter <- if (length(args) >= 2) args[2] else NULL

suppressPackageStartupMessages(library(testthat))
Sys.setenv(NOT_CRAN = "true")  # the full suite: this is the developers' and CI's runner
results <- testthat::test_dir(
  "tests/testthat", filter = filter, package = "VORKA", load_package = "installed",
  reporter = testthat::ProgressReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
blocks <- as.data.frame(results)
failed <- blocks$failed > 0 | blocks$error
skipped <- !failed & blocks$skipped
cat(sprintf("%d passed, %d failed, %d skipped\n",
            sum(!failed & !skipped), sum(failed), sum(skipped)))
quit(save = "no", status = if (any(failed) || nrow(blocks) == 0) 1 else 0)
