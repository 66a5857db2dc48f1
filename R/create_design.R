#' Build a space-filling design from nothing
#'
#' Makes an `n` x `d` design whose points cover the box `lower`..`upper` well in
#' the sense of the Q score (see [q_score()]) and whose columns are spread like a
#' Latin hypercube's. The build has four steps, all in the unit cube:
#'
#' 1. Greedy growth: from the centre point (or from `start`), [augment_design()]
#'    adds the worst-explained point of a randomised Sobol set until there are
#'    `n` points. This gives the coverage.
#' 2. Levels: each column's values are replaced by the levels
#'    \eqn{(l - 1/2) / n}, \eqn{l = 1, \dots, n}, in the order of their ranks, so
#'    every column is a permutation of the levels and no two points share a
#'    coordinate. With `start`, its rows stay exactly as given: each of their
#'    coordinates removes the nearest free level, and the new rows share the rest.
#' 3. Exchange search: swaps of one column's entries between two new rows keep
#'    the levels. Each candidate swap is scored on a randomised Sobol set of 4096
#'    points by a rank-two update of the design's factorisation. The objective
#'    is the mean of the `tail_points` smallest log values over the set (1 gives
#'    log Q itself, which a local search moves too rarely), and a swap that
#'    the update says raises it by more than 0.001 is kept, the factorisation
#'    being brought up to date by the same rank-two update (refactorised exactly
#'    every 256 kept swaps). Candidates are scored in batches on `threads`
#'    threads; the batches do not depend on the thread count, so neither does
#'    the design.
#'    Half of the candidates move a row near the worst-explained point towards
#'    it, half are random. Every pass draws a fresh Sobol set, joined by the
#'    worst points of the earlier sets; after each pass the design's log Q is
#'    computed on a separate validation set of 16384 points, and the search
#'    stops at the first pass that does not improve it, returning the best
#'    design there, so that the search cannot fit one particular point set.
#' 4. Maximin rounds: swaps that push the closest points apart, `n` candidates
#'    per round. A swap is kept when it lowers
#'    \eqn{\phi_{50} = (\sum_{i<j} d_{ij}^{-50})^{1/50}}{phi_50 = (sum d_ij^-50)^(1/50)}
#'    over the pairwise distances, which the smallest distance dominates. A
#'    round is kept only if the mean of the 8 smallest log values on the
#'    validation set does not fall below its value before the first round, so
#'    the points move apart without giving up coverage.
#'
#' With `restarts = k`, k designs are built from independent random streams and
#' the one best on the common validation set (drawn from the caller's stream
#' before the restarts) is kept. The restarts run through
#' [future.apply::future_lapply()], so [future::plan()] decides where: one after
#' the other by default, in parallel with `plan(multisession)`, or on a cluster.
#' The result depends only on R's random-number state at the call
#' (`set.seed()`), not on the plan.
#'
#' `threads` and the restarts' workers multiply: with `plan(multisession,
#' workers = w)` each of the w builds runs `threads` threads, so the default
#' shares the cores among the workers.
#'
#' With a finite `time_limit`, a build that reaches it finishes the step it is
#' in (a batch of candidate swaps, a validation score, a maximin round) and
#' returns the best design found so far; greedy growth and the levels always
#' run, and `print()` says that the limit was reached.
#'
#' A long build shows a progress bar, with its stage and the validation log Q
#' so far, when R is interactive and the plan is sequential; an interrupt
#' (Ctrl-C) ends it at once, with no result.
#'
#' @param n Number of design points, a whole number of at least 1.
#' @param d Number of dimensions, a whole number of at least 1.
#' @param start An optional matrix of existing runs with `d` columns and at most
#'   `n` rows, in the box; its rows are the first rows of the result, unchanged.
#' @param lower,upper The box's lower and upper bounds, one number or one per
#'   column, with `lower < upper`.
#' @param beta Kernel scale of the Q score in the unit cube; the default is the
#'   one [q_score()] uses for `n` points in `d` dimensions.
#' @param restarts Number of independent builds to keep the best of.
#' @param qmc An optional matrix of qmc points in the box, on which the reported
#'   log Q is computed; by default the first 4096 points of the Sobol sequence,
#'   which the build itself never uses.
#' @param passes Largest number of exchange passes.
#' @param candidates Candidate swaps scored per exchange pass; by default 32 per
#'   point up to 80 points, \eqn{32 \sqrt{80 n}}{32 sqrt(80 n)} beyond, and at
#'   least 1280.
#' @param tail_points How many of the smallest log values the exchange search
#'   averages, a whole number of at least 1.
#' @param keep_min_distance Refuse exchange swaps that would make the smallest
#'   distance between two points smaller.
#' @param maximin_rounds Number of maximin rounds.
#' @param progress Show a progress bar.
#' @param threads Threads that score the exchange search's candidate swaps, a
#'   whole number of at least 1; by default the cores available
#'   ([parallelly::availableCores()]) divided among the plan's workers. The
#'   design does not depend on it.
#' @param time_limit Seconds after which a build stops at the end of its current
#'   step and returns the best design so far; `Inf` (the default) for none.
#' @return An object of class `"vorka_design"`: [as.matrix()] gives the design;
#'   `print()`, `summary()` and `plot()` describe it. Its elements are `design`
#'   (the design in the box), `unit` (in the unit cube), `log_Q` (on `qmc`, in
#'   the unit cube, at `beta`), `validation_log_Q`, `maximin` (smallest distance
#'   between two points of `unit`), `n_start`, `beta`, `lower`, `upper`,
#'   `restarts`, `passes` and `accepted` (exchange passes and accepted swaps of
#'   the kept build), `maximin_rounds` (its maximin rounds kept), `seconds` and
#'   `time_limit` (the limit when a build reached it, else `NULL`).
#' @examples
#' set.seed(1)
#' x <- create_design(12, 2, passes = 3)
#' x
#' head(as.matrix(x))
#' # two more runs for an existing design, in the box [0, 10] x [-1, 1]
#' runs <- cbind(c(2, 8), c(-0.5, 0.5))
#' more <- create_design(4, 2, start = runs, lower = c(0, -1), upper = c(10, 1),
#'                       passes = 2)
#' as.matrix(more)
#' @export
create_design <- function(n, d, start = NULL, lower = 0, upper = 1,
                          beta = default_beta(n, d), restarts = 1, qmc = NULL,
                          passes = 3, candidates = default_candidates(n), tail_points = 40,
                          keep_min_distance = TRUE, maximin_rounds = ceiling(4000 / n),
                          progress = interactive(), threads = default_threads(),
                          time_limit = Inf) {
  call <- sys.call()
  check_count(n, "n", lowest = 1, call = call)
  check_count(d, "d", lowest = 1, call = call)
  box <- design_box(lower, upper, d, call)
  unit_start <- check_start(start, n, d, box, call)
  check_positive(beta, "beta", call = call)
  check_count(restarts, "restarts", lowest = 1, call = call)
  check_count(passes, "passes", lowest = 0, call = call)
  check_count(candidates, "candidates", lowest = 0, call = call)
  check_count(tail_points, "tail_points", lowest = 1, call = call)
  check_count(maximin_rounds, "maximin_rounds", lowest = 0, call = call)
  check_count(threads, "threads", lowest = 1, call = call)
  if (!is.numeric(time_limit) || length(time_limit) != 1 || is.na(time_limit) ||
      time_limit <= 0) {
    arg_error("`time_limit` must be a positive number of seconds (Inf for none).", call)
  }
  if (!is.logical(keep_min_distance) || length(keep_min_distance) != 1 ||
      is.na(keep_min_distance)) {
    arg_error("`keep_min_distance` must be TRUE or FALSE.", call)
  }
  if (is.null(qmc)) {
    unit_qmc <- qmc_points(design_qmc_size, d)
  } else {
    check_qmc_matrix(qmc, matrix(0, 1, d), call = call)
    unit_qmc <- to_unit(qmc, box)
  }

  started <- proc.time()[["elapsed"]]
  validation <- qmc_points(design_validation_size, d, randomize = TRUE)
  # On the wall clock, which restarts in other processes share.
  deadline <- as.numeric(Sys.time()) + time_limit
  settings <- list(passes = passes, candidates = candidates, tail_points = tail_points,
                   keep_min_distance = keep_min_distance, maximin_rounds = maximin_rounds,
                   threads = as.integer(threads), deadline = deadline)
  show_progress <- isTRUE(progress) && sequential_plan()
  # An error of the native steps names this call, as in the other exported functions.
  builds <- with_routine(future.apply::future_lapply(seq_len(restarts), function(k) {
    build_design(unit_start, n, beta, validation, settings, show_progress)
  }, future.seed = TRUE), call)
  scores <- vapply(builds, function(b) b$validation_log_Q, 0)
  best <- builds[[which.max(scores)]]

  unit <- best$design
  design <- from_unit(unit, box)
  if (!is.null(start)) design[seq_len(nrow(start)), ] <- start
  new_vorka_design(
    design = design, unit = unit,
    log_Q = with_routine(Q_score_cpu_rcpp(unit_qmc, unit, 1, beta, design_nugget)$log_Q,
                         call),
    qmc_label = if (is.null(qmc)) sprintf("%d Sobol points", nrow(unit_qmc))
                else sprintf("the %d given qmc points", nrow(unit_qmc)),
    validation_log_Q = best$validation_log_Q, n_start = nrow(unit_start) %||% 0L,
    beta = beta, lower = box$lower, upper = box$upper, restarts = restarts,
    passes = best$passes, accepted = best$accepted, maximin_rounds = best$maximin_rounds,
    seconds = proc.time()[["elapsed"]] - started,
    time_limit = if (any(vapply(builds, function(b) b$out_of_time, TRUE))) time_limit)
}

