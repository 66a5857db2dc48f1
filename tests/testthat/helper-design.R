# Fixtures and plain-R references for design construction: a swap of two
# coordinates, the objective of the exchange search, and design invariants.

# `design` with design[a, column] and design[b, column] exchanged.
swap_entries <- function(design, column, a, b) {
  design[c(a, b), column] <- design[c(b, a), column]
  design
}

# The exchange search's objective: the mean of the `k` smallest log values.
ref_tail_mean <- function(log_values, k) mean(sort(log_values)[seq_len(k)])

# The n levels (l - 0.5) / n that every column of a built design takes.
design_levels <- function(n) (seq_len(n) - 0.5) / n

# TRUE when every column of x is a permutation of `levels`, each value within
# `tolerance` of its level.
columns_are_permutations <- function(x, levels, tolerance = 0) {
  all(apply(x, 2, function(v) max(abs(sort(v) - sort(levels))) <= tolerance))
}

# Expects every entry of `actual` within `tolerance` of `expected` (an absolute
# bound: on log values it bounds the relative error of the values themselves).
expect_within <- function(actual, expected, tolerance, label = "") {
  testthat::expect_identical(dim(actual), dim(expected))
  testthat::expect_identical(length(actual), length(expected))
  gap <- max(abs(actual - expected))
  testthat::expect(isTRUE(gap <= tolerance),
                   sprintf("%s: largest difference %g exceeds %g", label, gap, tolerance))
}

# The log values of a design on qmc at alpha 1, nugget 1e-8, as the search scores them.
design_log_values <- function(design, qmc, beta) ref_log_values(qmc, design, 1, beta, 1e-8)

# Runs `call_text` in a child Rscript that loads VORKA, interrupts it with SIGINT
# after `delay` seconds and returns the lines the child wrote: how the call
# ended, then a line written after it.
interrupted_child_lines <- function(call_text, delay = 2, patience = 60) {
  skip_on_os("windows")
  dir <- tempfile("vorka-design-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  files <- file.path(dir, c("child.R", "pid", "out"))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("VORKA")))),
    "library(VORKA)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files[2])),
    sprintf("r <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted')",
            call_text),
    sprintf("writeLines(c(r, if (exists('x')) 'result kept' else 'no result'), %s)",
            deparse(files[3]))), files[1])
  system2(file.path(R.home("bin"), "Rscript"), files[1], wait = FALSE,
          stdout = FALSE, stderr = FALSE)
  appears <- function(path) {
    until <- Sys.time() + patience
    while (!file.exists(path) && Sys.time() < until) Sys.sleep(0.1)
    file.exists(path)
  }
  expect_true(appears(files[2]))
  pid <- as.integer(readLines(files[2]))
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  Sys.sleep(delay)
  tools::pskill(pid, tools::SIGINT)
  expect_true(appears(files[3]))
  Sys.sleep(0.2)
  readLines(files[3])
}

# The sum over pairs of rows with at least one free row of
# (squared distance / unit)^(-power / 2): the maximin search's criterion before
# its power root, in the units its trace reports.
ref_pair_terms <- function(x, free, power, unit) {
  squared <- as.matrix(dist(x))^2
  counted <- outer(free, free, "|") & upper.tri(squared)
  sum((squared[counted] / unit)^(-power / 2))
}

# phi_p of the same pairs: the sum of distance^-power, to the power 1 / power.
ref_phi <- function(x, free, power) {
  squared <- as.matrix(dist(x))^2
  counted <- outer(free, free, "|") & upper.tri(squared)
  sum(sqrt(squared[counted])^(-power))^(1 / power)
}

# The mean of the `k` smallest log values of `design` on `qmc`: the maximin
# rounds' guard.
ref_guard <- function(design, qmc, beta, k = 8) {
  ref_tail_mean(design_log_values(design, qmc, beta), k)
}
