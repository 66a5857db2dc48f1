# Design builds in a region or from a set of allowed points: every new row is one
# of the allowed points (the region's qmc points, or the user's candidates). The
# build runs from several starts (greedy augmentation, farthest-point selection,
# k-means centroids snapped to allowed points), improves each by single-row moves
# to other allowed points, and keeps the design best on a validation set that
# the moves never see. The moves aim at coverage (log Q, fill and separation) or,
# for an emulator, at the kriging variance integrated over the region. All in the
# unit cube.

# Allowed points drawn for a region (at least this many, and 4 a row), the set the
# moves optimise on (coverage and fill), and the validation set that decides
# between passes and starts.
region_allowed_size <- 4096L
region_allowed_per_row <- 4L
region_objective_size <- 2048L
# The allowed points' mean joins them when it lies inside and reaches every one
# of them within this share of the distance the most central of them does (a
# ball's mean: 0.93 in three dimensions, 0.78 in eight, 0.73 in twelve, 0.69 in
# fifteen, 0.65 in forty).
region_centre_reach <- 0.75
# Points of a farthest-point traversal added to the objective set (see
# with_extremes()).
region_extreme_points <- 32L
region_validation_size <- 8192L
# A build from many candidates holds up to this many copies of them at once
# (15.5 times their size at a million rows in five dimensions; with the greedy
# start's n values per candidate, 691 MB for 30 rows from a million in five
# dimensions, 375 MB for 200 rows from 200,000 in three).
region_candidate_copies <- 16
# The k-means start clusters at most this many allowed points (or so many a row).
kmeans_sample_size <- 32768L
kmeans_sample_per_row <- 16L
# Points of a region on which the rows are polished off the grid of allowed points.
region_fill_size <- 16384L
# The moves' objective: the mean of the `tail` smallest log values, minus
# fill_weight times the log of the soft fill distance, plus distance_weight times
# the log of the smallest distance between two rows. Equal weights on fill and
# separation keep the moves from buying coverage with clumped points.
region_tail_points <- 20L
region_fill_weight <- 3
region_distance_weight <- 3

# The moves' objective for a build: the one above, or (`imse`) -log of the
# kriging variance integrated over the region, alone: the mean over the objective
# set without its corner points, since an integral weighs every point alike; with
# the box build's nugget, which keeps the wide kernel's correlation matrix well
# conditioned.
move_objective <- function(imse) {
  if (imse) {
    return(list(tail = 1L, fill_weight = 0, distance_weight = 0, integrated = TRUE,
                nugget = imse_nugget))
  }
  list(tail = region_tail_points, fill_weight = region_fill_weight,
       distance_weight = region_distance_weight, integrated = FALSE,
       nugget = design_nugget)
}

# The integrated variance is measured to a few digits while its log stays above
# this: below it, the kernel at the scale asked for is so smooth that the
# correlation matrix's condition number (1e8 and more, from about 100 rows in
# three dimensions at beta = 1.2) leaves rounding errors the size of the variance.
region_imse_floor <- -10

# Allowed points nearest to a row offered to it; most move passes, and most rows
# offered moves in all (a pass costs more than n times as much for n rows, so
# larger designs get fewer passes, at least 3); passes without a better
# validation objective before the moves stop.
region_nearby <- 16L
region_max_passes <- 10L
region_max_row_passes <- 400L
region_patience <- 2L