# The box as two vectors of length d, scalars recycled.
design_box <- function(lower, upper, d, call) {
  for (arg in c("lower", "upper")) {
    x <- get(arg)
    if (!is.numeric(x) || !(length(x) %in% c(1, d)) || any(!is.finite(x))) {
      arg_error(sprintf("`%s` must be finite numbers, one or one per column.", arg), call)
    }
  }
  lower <- rep_len(as.double(lower), d)
  upper <- rep_len(as.double(upper), d)
  if (any(lower >= upper)) arg_error("`lower` must be below `upper` in every column.", call)
  list(lower = lower, upper = upper)
}

to_unit <- function(x, box) {
  sweep(sweep(x, 2, box$lower), 2, box$upper - box$lower, "/")
}
from_unit <- function(x, box) {
  sweep(sweep(x, 2, box$upper - box$lower, "*"), 2, box$lower, "+")
}

# `start` mapped to the unit cube, or NULL.
check_start <- function(start, n, d, box, call) {
  if (is.null(start)) return(NULL)
  check_design_matrix(start, "start", call = call)
  if (ncol(start) != d || nrow(start) > n) {
    arg_error(sprintf("`start` must have %d columns and at most %d rows.", d, n), call)
  }
  unit <- to_unit(start, box)
  if (anyNA(unit) || any(unit < 0 | unit > 1)) {
    arg_error("`start` must lie in the box `lower`..`upper`.", call)
  }
  unname(unit)
}

# Candidate swaps per exchange pass: 32 per point up to 80 points, then growing
# like the square root of n, as the swaps a pass accepts do (about n^0.5 at 20
# dimensions); more candidates there cost time and gain little.
default_candidates <- function(n) max(1280, round(32 * sqrt(n * min(n, 80))))

# The cores available to this R process, shared among the workers of a parallel
# future plan.
default_threads <- function() {
  cores <- parallelly::availableCores()
  workers <- if (sequential_plan()) 1L else future::nbrOfWorkers()
  max(1L, as.integer(cores %/% workers))
}

# Progress shows only where the build runs in this R process.
sequential_plan <- function() {
  requireNamespace("future", quietly = TRUE) && inherits(future::plan(), "sequential")
}

`%||%` <- function(x, y) if (is.null(x)) y else x
