# Robustness: every registered routine, called with generated arguments, returns
# a well-formed result or raises one of the library's error conditions, and
# leaves its arguments bit for bit unchanged. A failure names the seed and the
# call; fuzz_replay(name, i, seed) regenerates that call's arguments.
#
# R's setTimeLimit() is checked only between R operations, never inside native
# code, so it cannot stop a runaway call: the generated inputs are small instead
# (at most 8 x 4), and sizes that could make a routine allocate gigabytes are
# left to the guarded size test (test-robustness-sizes.R).

# Where the call about to run is recorded, when VORKA_FUZZ_TRACE names a file: if
# the process dies inside a call, the file's last line says which call it was.
# One connection per routine, appended to and flushed (reopening the file for
# every call costs more than the calls); removed when the routine's calls end.
fuzz_trace_open <- function() {
  path <- Sys.getenv("VORKA_FUZZ_TRACE")
  if (!nzchar(path)) return(NULL)
  con <- file(path, open = "w")
  list(path = path, con = con)
}

fuzz_trace_call <- function(trace, name, i, seed) {
  if (is.null(trace)) return(invisible())
  writeLines(sprintf("%s call %d, VORKA_FUZZ_SEED=%d: fuzz_replay(\"%s\", %d, %d)", name, i,
                     seed, name, i, seed), trace$con)
  flush(trace$con)
}

fuzz_trace_close <- function(trace) {
  if (is.null(trace)) return(invisible())
  close(trace$con)
  unlink(trace$path)
}

# When VORKA_FUZZ_SUMMARY names a file, one line per routine is appended to it:
# the routine, the calls generated, run, and left out (sizes for the guarded
# size test).
fuzz_summary <- function(name, generated, run) {
  path <- Sys.getenv("VORKA_FUZZ_SUMMARY")
  if (!nzchar(path)) return(invisible())
  cat(sprintf("%s %d %d %d\n", name, generated, run, generated - run), file = path,
      append = TRUE)
}

test_that("the table drives every registered routine", {
  registered <- sub("^_VORKA_", "", names(getDLLRegisteredRoutines("VORKA")$.Call))
  expect_setequal(vapply(fuzz_routines, `[[`, "", "name"), registered)
})

# VORKA_FUZZ_ROUTINES (names separated by commas) limits a run to those routines.
fuzz_selected <- function(name) {
  only <- Sys.getenv("VORKA_FUZZ_ROUTINES")
  !nzchar(only) || name %in% strsplit(only, ",", fixed = TRUE)[[1]]
}

for (r in seq_along(fuzz_routines)) {
  row <- fuzz_routines[[r]]
  if (!fuzz_selected(row$name)) next
  test_that(sprintf("%s returns a result or a library error for any arguments", row$name), {
    # A routine lost from the registration table fails here.
    expect_true(fuzz_registered(row$name), label = sprintf("%s is registered", row$name))
    routine <- getDLLRegisteredRoutines("VORKA")$.Call[[paste0("_VORKA_", row$name)]]
    expect_identical(routine$numParameters, as.integer(row$arity))
    expect_length(row$kinds, row$arity)

    seed <- fuzz_seed()
    old_seed <- get0(".Random.seed", globalenv(), inherits = FALSE)
    on.exit(if (is.null(old_seed)) rm(".Random.seed", envir = globalenv())
            else assign(".Random.seed", old_seed, globalenv()), add = TRUE)
    failures <- character()
    run <- 0
    trace <- fuzz_trace_open()
    on.exit(fuzz_trace_close(trace), add = TRUE)
    for (i in seq_len(fuzz_n())) {
      args <- fuzz_generate(row, r, i, seed)
      if (!is.null(row$sizes_ok) && !row$sizes_ok(args)) next  # the size test's job
      run <- run + 1
      fuzz_trace_call(trace, row$name, i, seed)
      problem <- fuzz_check_call(row, args)
      if (!is.null(problem)) {
        failures <- c(failures, sprintf(
          "call %d (VORKA_FUZZ_SEED=%d): %s\n  args: %s", i, seed, problem,
          paste(fuzz_deparse(args), collapse = "\n        ")))
      }
    }
    fuzz_summary(row$name, fuzz_n(), run)
    expect(length(failures) == 0,
           sprintf("%d of %d calls of %s misbehaved; the first:\n%s", length(failures),
                   run, row$name, paste(head(failures, 3), collapse = "\n")))
  })
}
