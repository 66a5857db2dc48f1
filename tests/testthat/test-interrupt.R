# A user who presses Ctrl-C during a long computation gets control back, with no
# partial result. Shown in a child R process that receives SIGINT mid-call.

# Runs `call_text` (R code making one long .Call) in a child Rscript, sends it
# SIGINT once the call has started and returns what the child reported.
interrupt_child <- function(setup_text, call_text, patience = 60) {
  skip_on_os("windows")
  dir <- tempfile("vorka-interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "child.R")
  pid_file <- file.path(dir, "pid")
  out_file <- file.path(dir, "out")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(dirname(find.package("VORKA")))),
    "library(VORKA)", setup_text,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pid_file)),
    sprintf("r <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted')",
            call_text),
    sprintf("writeLines(c(r, 'still running R code'), %s)", deparse(out_file))),
    script)
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE,
          stdout = FALSE, stderr = FALSE)
  wait_for <- function(path) {
    deadline <- Sys.time() + patience
    while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.1)
    file.exists(path)
  }
  expect_true(wait_for(pid_file))
  pid <- as.integer(readLines(pid_file))
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  Sys.sleep(1.5)  # well inside the call, which runs for minutes uninterrupted
  tools::pskill(pid, tools::SIGINT)
  expect_true(wait_for(out_file))
  Sys.sleep(0.2)
  readLines(out_file)
}

test_that("a long optimisation stops at Ctrl-C and R carries on", {
  got <- interrupt_child(
    c("set.seed(1); n <- 60L; d <- 6",
      "design <- matrix(runif(n * d), n); qmc <- matrix(runif(4000 * d), ncol = d)"),
    ".Call('_VORKA_soft_opt_cpu_rcpp', qmc, design, 4L, n, 0.02, -1L, 0L, '', 1e-6, PACKAGE = 'VORKA')")
  expect_identical(got, c("interrupted", "still running R code"))
})

test_that("a long augmentation stops at Ctrl-C and R carries on", {
  got <- interrupt_child(
    c("set.seed(2); d <- 8",
      "design <- matrix(runif(5 * d), 5); qmc <- matrix(runif(400000 * d), ncol = d)"),
    ".Call('_VORKA_soft_augment_cpu_rcpp', design, qmc, 3000L, 0.05, 1e-6, PACKAGE = 'VORKA')")
  expect_identical(got, c("interrupted", "still running R code"))
})

test_that("a long Q score stops at Ctrl-C between panels of qmc points", {
  got <- interrupt_child(
    c("set.seed(3); d <- 4",
      "design <- matrix(runif(1500 * d), ncol = d); qmc <- matrix(runif(100000 * d), ncol = d)"),
    ".Call('_VORKA_Q_score_cpu_rcpp', qmc, design, 1, 0.5, 1e-6, PACKAGE = 'VORKA')")
  expect_identical(got, c("interrupted", "still running R code"))
})

test_that("an optimisation stops at Ctrl-C while it scores its starting design", {
  # 200 points with two shifted copies against 60000 qmc points: scoring the
  # starting design alone (some 10^10 flops) takes longer than the wait before
  # the signal, in well under a gigabyte.
  for (mode in c("", "strict")) {
    got <- interrupt_child(
      c("set.seed(4); n <- 200L; d <- 3",
        "design <- matrix(runif(n * d), n); qmc <- matrix(runif(60000 * d), ncol = d)"),
      sprintf(paste(".Call('_VORKA_soft_opt_cpu_rcpp', qmc, design, 2L, n, 0.01, -1L, 0L,",
                    "'%s', 1e-6, PACKAGE = 'VORKA')"), mode))
    expect_identical(got, c("interrupted", "still running R code"), info = mode)
  }
})
