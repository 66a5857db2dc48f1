# The steps of one design build in the unit cube: greedy growth, Latin-hypercube
# levels, the exchange search and the maximin rounds, both checked against a
# validation set. Each step draws its randomness from R's current stream.

# The exchange search's qmc sets and the greedy set; the validation set, larger
# because its minimum decides which design is kept; the kernel's nugget.
design_qmc_size <- 4096L
design_validation_size <- 16384L
design_nugget <- 1e-8
# The reported log Q is on 4096 Sobol points under this fixed random shift: the
# sequence itself holds the origin and no other corner, and that one corner
# would decide log Q and the place for a further run.
design_report_seed <- 1L
# Worst points carried from each pass's set to the next ones, at most a limit
# of them; passes without a better validation score before the search stops.
design_hard_points <- 32L
design_hard_limit <- 1024L
design_patience <- 1L
# Smallest gain in the exchange objective (a mean of log values) that a swap
# must promise before its exact confirmation, a refactorisation in O(n^2 m), is
# paid for. At 80 points about 40% of the swaps gain less, together about 5% of
# a pass's gain, and their confirmations took most of the time.
design_min_gain <- 1e-3
# The maximin rounds: p of the phi_p criterion they lower, and how many of the
# validation set's smallest log values their guard averages.
design_maximin_power <- 50
design_guard_points <- 8L
# The guard scores only the validation points worst explained before the
# rounds: scoring all of them after every round took most of a large build's time.
design_guard_watched <- 2048L

# Grows `design` (rows in the unit cube, or NULL) to n rows by greedy
# augmentation over a randomised Sobol set; from the centre when it is NULL.
greedy_design <- function(design, n, d, beta) {
  if (is.null(design)) design <- matrix(0.5, 1, d)
  n_add <- n - nrow(design)
  if (n_add == 0) return(design)
  qmc <- qmc_points(max(design_qmc_size, 4L * n), d, randomize = TRUE)
  widths_augment(design, qmc, n_add, beta)$design
}

# Moves the rows after the first `n_start` onto the levels (l - 0.5) / n, l = 1..n,
# so that each column of a design without fixed rows is a permutation of them.
# The fixed rows stay as they are. The new rows take, in the order of their
# values (ties in row order):
# - "shared": the levels the fixed rows leave free, each of their coordinates
#   taking the free level nearest to it out of play;
# - "own": the levels of a Latin hypercube of their own, (l - 0.5) / (n - n_start);
# - "nearest": distinct levels, each as near to the row's value as the order
#   allows, whatever the fixed rows hold.
assign_levels <- function(design, n_start, levels = "shared") {
  n <- nrow(design)
  new_rows <- seq.int(n_start + 1L, length.out = n - n_start)
  k <- length(new_rows)
  for (c in seq_len(ncol(design))) {
    values <- design[new_rows, c]
    free <- switch(levels,
      shared = {
        free <- (seq_len(n) - 0.5) / n
        for (v in design[seq_len(n_start), c]) free <- free[-which.min(abs(free - v))]
        free
      },
      own = (seq_len(k) - 0.5) / k,
      nearest = (nearest_levels(sort(values), n) - 0.5) / n)
    design[new_rows[order(values)], c] <- free
  }
  design
}

# For sorted values in [0, 1], increasing level numbers in 1..n, each the value's
# own level (l - 0.5) / n where it is free, else the nearest one left to it.
nearest_levels <- function(sorted, n) {
  k <- length(sorted)
  level <- pmin(pmax(round(n * sorted + 0.5), 1), n)
  for (i in seq_len(k)[-1]) level[i] <- max(level[i], level[i - 1] + 1)
  for (i in rev(seq_len(k))) {
    level[i] <- min(level[i], n - (k - i), if (i < k) level[i + 1] - 1 else n)
  }
  level
}