# The allowed points, the objective and validation sets for a build, in the unit
# cube. `candidates` (box coordinates, or NULL) are filtered by `region` when both
# are given; without candidates the region's randomised Sobol points are drawn.
# `start` (box coordinates, or NULL) are the rows the design keeps. With
# `show_progress`, a bar follows the draws, which take long in a region that holds
# a small share of the box (cli shows it after two seconds).
region_point_sets <- function(n, start, d, box, region, candidates, call,
                              show_progress = FALSE) {
  n_start <- nrow(start) %||% 0L
  if (is.null(candidates)) {
    allowed_size <- as.integer(max(region_allowed_size, region_allowed_per_row * n))
    found_more <- NULL
    if (show_progress) {
      frame <- environment()
      cli::cli_progress_bar(
        total = allowed_size + region_objective_size + region_validation_size +
          region_fill_size,
        format = "Drawing points inside the region {cli::pb_bar} {cli::pb_percent}",
        .envir = frame)
      found_more <- function(count) cli::cli_progress_update(inc = count, .envir = frame)
    }
    draw <- function(m) {
      region_qmc_points(m, d, TRUE, sample.int(.Machine$integer.max, 1L), region, box, call,
                        found_more, for_build = TRUE)
    }
    # Which rows of a unit-cube matrix lie inside, and those rows in the box.
    inside <- function(x) {
      x_box <- from_unit(x, box)
      keep <- inside_region(region, x_box, call, box$names)
      list(keep = keep, box = x_box[keep, , drop = FALSE])
    }
    allowed_box <- with_centre(draw(allowed_size), box, inside)
    allowed <- to_unit(allowed_box, box)
    integration <- to_unit(draw(region_objective_size), box)
    validation <- to_unit(draw(region_validation_size), box)
    fill <- to_unit(draw(region_fill_size), box)
    return(list(allowed_box = allowed_box, allowed = allowed,
                objective = with_extremes(integration, fill), integration = integration,
                validation = validation, fill = fill,
                propose = region_proposals(inside)))
  }
  allowed_box <- unname(candidates)[!duplicated_rows(candidates), , drop = FALSE]
  if (!is.null(region)) {
    allowed_box <- allowed_box[inside_region(region, allowed_box, call, box$names), ,
                               drop = FALSE]
  }
  allowed <- to_unit(allowed_box, box)
  # Candidates that are `start` rows cannot be new rows as well.
  in_start <- if (n_start == 0) 0L
              else sum(duplicated_rows(rbind(start, allowed_box))[-seq_len(n_start)])
  if (nrow(allowed) - in_start < n - n_start) {
    arg_error(sprintf(paste("`candidates` hold %s distinct allowed points%s%s, fewer than",
                            "the %s new rows of the design."),
                      count_text(nrow(allowed) - in_start),
                      if (is.null(region)) "" else " inside `region`",
                      if (in_start == 0) "" else " besides the `start` rows",
                      count_text(n - n_start)), call)
  }
  # The candidates stand for the region: the design should cover them.
  subset <- function(m) {
    if (nrow(allowed) <= m) allowed
    else allowed[sort(sample.int(nrow(allowed), m)), , drop = FALSE]
  }
  integration <- subset(region_objective_size)
  list(allowed_box = allowed_box, allowed = allowed,
       objective = with_extremes(integration, allowed), integration = integration,
       validation = subset(region_validation_size))
}

# duplicated() of the rows of a numeric matrix, from one sort of them where
# duplicated() would compare every row's values as a whole: the same rows are
# marked, a million candidates in a second instead of several. The sort is
# stable, so the first of equal rows is the one kept; + 0 makes -0 equal to 0,
# as it is to ==.
duplicated_rows <- function(x) {
  n <- nrow(x)
  if (n < 2) return(logical(n))
  by_rows <- do.call(order, lapply(seq_len(ncol(x)), function(j) x[, j] + 0))
  # Whether each sorted row equals the one before, a column at a time (a copy of
  # one column at once, not of the whole matrix).
  follows_equal <- rep(TRUE, n - 1L)
  for (j in seq_len(ncol(x))) {
    column <- x[by_rows, j]
    follows_equal <- follows_equal & column[-1L] == column[-n]
  }
  marked <- logical(n)
  marked[by_rows] <- c(FALSE, follows_equal)
  marked
}

# `objective` with the first `region_extreme_points` points of a farthest-point
# traversal of `points` (a larger sample of the same region), from its most
# central point. log Q is the smallest log value, found where the region is
# thinnest: in its corners and along its edges. A sample of a couple of thousand
# points seldom reaches as deep into a sharp corner as a larger one does, and
# moves fitted to it pull the rows out of the corners; the traversal's first
# points are the corners and edges of the larger sample.
with_extremes <- function(objective, points) {
  if (nrow(points) <= nrow(objective)) return(objective)
  count <- min(region_extreme_points, nrow(points) - 1L)
  far <- farthest_points(central_point(points), points, count)
  unique(rbind(objective, far[-1, , drop = FALSE]))
}

