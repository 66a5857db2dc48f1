# Child R processes, for the tests whose fault would take the test process down
# with it (a crash, a hang, an allocation of gigabytes) or that send a signal.
# A child runs one of the scripts beside this file under a time limit and, if
# asked, a memory cap, and finds VORKA where this process found it.

# Runs `expr` with R_LIBS set to this process's library paths.
with_child_libs <- function(expr) {
  old <- Sys.getenv("R_LIBS", unset = NA)
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  on.exit(if (is.na(old)) Sys.unsetenv("R_LIBS") else Sys.setenv(R_LIBS = old))
  expr
}

# The shell command that caps a child's memory at `kb` kilobytes. Under make
# sanitize the AddressSanitizer runtime (inherited through LD_PRELOAD) reserves
# terabytes of address space at start, so there the cap is ASan's own limit on
# one allocation, which fails the same way (bad_alloc, or R's "cannot allocate").
memory_cap <- function(kb = 2097152) {
  under_asan <- grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)
  if (!under_asan) return(sprintf("ulimit -v %d", kb))
  options <- Sys.getenv("ASAN_OPTIONS")
  limit <- sprintf("max_allocation_size_mb=%d:allocator_may_return_null=1", kb %/% 1024)
  options <- paste0(options, if (nzchar(options)) ":", limit)
  sprintf("export ASAN_OPTIONS=%s", shQuote(options))
}

skip_without_child_shell <- function() {
  skip_if(Sys.which("timeout") == "" || .Platform$OS.type != "unix",
          "needs a Unix shell with ulimit and timeout")
}

# Runs the R script `script` with `args` in a child, at most `seconds` long and,
# unless `memory_kb` is NULL, within that much memory. With `wait` it returns the
# child's output lines (stdout and stderr; a child that dies leaves a "status"
# attribute), else it returns at once.
run_child <- function(script, args = character(), seconds = 600, memory_kb = 2097152,
                      wait = TRUE) {
  command <- sprintf("exec timeout %d %s --vanilla %s", seconds,
                     shQuote(file.path(R.home("bin"), "Rscript")),
                     paste(shQuote(c(script, args)), collapse = " "))
  if (!is.null(memory_kb)) command <- paste(memory_cap(memory_kb), "&&", command)
  with_child_libs(if (wait) {
    tryCatch(suppressWarnings(system2("bash", c("-c", shQuote(paste(command, "2>&1"))),
                                      stdout = TRUE, stderr = TRUE)),
             error = conditionMessage)
  } else {
    system2("bash", c("-c", shQuote(command)), wait = FALSE, stdout = FALSE, stderr = FALSE)
  })
}

# Runs the R code `lines` in a child as run_child() does and returns its output
# lines. Under make sanitize the AddressSanitizer runtime reports a refused
# allocation on its own line ("==pid==WARNING: ..."): not the code's output.
run_child_code <- function(lines, seconds = 60) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(lines, script)
  grep("^==[0-9]+==", run_child(script, seconds = seconds), value = TRUE, invert = TRUE)
}

# Runs each case's `setup` and then its `call` (R code making one long
# computation that assigns `x`) in one child R process, one case after the
# other, and sends the child SIGINT `delay` seconds after it has started each
# call. Returns, per case, how the call ended ("interrupted" or "finished") and
# whether `x` was assigned ("result" or "no result"); that the child goes on to
# the next case and reports it shows that R carries on after the interrupt.
interrupt_calls <- function(cases, delay = 0.5, patience = 60) {
  skip_without_child_shell()
  dir <- tempfile("vorka-interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  cases_file <- file.path(dir, "cases.rds")
  progress_file <- file.path(dir, "progress.txt")
  saveRDS(cases, cases_file)
  run_child(normalizePath(test_path("interrupt-child.R")), c(cases_file, progress_file),
            seconds = patience * (length(cases) + 1), memory_kb = NULL, wait = FALSE)
  # The progress file's lines; waits until one matches `pattern`.
  lines <- character()
  wait_for <- function(pattern) {
    deadline <- Sys.time() + patience
    repeat {
      if (file.exists(progress_file)) lines <<- readLines(progress_file, warn = FALSE)
      hit <- grep(pattern, lines, value = TRUE)
      if (length(hit) > 0 || Sys.time() > deadline) return(hit)
      Sys.sleep(0.05)
    }
  }
  pid_line <- wait_for("^pid ")
  if (length(pid_line) == 0) stop("the interrupt child did not start")
  pid <- as.integer(sub("^pid ", "", pid_line))
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  outcomes <- character(length(cases))
  for (i in seq_along(cases)) {
    if (length(wait_for(sprintf("^start %d$", i))) == 0) break
    Sys.sleep(if (is.null(cases[[i]]$delay)) delay else cases[[i]]$delay)
    tools::pskill(pid, tools::SIGINT)
    done <- wait_for(sprintf("^done %d ", i))
    if (length(done) == 0) break
    outcomes[i] <- sub(sprintf("^done %d ", i), "", done)
  }
  outcomes[outcomes == ""] <- "no report (the child died or hung)"
  outcomes
}
