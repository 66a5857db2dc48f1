# A user who presses Ctrl-C during a long computation gets control back, with no
# partial result. Shown in one child R process that receives SIGINT in each call
# (interrupt_calls() in helper-child.R) and carries on with the next.

# R code that sets up a call's inputs, and the call, for each long computation.
interrupt_cases <- list(
  optimisation = c(
    "set.seed(1); n <- 60L; d <- 6",
    "design <- matrix(runif(n * d), n); qmc <- matrix(runif(4000 * d), ncol = d)",
    "x <- .Call('_VORKA_soft_opt_cpu_rcpp', qmc, design, 4L, n, 0.02, -1L, 0L, '', 1e-6,
                PACKAGE = 'VORKA')"),
  augmentation = c(
    "set.seed(2); d <- 8",
    "design <- matrix(runif(5 * d), 5); qmc <- matrix(runif(400000 * d), ncol = d)",
    "x <- .Call('_VORKA_soft_augment_cpu_rcpp', design, qmc, 3000L, 0.05, 1e-6,
                PACKAGE = 'VORKA')"),
  # between panels of qmc points
  q_score = c(
    "set.seed(3); d <- 4",
    "design <- matrix(runif(1500 * d), ncol = d); qmc <- matrix(runif(100000 * d), ncol = d)",
    "x <- .Call('_VORKA_Q_score_cpu_rcpp', qmc, design, 1, 0.5, 1e-6, PACKAGE = 'VORKA')"),
  # the same on several threads, between rounds of panels
  validation_score = c(
    "set.seed(3); d <- 4",
    "design <- matrix(runif(1500 * d), ncol = d); qmc <- matrix(runif(100000 * d), ncol = d)",
    "x <- .Call('_VORKA_design_q_score_cpu_rcpp', qmc, design, 0.5, 1e-6, 2L, PACKAGE = 'VORKA')"),
  # the construction's searches, with candidates for hours
  exchange_search = c(
    "set.seed(5); n <- 30L; d <- 4",
    "design <- matrix(runif(n * d), n); qmc <- matrix(runif(4000 * d), ncol = d)",
    "x <- .Call('_VORKA_design_exchange_cpu_rcpp', design, qmc, seq_len(n), 0.05, 1e-8, 1e8L,
                8L, 0, TRUE, 1, 2L, Inf, PACKAGE = 'VORKA')"),
  imse_search = c(
    "set.seed(8); n <- 300L; d <- 10",
    "design <- sapply(1:d, function(c) (sample(n) - 0.5) / n)",
    "x <- .Call('_VORKA_design_imse_cpu_rcpp', design, seq_len(n), rep(1.2, d), 1e-6, 2e9L,
                0.95, 1, 1, 2L, Inf, NULL, PACKAGE = 'VORKA')"),
  maximin_search = c(
    "set.seed(6); n <- 300L",
    "design <- sapply(1:5, function(c) (sample(n) - 0.5) / n)",
    "x <- .Call('_VORKA_design_maximin_cpu_rcpp', design, seq_len(n), 2e9L, 50, 1,
                PACKAGE = 'VORKA')"),
  move_search = c(
    "set.seed(7); n <- 40L; d <- 3",
    "design <- matrix(runif(n * d), n); allowed <- matrix(runif(20000 * d), ncol = d)",
    "x <- .Call('_VORKA_design_move_search_cpu_rcpp', design, allowed, allowed, seq_len(n),
                0.05, 1e-8, 1e8L, 20L, 3, 3, 24L, 1, Inf, 1L, FALSE, PACKAGE = 'VORKA')"),
  # a region build, in its moves
  region_design = c(
    "", "x <- create_design(40, 3, region = function(x) rowSums(x) <= 1.5, progress = FALSE)"),
  # a whole build, through its R steps and future.apply, with no result
  create_design = c(
    "", "x <- create_design(60, 6, swaps = 1e7, progress = FALSE)")
)
# An optimisation in either mode while it scores its starting design: 200 points
# with two shifted copies against 20000 qmc points (some 4 x 10^9 flops) take
# longer than the wait before the signal.
for (mode in c("standard", "strict")) {
  interrupt_cases[[paste(mode, "optimisation start")]] <- c(
    "set.seed(4); n <- 200L; d <- 3",
    "design <- matrix(runif(n * d), n); qmc <- matrix(runif(20000 * d), ncol = d)",
    sprintf("x <- .Call('_VORKA_soft_opt_cpu_rcpp', qmc, design, 2L, n, 0.01, -1L, 0L, '%s',
                        1e-6, PACKAGE = 'VORKA')", mode))
}

test_that("long calls stop at Ctrl-C and R carries on", {
  cases <- lapply(interrupt_cases, function(code) {
    list(setup = paste(head(code, -1), collapse = "; "), call = tail(code, 1))
  })
  cases$create_design$delay <- 1  # into the exchange search
  cases$region_design$delay <- 2  # past the drawing of the region's points
  got <- interrupt_calls(unname(cases))
  expect_identical(setNames(got, names(cases)),
                   setNames(rep("interrupted, no result", length(cases)), names(cases)))
})

test_that("an interrupt that future reports as an error is an interrupt again", {
  # Recent versions of future turn Ctrl-C during a future into this error.
  interrupted <- function(i) {
    stop(structure(class = c("FutureInterruptError", "FutureError", "error", "condition"),
                   list(message = "A future was interrupted", call = NULL)))
  }
  got <- tryCatch(VORKA:::restart_builds(2, interrupted), interrupt = function(e) "interrupt",
                  error = function(e) conditionMessage(e))
  expect_identical(got, "interrupt")
  # Other errors of the builds stay errors.
  failed <- function(i) stop("a build failed")
  expect_error(VORKA:::restart_builds(2, failed), "a build failed")
})