# The new rows on levels: those the fixed rows leave free, which keep every
# column's values apart from theirs, unless another set of `choices` (see
# assign_levels()) scores better (`score`, higher better, of the design from the
# same positions). Fixed rows gathered in one part of the box leave free only the
# levels away from them in every column, and new rows there can only fill the
# opposite corner (runs made in the lower left quarter of the square, new ones
# all in the upper right); the levels nearest to where the rows were placed
# keep the places the greedy growth found for them, around the fixed rows.
level_design <- function(design, n_start, score, choices = c("shared", "own")) {
  shared <- assign_levels(design, n_start)
  if (n_start == 0 || n_start == nrow(design)) return(shared)
  best <- shared
  best_score <- score(shared)
  for (levels in setdiff(choices, "shared")) {
    other <- assign_levels(design, n_start, levels)
    other_score <- score(other)
    if (isTRUE(other_score > best_score)) {
      best <- other
      best_score <- other_score
    }
  }
  best
}

# Exchange passes among the rows after the first `n_start`, each of `candidates`
# swaps scored on `threads` threads. Every pass optimises on a fresh randomised
# Sobol set joined by the worst-explained points of the earlier passes' sets, so
# that a swap which uncovers a region found before is not accepted again. The
# design kept is the one best on `validation`; the search stops after `patience`
# passes that do not improve it, or when `time_left()` (seconds) runs out, within
# a batch of candidates. `tick(stage, log_Q)` is called after every pass.
exchange_design <- function(design, n_start, beta, validation, passes, candidates,
                            tail_points, keep_min_distance, threads = 1L,
                            time_left = function() Inf, tick = function(...) NULL) {
  free_rows <- seq.int(n_start + 1L, length.out = nrow(design) - n_start)
  best <- list(design = design,
               validation_log_Q = validation_log_Q(design, validation, beta, threads),
               passes = 0L, accepted = 0L, made = 0L, out_of_time = FALSE)
  if (length(free_rows) < 2) return(best)
  accepted <- 0L
  hard <- NULL
  stalled <- 0L
  for (pass in seq_len(passes)) {
    if (time_left() <= 0) {
      best$out_of_time <- TRUE
      break
    }
    qmc <- rbind(qmc_points(design_qmc_size, ncol(design), randomize = TRUE), hard)
    seed <- as.double(sample.int(.Machine$integer.max, 1L))
    res <- widths_exchange(design, qmc, free_rows, beta, as.integer(candidates),
                           as.integer(tail_points), design_min_gain, keep_min_distance, seed,
                           as.integer(threads), max(time_left(), 0))
    design <- res$design
    accepted <- accepted + res$accepted
    # The search's own log values: exact up to the rounding of its updates.
    worst <- qmc[order(res$log_values)[seq_len(design_hard_points)], , drop = FALSE]
    hard <- utils::tail(unique(rbind(hard, worst)), design_hard_limit)
    score <- validation_log_Q(design, validation, beta, threads)
    tick(sprintf("exchange pass %d", pass), max(score, best$validation_log_Q))
    if (score > best$validation_log_Q) {
      best <- list(design = design, validation_log_Q = score, passes = pass,
                   accepted = accepted, out_of_time = FALSE)
      stalled <- 0L
    } else {
      stalled <- stalled + 1L
    }
    if (res$out_of_time) {
      best$out_of_time <- TRUE
      break
    }
    if (stalled >= design_patience) break
  }
  # The exchanges made in every pass, kept or not: print() says when the passes
  # made some and the validation set kept none of them.
  best$made <- accepted
  best
}

# log Q on a validation set, its points scored on `threads` threads.
validation_log_Q <- function(design, validation, beta, threads = 1L) {
  widths_validation_score(validation, design, beta, threads)$log_Q
}