# `candidates` as a checked matrix in the box, or NULL. A single number is the
# old meaning of the argument (candidate swaps per pass), now `swaps`.
check_candidates <- function(candidates, d, box, call) {
  if (is.null(candidates)) return(NULL)
  if (is.numeric(candidates) && is.null(dim(candidates)) && length(candidates) == 1) {
    arg_error(paste("`candidates` is a matrix of allowed points; the number of candidate",
                    "swaps per exchange pass is now set by `swaps`."), call)
  }
  candidates <- design_points(candidates)
  check_design_matrix(candidates, "candidates", call = call)
  if (ncol(candidates) != d) {
    arg_error(sprintf("`candidates` must have %d columns; it has %s%s.", d,
                      ncol(candidates), named_columns_text(candidates)), call)
  }
  unfinished <- which(rowSums(!is.finite(candidates)) > 0)
  if (length(unfinished) > 0) {
    arg_error(sprintf("`candidates` must hold finite numbers; %s not (the first is row %d).",
                      counted(length(unfinished), "row does", "rows do"), unfinished[1]),
              call)
  }
  unit <- to_unit(candidates, box)
  if (anyNA(unit) || any(unit < 0 | unit > 1)) {
    arg_error(paste0("`candidates` must be finite points in the box `lower`..`upper`",
                     outside_box_text(candidates, unit, box), "."), call)
  }
  candidates
}

# Stops unless every `start` row (box coordinates) lies inside `region`, naming
# the rows that do not.
check_start_inside <- function(start, region, box, call) {
  if (is.null(start) || is.null(region)) return(invisible())
  outside <- which(!inside_region(region, start, call, box$names))
  if (length(outside) > 0) {
    arg_error(sprintf("`start` must lie inside `region`; %s %s %s outside.",
                      if (length(outside) == 1) "row" else "rows",
                      paste(utils::head(outside, 10), collapse = ", "),
                      if (length(outside) == 1) "lies" else "lie"), call)
  }
}

# The moves' objective of `design` on `points`, with log Q, the fill distance and
# the smallest distance between two rows there. The distance leaves out the pairs
# of the first `n_start` rows, which no build changes (they may even coincide),
# when a row follows them. The factorisation's product runs on `threads` threads
# (from 64 rows and 512 points); the scores do not depend on their number.
region_scores <- function(design, points, beta, n_start = 0L,
                          objective = move_objective(FALSE), threads = 1L) {
  if (nrow(design) < 2) {
    return(list(objective = -Inf, log_Q = validation_log_Q(design, points, beta),
                fill = NA_real_, min_distance = NA_real_))
  }
  free_rows <- if (nrow(design) > n_start) seq.int(n_start + 1L, nrow(design))
               else seq_len(nrow(design))
  design_move_search_cpu_rcpp(design, points, points, free_rows, beta, objective$nugget, 0L,
                              objective$tail, objective$fill_weight,
                              objective$distance_weight, 0L, 0, Inf, threads,
                              objective$integrated)[c("objective", "log_Q", "fill",
                                                      "min_distance")]
}

# The starts: each grows `start` (or, without it, begins from the allowed point
# nearest to their mean) to n rows of allowed points.
region_starts <- function(start, n, allowed, beta) {
  first <- if (is.null(start)) {
    central_point(allowed)
  } else {
    start
  }
  n_add <- n - nrow(first)
  starts <- list(
    greedy = if (n_add == 0) first
             else widths_augment(first, allowed, n_add, beta)$design,
    farthest = farthest_points(first, allowed, n_add))
  if (is.null(start) && nrow(allowed) > n) starts$kmeans <- kmeans_points(allowed, n)
  starts
}

