# Child process of interrupt_calls() (helper-child.R): runs the saved cases one
# after the other and reports each to the parent, which sends SIGINT during it.
# Usage: Rscript interrupt-child.R CASES.rds PROGRESS.txt
# Writes "pid P" first, "start I" just before call I and "done I <how it ended>,
# <result or no result>" after it, flushing each line.
args <- commandArgs(trailingOnly = TRUE)
library(VORKA)
cases <- readRDS(args[1])
progress <- file(args[2], open = "w")
say <- function(...) {
  writeLines(paste(...), progress)
  flush(progress)
}
say("pid", Sys.getpid())
for (i in seq_along(cases)) {
  eval(parse(text = cases[[i]]$setup), globalenv())
  if (exists("x", globalenv(), inherits = FALSE)) rm("x", envir = globalenv())
  # "start" is written inside tryCatch(), so that a signal the parent sends on
  # reading it is caught even if it arrives before the call begins.
  ended <- tryCatch({
    say("start", i)
    eval(parse(text = cases[[i]]$call), globalenv())
    "finished"
  }, interrupt = function(e) "interrupted")
  kept <- if (exists("x", globalenv(), inherits = FALSE)) "result" else "no result"
  say("done", i, paste0(ended, ","), kept)
}
close(progress)