# Rounds of the maximin search among the rows after the first `n_start`, each of
# n candidate swaps that lower phi_p, while `time_left()` (seconds) lasts; the
# validation points are scored on `threads` threads. A
# round is kept only when the mean of the `design_guard_points` smallest log
# values on the watched points (the `design_guard_watched` validation points
# worst explained before the first round) stays at least what it was then, so
# that the points move apart without giving up coverage. Returns the design, the
# number of rounds kept and its validation log Q (NULL when no round was kept).
maximin_design <- function(design, n_start, beta, validation, rounds,
                           time_left = function() Inf, threads = 1L) {
  free_rows <- seq.int(n_start + 1L, length.out = nrow(design) - n_start)
  # The search needs distinct rows; a start that repeats a new row keeps its design.
  if (length(free_rows) < 2 || rounds == 0 || anyDuplicated(design) > 0) {
    return(list(design = design, kept = 0L, validation_log_Q = NULL, out_of_time = FALSE))
  }
  values <- widths_validation_score(validation, design, beta, threads)$log_values
  watched <- validation[order(values)[seq_len(min(design_guard_watched, length(values)))], ,
                        drop = FALSE]
  guard <- function(x) {
    values <- widths_validation_score(watched, x, beta, threads)$log_values
    mean(sort(values)[seq_len(min(design_guard_points, length(values)))])
  }
  floor <- guard(design)
  kept <- 0L
  out_of_time <- FALSE
  for (round in seq_len(rounds)) {
    if (time_left() <= 0) {
      out_of_time <- TRUE
      break
    }
    seed <- as.double(sample.int(.Machine$integer.max, 1L))
    res <- design_maximin_cpu_rcpp(design, free_rows, nrow(design), design_maximin_power, seed)
    if (res$accepted == 0) next
    if (guard(res$design) >= floor) {
      design <- res$design
      kept <- kept + 1L
    }
  }
  list(design = design, kept = kept,
       validation_log_Q = if (kept > 0) validation_log_Q(design, validation, beta, threads),
       out_of_time = out_of_time)
}

# One complete build in the unit cube from R's current stream; it stops early
# at `settings$deadline` (seconds since the epoch on the wall clock).
build_design <- function(start, n, beta, validation, settings, show_progress) {
  d <- ncol(validation)
  n_start <- if (is.null(start)) 0L else nrow(start)
  time_left <- function() settings$deadline - as.numeric(Sys.time())
  stage <- "greedy growth"
  log_q <- NA_real_
  # The bar belongs to this frame: updates from the helpers below must name it.
  frame <- environment()
  if (show_progress) {
    cli::cli_progress_bar(
      total = settings$passes + 2L,
      # (short enough for a terminal of 80 columns)
      format = paste("Building {cli::pb_bar} {stage}, log Q {format(log_q, digits = 5)}",
                     "{cli::pb_elapsed}"),
      .envir = frame)
  }
  tick <- function(now, value) {
    if (!show_progress) return(invisible())
    stage <<- now
    log_q <<- value
    cli::cli_progress_update(.envir = frame)
  }
  design <- greedy_design(start, n, d, beta)
  design <- level_design(design, n_start, function(x) {
    validation_log_Q(x, validation, beta, settings$threads)
  }, choices = c("shared", "own", "nearest"))
  tick("exchange search", NA_real_)
  best <- exchange_design(design, n_start, beta, validation, settings$passes,
                          settings$candidates, settings$tail_points,
                          settings$keep_min_distance, settings$threads, time_left, tick)
  rounds <- if (best$out_of_time) 0L else settings$maximin_rounds
  tick("maximin rounds", best$validation_log_Q)
  spread <- maximin_design(best$design, n_start, beta, validation, rounds, time_left,
                           settings$threads)
  best$design <- spread$design
  best$maximin_rounds <- spread$kept
  best$out_of_time <- best$out_of_time || spread$out_of_time
  # The maximin step scored its design unless it kept no round.
  best$validation_log_Q <- spread$validation_log_Q %||% best$validation_log_Q
  best
}