# The distances between the rows of `x`, a matrix with Inf for the pairs that do
# not count: a row with itself, and two of the first `n_start` rows, which no
# build changes (they may even coincide).
new_row_pairs <- function(x, n_start) {
  pair <- as.matrix(stats::dist(x))
  diag(pair) <- Inf
  pair[seq_len(n_start), seq_len(n_start)] <- Inf
  pair
}

# The smallest distance between two rows of `x` of which at least one comes after
# the first `n_start`.
new_row_distance <- function(x, n_start) min(new_row_pairs(x, n_start))

# The allowed points (in the box) with their mean added where it serves as a
# point of the design. In many dimensions a sample of a region lies near its
# boundary and none near the middle, and a design with no row there leaves the
# middle its worst-covered place: in a ball in 60 dimensions 15 rows drawn from
# the sample had a larger fill distance than the centre alone. In a few
# dimensions some allowed point lies close to the mean, and it is not added.
# `inside` is region_point_sets()' test of unit-cube rows.
with_centre <- function(allowed_box, box, inside) {
  allowed <- to_unit(allowed_box, box)
  centre <- matrix(colMeans(allowed), 1)
  central <- central_point(allowed)
  reach <- function(x) max(colSums((t(allowed) - drop(x))^2))
  if (reach(centre) >= region_centre_reach^2 * reach(central)) return(allowed_box)
  candidate <- inside(centre)
  if (!candidate$keep) return(allowed_box)
  rbind(allowed_box, candidate$box)
}

# The row of `points` nearest to their mean, as a one-row matrix.
central_point <- function(points) {
  points[which.min(colSums((t(points) - colMeans(points))^2)), , drop = FALSE]
}

# `design` grown by n_add allowed points, each the one farthest from the rows so far.
farthest_points <- function(design, allowed, n_add) {
  by_column <- t(allowed)
  nearest <- rep(Inf, nrow(allowed))
  for (i in seq_len(nrow(design))) {
    nearest <- pmin(nearest, colSums((by_column - design[i, ])^2))
  }
  for (k in seq_len(n_add)) {
    far <- which.max(nearest)
    design <- rbind(design, allowed[far, ])
    nearest <- pmin(nearest, colSums((by_column - allowed[far, ])^2))
  }
  unname(design)
}

# k-means centroids of the allowed points, each snapped to its nearest allowed
# point not taken yet. Of many candidates the centroids are those of a sample
# (a few thousand points a centroid would place them as well, at a fraction of
# the time); the snapping looks at all of them.
kmeans_points <- function(allowed, n) {
  sample_size <- max(kmeans_sample_size, kmeans_sample_per_row * n)
  clustered <- if (nrow(allowed) <= sample_size) allowed
               else allowed[sort(sample.int(nrow(allowed), sample_size)), , drop = FALSE]
  centres <- suppressWarnings(stats::kmeans(clustered, n, nstart = 3, iter.max = 50)$centers)
  by_column <- t(allowed)
  taken <- integer()
  for (k in seq_len(n)) {
    dist2 <- colSums((by_column - centres[k, ])^2)
    dist2[taken] <- Inf
    taken <- c(taken, which.min(dist2))
  }
  allowed[taken, , drop = FALSE]
}

