# Counts near the 32-bit limits for the arguments from which a routine sizes its
# working memory (n_add; n_shifts and n_points), with an otherwise valid call of
# one, two or four design rows. Each such call must end with a clear error (or a
# result) at once: a routine that sizes its state from the count before checking it would
# allocate gigabytes for a 4 x 3 design, and overflowing products (46341^2 > 2^31,
# n + .Machine$integer.max) make negative sizes that read as huge unsigned ones.
#
# The calls run in a child R process limited to 2 GiB of memory and 10 minutes,
# so a call that asks for gigabytes fails with bad_alloc there (a fault here)
# instead of taking the machine's memory, and a crash or hang is reported with
# the call that caused it.
#
# The default robustness suite leaves out calls whose derived sizes fall outside
# 0..fuzz_size_bound (see opt_sizes_ok, augment_sizes_ok): this test covers them
# where a fault cannot take the machine down.

size_limit_values <- list(.Machine$integer.max, -.Machine$integer.max, 2^31, -2^31,
                          46341L, 65536L, 30000L, -1L, -4L, -5L, -100L, NA_integer_)

# Valid calls of four design rows in three columns, with one count replaced.
size_limit_cases <- function(name) {
  set.seed(5)
  design <- matrix(stats::runif(12), 4, 3)
  qmc <- matrix(stats::runif(18), 6, 3)
  with_value <- function(base, p, v) {
    base[p] <- list(v)
    list(name = name, args = base, position = p)
  }
  if (name %in% c("soft_augment_cpu_rcpp", "augment_design_cpu_rcpp")) {
    base <- list(design, qmc, 2L, 0.2, 1e-6)
    if (name == "augment_design_cpu_rcpp") base <- c(base, list(NULL))  # no progress
    return(lapply(size_limit_values, function(v) with_value(base, 3, v)))
  }
  cases <- list()
  for (mode in c("strict", "")) {
    base <- list(qmc, design, 2L, 4L, 0.1, -1L, 0L, mode, 1e-6)
    for (p in 3:4) {
      cases <- c(cases, lapply(size_limit_values, function(v) with_value(base, p, v)))
    }
    both <- base
    both[3:4] <- list(46340L, 46340L)
    cases <- c(cases, list(list(name = name, args = both, position = 3:4)))
    # Designs of one and two rows: a large n_shifts times so few rows still fits
    # 32 bits, so only the column bound stops it.
    for (rows in 1:2) {
      small <- list(qmc, design[seq_len(rows), , drop = FALSE], 2L, rows, 0.1, -1L, 0L,
                    mode, 1e-6)
      cases <- c(cases, lapply(list(10000L, 46341L, 65536L, .Machine$integer.max %/% 2L),
                               function(v) with_value(small, 3, v)))
    }
  }
  cases
}

# Runs `cases` in the guarded child and returns one sentence per misbehaving call.
run_guarded <- function(cases) {
  cases_file <- tempfile(fileext = ".rds")
  progress_file <- tempfile(fileext = ".txt")
  on.exit(unlink(c(cases_file, progress_file)), add = TRUE)
  saveRDS(cases, cases_file)
  # A child that dies leaves a "status" attribute or no output; the progress
  # file tells which call it died in.
  output <- run_child(normalizePath(test_path("fuzz-sizes-child.R")),
                      c(cases_file, progress_file))
  lines <- if (file.exists(progress_file)) readLines(progress_file) else character()
  done <- grep("^done ", lines, value = TRUE)
  problems <- character()
  describe <- function(i) {
    case <- cases[[i]]
    mode <- if (case$name == "soft_opt_cpu_rcpp") sprintf(" (mode \"%s\")", case$args[[8]])
    sprintf("%s with argument %s = %s%s", case$name, paste(case$position, collapse = ","),
            paste(deparse(case$args[case$position]), collapse = ""),
            if (is.null(mode)) "" else mode)
  }
  for (line in done) {
    parts <- regmatches(line, regexec("^done ([0-9]+) (.*)$", line))[[1]]
    if (parts[3] != "OK") {
      problems <- c(problems, paste0(describe(as.integer(parts[2])), ": ", parts[3]))
    }
  }
  if (length(done) < length(cases)) {
    problems <- c(problems, sprintf(
      "%s: the child process died (crash, memory or time limit):\n%s",
      describe(length(done) + 1), paste(tail(output, 15), collapse = "\n")))
  }
  problems
}

test_that("counts near the 32-bit limits end the call without allocating gigabytes", {
  # The routines that size memory from a count (the searches' candidate counts
  # only set how long they run).
  names <- c("soft_opt_cpu_rcpp", "soft_augment_cpu_rcpp", "augment_design_cpu_rcpp",
             "optimize_design_cpu_rcpp")
  skip_without_child_shell()
  cases <- unlist(lapply(names, size_limit_cases), recursive = FALSE)
  problems <- run_guarded(cases)
  expect(length(problems) == 0, sprintf("%d of %d calls misbehaved:\n%s", length(problems),
                                        length(cases), paste(problems, collapse = "\n")))
})

test_that("a Q score whose correlation matrix cannot be allocated fails before any work", {
  skip_without_child_shell()
  # One design column, so that the inputs are small and only the n x n matrix is
  # not: 3e5^2 elements exceed the matrix library's index range, 40000^2 doubles
  # (12.8 GB) the child's 2 GiB. Each call is one line of output in the child,
  # which the time limit ends if a call starts filling memory instead.
  output <- run_child_code(c(
    "library(VORKA)",
    "for (n in c(3e5, 40000)) {",
    "  design <- matrix(seq(0, 1, length.out = n), ncol = 1)",
    "  qmc <- matrix(c(0.25, 0.75), ncol = 1)",
    "  e <- tryCatch(.Call('_VORKA_Q_score_cpu_rcpp', qmc, design, 1, 0.5, 1e-6,",
    "                      PACKAGE = 'VORKA'), error = function(e) e)",
    "  cat(paste(class(e)[1], conditionMessage(e), sep = ': '), '\\n', sep = '')",
    "}"))
  expect_identical(output, c(
    "std::logic_error: Mat::init(): requested size is too large; suggest to enable ARMA_64BIT_WORD",
    "std::bad_alloc: std::bad_alloc"))
})