# Move passes from `design` among its rows after the first `n_start`, on
# `objective` (move_objective()): each pass offers every free row allowed points
# near it and near the worst-covered points of `points$objective` (for the
# integrated variance, `points$integration`); the design kept is the one best on
# `points$validation`, and the moves stop after `region_patience` passes that do
# not improve it, or at `deadline` (seconds since the epoch), with `out_of_time`
# set. `scores` are region_scores() of `design` on the validation set; the
# design returned comes with its own (`score` the objective).
region_moves <- function(design, n_start, points, beta, deadline = Inf,
                         objective = move_objective(FALSE),
                         threads = 1L,
                         scores = region_scores(design, points$validation, beta, n_start,
                                                objective, threads)) {
  moved_on <- if (objective$integrated) points$integration else points$objective
  free_rows <- seq.int(n_start + 1L, length.out = nrow(design) - n_start)
  scored <- function(design, scores, passes, accepted, out_of_time) {
    c(list(design = design, score = scores$objective, passes = passes,
           accepted = accepted, out_of_time = out_of_time), scores[-1])
  }
  best <- scored(design, scores, 0L, 0L, FALSE)
  best$made <- 0L
  if (length(free_rows) == 0 || nrow(design) < 2) return(best)
  accepted <- 0L
  stalled <- 0L
  passes <- min(region_max_passes, max(3L, region_max_row_passes %/% length(free_rows)))
  for (pass in seq_len(passes)) {
    seconds <- deadline - as.numeric(Sys.time())
    if (seconds <= 0) {
      best$out_of_time <- TRUE
      break
    }
    seed <- as.double(sample.int(.Machine$integer.max, 1L))
    res <- design_move_search_cpu_rcpp(design, points$allowed, moved_on, free_rows, beta,
                                       objective$nugget, 1L, objective$tail,
                                       objective$fill_weight, objective$distance_weight,
                                       region_nearby, seed, seconds, threads,
                                       objective$integrated)
    best$out_of_time <- res$out_of_time
    if (res$accepted == 0) break
    design <- res$design
    accepted <- accepted + res$accepted
    scores <- region_scores(design, points$validation, beta, n_start, objective, threads)
    if (scores$objective > best$score) {
      best <- scored(design, scores, pass, accepted, res$out_of_time)
      stalled <- 0L
    } else {
      stalled <- stalled + 1L
      if (stalled >= region_patience) break
    }
    if (res$out_of_time) break
  }
  best$made <- accepted
  best
}

# One complete region build in the unit cube from R's current stream: every
# start improved by moves, the design kept polished off the grid of allowed
# points (in a region), then one design kept by the validation set. At
# `deadline` (seconds since the epoch) the moves and the polish stop where they
# are; the starts always run.
build_region_design <- function(start, n, beta, points, deadline = Inf,
                                show_progress = FALSE, threads = 1L, imse = FALSE) {
  n_start <- if (is.null(start)) 0L else nrow(start)
  objective <- move_objective(imse)
  starts <- region_starts(start, n, points$allowed, beta)
  bar <- lapply(starts, region_scores, points = points$validation, beta = beta,
                n_start = n_start, objective = objective, threads = threads)
  # The polish serves coverage, in a region (not among candidates).
  polishes <- !imse && !is.null(points$propose)
  # A bar over the stages: the moves from each start, then the polish.
  stage <- ""
  frame <- environment()
  if (show_progress) {
    cli::cli_progress_bar(total = length(starts) + polishes,
                          format = paste("Building the design {cli::pb_bar} {stage}",
                                         "{cli::pb_elapsed}"), .envir = frame)
  }
  done <- 0L
  tick <- function(now) {
    if (!show_progress) return(invisible())
    stage <<- now
    cli::cli_progress_update(set = done, .envir = frame)
    done <<- done + 1L
  }
  start_names <- c(greedy = "greedy", farthest = "farthest", kmeans = "k-means")
  builds <- lapply(names(starts), function(name) {
    tick(sprintf("moves, %s start", start_names[[name]]))
    region_moves(starts[[name]], n_start, points, beta, deadline, objective, threads,
                 bar[[name]])
  })
  out_of_time <- any(vapply(builds, function(b) b$out_of_time, TRUE))
  # Moves made from every start, in the build kept or not.
  made <- sum(vapply(builds, function(b) b$made, 0L))
  # The geometric bars and the polish serve coverage; for an emulator the
  # integrated variance on the validation set decides alone.
  best <- if (imse) best_scored(builds) else keep_region_build(builds, bar, n)
  if (polishes && n - n_start >= 2 && !out_of_time) {
    tick("polish")
    nearest <- function(s) nearest_two(squared_distances(points$fill, s))$first
    reached <- c(
      fill = min(vapply(starts, function(s) smooth_fill(nearest(s)), 0)),
      min_distance = 0.9 * max(vapply(starts, new_row_distance, 0, n_start)),
      log_Q = max(vapply(starts, validation_log_Q, 0, points$objective, beta)))
    # log Q alone (the Q score, not the whole objective): the polish asks for it
    # for every move.
    polished <- region_polish(best$design, n_start, points$propose, points$fill, reached,
                              points$objective, beta, deadline, threads)
    out_of_time <- polished$out_of_time
    scores <- region_scores(polished$design, points$validation, beta, n_start,
                            threads = threads)
    polished <- c(list(design = polished$design, score = scores$objective,
                       passes = best$passes, accepted = best$accepted,
                       box_rows = polished$box_rows), scores[-1])
    best <- keep_region_build(list(best, polished), bar, n)
  }
  best$validation_log_Q <- best$log_Q
  best$out_of_time <- out_of_time
  best$made <- made
  best
}

# The build to keep. The starts set the bar (`bar`, their scores on the
# validation set): the design kept should be no worse than the best start in log
# Q and fill distance, and keep 0.9 of the best start's smallest distance; among
# the builds that clear it the best objective wins, else the one that misses by
# least.
keep_region_build <- function(builds, bar, n) {
  if (n >= 2) {
    best_of <- function(name, f) f(vapply(bar, function(b) b[[name]], 0))
    # How far `above` exceeds `below`, on a log scale; 0 when it does not (also
    # when both are 0: a design that holds every candidate has fill 0).
    excess <- function(above, below) if (above <= below) 0 else log(above / below)
    miss <- vapply(builds, function(b) {
      max(best_of("log_Q", max) - b$log_Q, excess(b$fill, best_of("fill", min)),
          excess(0.9 * best_of("min_distance", max), b$min_distance))
    }, 0)
    builds <- builds[miss == min(miss)]
  }
  best_scored(builds)
}

# Of `builds`, the one with the best objective on the validation set.
best_scored <- function(builds) builds[[which.max(vapply(builds, function(b) b$score, 0))]]

# The scale for an integrated-variance build: `beta`, halved until the variance
# that a spread design of n rows (`start` grown by farthest-point selection)
# leaves on the integration points has a log above region_imse_floor. Points on
# a row of the design do not count: the variance there is the nugget's at any
# scale (a design of every candidate leaves nothing else).
region_imse_beta <- function(start, n, points, beta) {
  first <- if (is.null(start)) central_point(points$allowed) else start
  spread <- farthest_points(first, points$allowed, n - nrow(first))
  # (Squared distances from the expansion, whose rounding leaves coincident points
  # about 1e-16 apart.)
  apart <- nearest_two(squared_distances(points$integration, spread))$first > 1e-12
  if (!any(apart)) return(beta)
  open <- points$integration[apart, , drop = FALSE]
  for (halving in seq_len(20)) {
    left <- -region_scores(spread, open, beta, nrow(first),
                           move_objective(TRUE))$objective
    if (left > region_imse_floor) break
    beta <- beta / 2
  }
  beta
}

# create_design() with `region` or `candidates`: the arguments are checked, the
# result has the class and elements of a box build (no exchange or maximin
# rounds: `passes` and `accepted` count the move passes and accepted moves).
create_region_design <- function(n, d, start, unit_start, box, beta, restarts, qmc,
                                 region, candidates, threads, deadline, time_limit,
                                 show_progress, call, imse = FALSE,
                                 narrow_beta = FALSE) {
  started <- proc.time()[["elapsed"]]
  n_start <- nrow(unit_start) %||% 0L
  # The moves keep three n x n matrices and three n x m ones on the objective points,
  # the greedy start one of n values per allowed point; many candidates take most
  # for the copies made of them on the way.
  candidate_count <- if (!is.null(candidates)) nrow(candidates)
  allowed_count <- candidate_count %||% max(region_allowed_size, region_allowed_per_row * n)
  memory <- working_memory(
    3 * n^2 + 3 * n * region_objective_size + as.double(n) * allowed_count +
      region_candidate_copies * as.double(candidate_count %||% 0) * d,
    n, region_objective_size, "points the moves are scored on", candidate_count)
  check_native_size(n, call, memory)
  points <- region_point_sets(n, start, d, box, region, candidates, call, show_progress)
  if (imse && narrow_beta && n >= 2) {
    beta <- with_routine(region_imse_beta(unit_start, n, points, beta), call, memory)
  }
  # The points the reported log Q is on, in the box.
  if (is.null(qmc)) {
    qmc <- if (is.null(candidates)) {
      keeping_stream(region_qmc_points(design_qmc_size, d, TRUE, design_report_seed, region,
                                       box, call, for_build = TRUE))
    } else {
      points$allowed_box
    }
    reported_on <- if (is.null(candidates)) {
      sprintf("%d shifted Sobol points inside the region", nrow(qmc))
    } else {
      paste("the", counted(nrow(qmc), "allowed candidate", number = nrow(qmc)))
    }
  } else {
    reported_on <- qmc_label(qmc, qmc)
  }
  unit_qmc <- to_unit(qmc, box)
  builds <- with_routine(restart_builds(restarts, function(k) {
    # The polish calls `region`, which `points` holds only inside a closure, where
    # future does not look: named here, it goes to the workers with the globals
    # it uses.
    force(region)
    build_region_design(unit_start, n, beta, points, deadline, show_progress,
                        move_threads(n, nrow(points$objective), threads), imse)
  }), call, memory)
  best <- best_scored(builds)

  unit <- unname(best$design)
  design <- from_unit(unit, box)
  if (!is.null(start)) design[seq_len(n_start), ] <- start
  # New rows are the allowed points as drawn or given, not their round trip
  # through the unit cube, which could move a point on the region's edge outside.
  new_rows <- seq.int(n_start + 1L, length.out = n - n_start)
  design[new_rows, ] <- points$allowed_box[nearest_rows(unit[new_rows, , drop = FALSE],
                                                        points$allowed), , drop = FALSE]
  # Rows polished off the grid, as the region saw them.
  off_grid <- if (is.null(best$box_rows)) integer() else which(!is.na(best$box_rows[, 1]))
  if (length(off_grid) > 0) design[off_grid, ] <- best$box_rows[off_grid, , drop = FALSE]
  score <- with_routine(widths_validation_score(unit_qmc, unit, beta, threads), call,
                        memory)
  new_vorka_design(
    design = design, unit = unit, criterion = if (imse) "imse" else "coverage",
    # As in the box, no integrated variance is reported for a single row.
    log_imse = if (imse && n >= 2) -best$score else NA_real_,
    log_Q = score$log_Q, qmc_label = reported_on,
    # Where a further run would help most: the qmc point (inside the region, or a
    # candidate) the design explains least; plot() marks it.
    next_run = qmc[which.min(score$log_values), , drop = FALSE],
    validation_log_Q = best$validation_log_Q, n_start = n_start,
    beta = beta, lower = box$lower, upper = box$upper, restarts = restarts,
    passes = best$passes, accepted = best$accepted, made = best$made, maximin_rounds = 0L,
    polished = length(off_grid), region_build = TRUE,
    seconds = proc.time()[["elapsed"]] - started,
    time_limit = if (any(vapply(builds, function(b) b$out_of_time, TRUE))) time_limit)
}

# The threads that score the moves of an n-row design on m objective points:
# `threads` once a row's tried points take long enough to score (O(n m) each)
# that waking the threads pays even on a busy machine (from about 60 rows), one
# before: smaller builds gain a third of their time on idle cores, but lose a
# tenth and use 2.5 times the CPU when other builds share them.
region_threaded_work <- 2^17
move_threads <- function(n, m, threads) {
  if (as.double(n) * m >= region_threaded_work) threads else 1L
}

# For each row of `x`, the index of the nearest row of `points`.
nearest_rows <- function(x, points) {
  by_column <- t(points)
  vapply(seq_len(nrow(x)), function(i) which.min(colSums((by_column - x[i, ])^2)), 1L)
}
