#' Build a space-filling design, from nothing or around runs already made
#'
#' Makes an `n` x `d` Latin-hypercube design in the box `lower`..`upper` for a
#' computer experiment, by one of two criteria (with `start`, the new rows take
#' levels of their own; in a region or from candidates there are no levels).
#'
#' `criterion = "imse"` (the default, except in two inputs and in three from 30 runs)
#' aims at the emulator fitted on the runs: it
#' minimises the design's integrated mean squared error, the mean over the unit
#' cube of the kriging variance \eqn{1 - k(u)' R^{-1} k(u)}{1 - k(u)' R^-1 k(u)}
#' under the library's kernel with \eqn{\alpha = 1}{alpha = 1} and a wide scale
#' (`beta = 1.2` unless given), computed exactly from one-dimensional integrals in
#' closed form. From a random Latin hypercube on the levels
#' \eqn{(l - 1/2) / n} (with `start`, the new rows placed as in step 1 of the
#' coverage build below and put on levels as in its step 2, the set of levels
#' chosen by the smaller largest gap), `swaps` random swaps of one column's entries
#' between two new rows (by default 20 per entry of the design up to 200 points)
#' are each scored exactly by a rank-two update, on `threads` threads, and kept
#' when they lower the criterion; the design does not depend on the thread count.
#' Before them, random swaps raise the number of pairs of points farther apart than
#' the random start's 95% quantile of pairwise distances by half, and a swap
#' that would lower it again is refused: a Gaussian process fitted by maximum
#' likelihood often bounds its length-scales by those distances (hetGP does), and
#' a wider bound improves its fit of the inputs that hardly matter. On the
#' emulator benchmark (`bench/emulator_accuracy.R`) these designs gave lower
#' prediction errors than the coverage ones, clearly so at 10 points per input,
#' and they take a fraction of the time to build; they do not optimise log Q.
#' `passes`, `tail_points`, `keep_min_distance` and `maximin_rounds` apply to the
#' coverage build only.
#'
#' In two inputs, and in three from 10 runs per input (`n >= 30`), the default is
#' `criterion = "coverage"`: there a Gaussian process fitted on its designs
#' predicted better (`VORKA_EMU_SET=few` in `bench/emulator_accuracy.R`). On six
#' test functions of two inputs its errors were 11% to 26% lower from 10 runs per
#' input on, and the integrated-error designs were no better than a random Latin
#' hypercube at 200 runs and far worse at 500. On nine functions of three inputs
#' they were 3% to 7% lower at 10 to 100 runs per input and 3% higher at 5, where
#' the default stays `"imse"`. The coverage build takes longer: on 10 cores about
#' 3 s at 500 runs in two inputs and 16 s at 1000 in three, on 2 cores 6 s and
#' 33 s (the `"imse"` build 0.6 and 2.3 s on 15). In one input both builds give
#' the same points.
#'
#' `criterion = "coverage"` makes designs whose points cover the box well in the
#' sense of the Q score (see [q_score()]): their worst-explained point is as well
#' explained as possible, and they score best on log Q, maximin distance and
#' fill. The build has four steps, all in the unit cube:
#'
#' 1. Greedy growth: from the centre point (or from `start`), [augment_design()]
#'    adds the worst-explained point of a randomised Sobol set until there are
#'    `n` points. This gives the coverage.
#' 2. Levels: each column's values are replaced by the levels
#'    \eqn{(l - 1/2) / n}, \eqn{l = 1, \dots, n}, in the order of their ranks, so
#'    every column is a permutation of the levels and no two points share a
#'    coordinate. With `start`, its rows stay exactly as given, and the new rows
#'    take in every column distinct levels by one of three rules, the one whose
#'    design has the best log Q on the validation set: the levels nearest to
#'    where step 1 put them (which keeps the space it found around the given
#'    rows), the levels the given rows leave free (each of their coordinates
#'    removes the nearest one), or the levels of a Latin hypercube of their own,
#'    \eqn{(l - 1/2) / (n - n_0)} for \eqn{n_0} start rows. The new rows may then
#'    share a level with a given row. (On the free levels alone, runs made in one
#'    corner would leave new rows only the opposite corner.)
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
#' @section In a region or from allowed points:
#' With `region` (a function that says which points are inside) or
#' `candidates` (a matrix of allowed points), every new point of the design lies
#' inside the region (`region` said so of it, in box coordinates), or is exactly
#' one of the candidates (those inside `region` when both are given). The moves
#' take points from 4096 randomised Sobol points of the region ([qmc_points()]
#' with `region`) or from the candidates. In many dimensions such a sample has no
#' point near the middle of a ball-like region (the mean of a ball's sample reaches
#' all of it within 0.73 of the distance its most central point does in twelve
#' dimensions): where the mean reaches the sample within 0.75 of that distance and
#' lies inside, it joins the allowed points. `start` rows are kept bit for bit and
#' must lie inside the region; they may repeat a point (a run given twice): the
#' smallest distance that the build weighs is that between a new row and any
#' other. Latin-hypercube levels and column swaps do not
#' apply in a general region, so the build differs from the box's:
#'
#' 1. Starts: greedy augmentation over the allowed points (from `start`, or
#'    from the allowed point nearest to their mean), farthest-point selection,
#'    and, without `start`, k-means centroids of the allowed points (of a
#'    sample of 32768 of them, or 16 a row, when there are more), each snapped
#'    to the nearest allowed point.
#' 2. Moves: from each start, passes over the new rows move one row at a time
#'    to another allowed point (near the row, or near the points of the region
#'    that are worst explained or farthest from the design). A move is scored
#'    by a rank-one update of the factorisation in O(n m), and a move taken
#'    brings the factorisation up to date by the rank-two update of its row in
#'    O(n^2 + n m), which confirms the objective (refactorised exactly every 256
#'    moves). The objective, on a second set of 2048 points of
#'    the region (or of the candidates) and the 32 points of a larger set (the
#'    16384 of step 4, or all the candidates) that a farthest-point traversal
#'    reaches first (the region's corners and edges, where the smallest log
#'    values lie and where 2048 points seldom reach), balances three goals:
#'    the mean of the 20 smallest log values (coverage in the sense of the Q
#'    score), minus 3 times the log of a soft fill distance (the largest
#'    distance from a point of the region to the design, smoothed as a
#'    32-power mean), plus 3 times the log of the smallest distance between
#'    two design points (the maximin criterion, which takes the place of the
#'    maximin rounds).
#' 3. Guard: after every pass the objective is computed on a validation set of
#'    8192 further points of the region (or the candidates); the moves stop
#'    after two passes without improving it, or after 10 passes (400 / the
#'    number of new rows, at least 3, when there are more than 40 new rows),
#'    and the best design there is kept. The starts set a bar on the
#'    validation set (their best log Q and fill distance, 0.9 of their best
#'    smallest distance): of the improved starts, the one that clears it with
#'    the best objective is kept, else the one that misses it by least.
#' 4. Polish (in a region, not from candidates): the design kept leaves the
#'    grid of allowed points. Sweeps over the new rows try, for each row, 16
#'    points drawn around it that `region` accepts, and move it to the one
#'    that most lowers the larger of two ratios: the fill distance on 16384
#'    further points of the region (smoothed as a 64-power mean) over the
#'    starts' best, and 0.9 of the starts' best smallest distance over the
#'    design's. When no try lowers it, a try that keeps it and lowers the sum
#'    of the two ratios (the separation there smoothed over all pairs) is
#'    taken, so that the other rows can make room. No move takes log Q on the
#'    objective points (from a factorisation kept through the sweeps, by the
#'    rank-one update) below the starts' best; at most 30 sweeps and 480 rows
#'    tried in all (but one sweep at least), and three sweeps without a move end
#'    it. The polished
#'    design is kept by the rule of step 3, against the design before it. A
#'    few thousand allowed points leave gaps of a sizeable share of the fill
#'    distance in five dimensions; the polish closes them.
#'
#' The best of the `restarts` is kept by its validation objective.
#'
#' For an emulator, `criterion = "imse"` (asked for by name: in a region the
#' default is the build above) changes the moves' objective to -log of the
#' kriging variance 1 - k(u)' R^-1 k(u) averaged over the 2048 points of the
#' region (or of the candidates), at `beta = 1.2` unless given and with a nugget of
#' 1e-6, as in the box: the integrated mean squared error of an emulator fitted on
#' the runs. Where n rows
#' are many for the region (from about 30 in a thin two-dimensional one), the
#' kernel at that scale is so smooth that rounding errors reach the size of the
#' variance left; a `beta` not given is then halved until the log variance of a
#' farthest-point design of n rows is above -10, and the result's `beta` says
#' which was used. Steps 1 to 3
#' are as above, except that the validation set's integrated variance alone picks
#' the passes and the start (no bar), and there is no polish; `log_imse` is its log
#' there. In five regions of the package's benchmark (`bench/regions_emulator.R`),
#' a Gaussian process fitted on these designs had 9% less error on average than on
#' the default build's, and less than on those of k-means centroids, MaxPro or
#' farthest-point selection; k-means did better on a function with narrow bumps.
#'
#' `passes`, `swaps`, `tail_points`, `keep_min_distance` and `maximin_rounds`
#' concern the box build only. The reported `log_Q` is on the first 4096 points
#' inside the region of the Sobol sequence under a fixed random shift (or on the
#' candidates) unless `qmc` is given.
#' Errors in `region` (an error, `NA`, a result of the wrong type or length)
#' stop the build with a message that names `region` (and the names of the
#' columns it saw, if any); a warning in it is passed on once for each message,
#' as "`region` warned: ...", although the build calls it many times. The build
#' draws four sets of points inside the region, each from its own randomised Sobol
#' sequence, about 31000 points in all (the largest set 16384, the most that
#' [qmc_points()] finds in a region of that share): a region that holds less than
#' about 1/8000 of the box is refused with the share found (nine mixture
#' components, as their first eight proportions, whose sum is at most one: 1/40320
#' of the box), and a small share costs time (eight components, 1/5040 of the
#' box: a build of 20 runs takes about 20 s, most of it drawing).
#'
#' With `restarts = k`, k designs are built from independent random streams and
#' the one best on the common validation set (drawn from the caller's stream
#' before the restarts) is kept. The restarts run through
#' [future.apply::future_lapply()], so [future::plan()] decides where: one after
#' the other by default, in parallel with `plan(multisession)`, or on a cluster.
#' The result depends only on R's random-number state at the call
#' (`set.seed()`), not on the plan (nor on `threads`), unless `time_limit` stops
#' the build: where it stops depends on the machine's speed, and the result says
#' so. A `region` function goes to the workers with
#' the variables and packages it uses, found by future's rules. The workers load
#' VORKA from their own library path: for a copy installed outside R's libraries,
#' set `R_LIBS` before R starts (`library(lib.loc =)` tells only this session).
#'
#' `threads` and the restarts' workers multiply: with `plan(multisession,
#' workers = w)` each of the w builds runs `threads` threads, so the default
#' shares the cores among the workers. In a forked worker (`plan(multicore)`,
#' [parallel::mclapply()]) a build runs on one thread, whatever `threads` says:
#' the threads of the process it was forked from do not carry over.
#'
#' With a finite `time_limit`, a build in the box that reaches it finishes the
#' step it is in (a batch of candidate swaps, a validation score, a maximin
#' round) and returns the best design found so far; the start (greedy growth or
#' the random Latin hypercube), the levels and, for `"imse"`, the set-up of the
#' swap search (factorisations of n x n matrices: about 15 s at 2000 runs on two
#' threads) always run, and `print()` says that the limit was reached. A build in a region or from candidates stops its moves
#' or its polish before the next row; its starts always run.
#'
#' A long build shows a progress bar when `progress` is `TRUE` (by default when R
#' is interactive) and the plan is sequential: the swaps scored so far for
#' `"imse"`, the stage and the validation log Q so far for `"coverage"`, the
#' stage (the start being moved,
#' the polish) in a region or from candidates, and before it the points of a region
#' found so far (slow only in a region that holds a small share of the box). An
#' interrupt (Ctrl-C) ends a build at once, with no result. Under a multisession
#' or cluster plan, an interrupt that reaches only this R process (not the
#' workers, as a terminal's Ctrl-C does) leaves the workers' builds running until
#' they end, which a finite `time_limit` bounds; and after an interrupt future's
#' workers may not answer again until the plan is set anew
#' (`plan(sequential); plan(multisession)`).
#'
#' @param n Number of design points, a whole number of at least 1.
#' @param d Number of dimensions, a whole number of at least 1.
#' @param start An optional matrix of existing runs (or a data frame of numbers,
#'   or a result of `create_design()`, [augment_design()] or [optimize_design()])
#'   with `d` columns and at most `n` rows,
#'   in the box; its rows are the first rows of the result, unchanged, and its
#'   column names, if any, name the result's columns. Around a few given runs the
#'   coverage build covers the space better than [augment_design()] from them;
#'   around hundreds, the greedy augmentation is faster and can be better (500
#'   runs of a maximin Latin hypercube in three inputs grown to 1000: held-out
#'   log Q -2.76 in 2 s against -3.05 in 40 s).
#' @param lower,upper The box's lower and upper bounds, one number or one per
#'   column, with `lower < upper`. Bounds given one per column with names name
#'   the result's columns (unless `start` has column names, which must then be
#'   the same).
#' @param beta Kernel scale in the unit cube, one number or, in the box, one per
#'   column (a wider scale for an input expected to matter less). By default 1.2 for
#'   `"imse"` and, for `"coverage"`, the one [q_score()] uses for `n` points in
#'   `d` dimensions.
#' @param restarts Number of independent builds to keep the best of.
#' @param qmc An optional matrix (or data frame of numbers) of qmc points in the
#'   box, on which the reported log Q is computed; by default 4096 points of the
#'   Sobol sequence under a fixed random shift, `qmc_points(4096, d, randomize =
#'   TRUE, seed = 1)` in the unit cube, which the build itself never uses (the
#'   sequence without a shift holds the origin, which would decide log Q). Its columns
#'   are taken in order, as those of `candidates`.
#' @param passes Largest number of exchange passes of the coverage build in the
#'   box.
#' @param swaps For `"coverage"`, candidate swaps scored per exchange pass, by
#'   default 32 per point up to 80 points, \eqn{32 \sqrt{80 n}}{32 sqrt(80 n)}
#'   beyond, and at least 1280; for `"imse"`, random swaps scored in all, by
#'   default `20 * min(n, 200) * d` (a swap's cost grows like \eqn{n^2}{n^2}).
#' @param tail_points How many of the smallest log values the exchange search of
#'   the coverage build averages, a whole number of at least 1.
#' @param keep_min_distance Refuse exchange swaps that would make the smallest
#'   distance between two points smaller.
#' @param maximin_rounds Most maximin rounds the coverage build in the box tries
#'   (it keeps those that leave its coverage as it was).
#' @param progress Show a progress bar.
#' @param region `NULL` for the whole box, or a function of a k x d matrix of
#'   points in box coordinates, its columns named as the design's (if at all:
#'   `x[, "load"]` as well as `x[, 2]`), that returns k logical values, `TRUE`
#'   inside; see the section "In a region or from allowed points". It is called
#'   with at least two rows at a time (a single point is asked about twice), so
#'   that `x[, 1:2]` stays a matrix, and on blocks of up to 65536 points: a
#'   region that holds a small share of the box is asked about millions of
#'   points, so work on the whole matrix at once (`rowSums()`, comparisons), not
#'   row by row with `apply()`. R's random-number state is put back after each
#'   call, so a region that draws random numbers (or sets a seed) does not change
#'   the build's.
#' @param candidates `NULL`, or a matrix (or a data frame of numbers, such as
#'   [expand.grid()] gives) of allowed points with `d` columns in the box: every
#'   new point of the design is one of its rows. The design's
#'   columns take the column names of `start`, else the names of `lower` or
#'   `upper`, else the column names of `candidates`. The candidates' columns are
#'   taken in order: named as the design's columns in another order, they are
#'   refused. Repeated rows count once. A million candidates in five dimensions
#'   take some 20 seconds for a design of 30 points, a hundred thousand about 5.
#' @param criterion `"imse"` (designs for emulators) or `"coverage"` (designs
#'   that fill the space in the sense of the Q score); see Details. By default
#'   `"imse"`, but `"coverage"` in two inputs and in three from 30 runs, where its
#'   designs gave the better emulators. In a region or from candidates the default
#'   is the build of "In a region or from allowed points", and `"imse"`, given by
#'   name, builds there for an emulator (see that section).
#' @param threads Threads that score the candidate swaps of a build in the box
#'   (and the coverage build's validation points), and the moves of a build in a
#'   region or from candidates of about 60 rows or more (their tried points and
#'   validation scores, and from about 250 rows the updates of the moves taken and
#'   the polish's log Q; smaller builds run on one thread), and that refactorise
#'   their designs, a whole number of at least 1;
#'   by default the cores available
#'   ([parallelly::availableCores()]) divided among the plan's workers. The
#'   design does not depend on it. A search that finds its batches scored faster
#'   on one thread (small designs, or cores busy with other work) uses one for a
#'   while, trying again from time to time.
#' @param time_limit Seconds after which a build stops at the end of its current
#'   step and returns the best design so far; `Inf` (the default) for none. The
#'   limit is for the whole call: restarts that run one after the other share it,
#'   and those that start after it only build their starts.
#' @return An object of class `"vorka_design"`: [as.matrix()] gives the design
#'   and [as.data.frame()] the same as a table of runs (for [utils::write.csv()]);
#'   `print()`, `summary()` and `plot()` describe it. Its elements are `design`
#'   (the design in the box), `unit` (in the unit cube), `log_Q` (on `qmc`, in
#'   the unit cube, at `beta`; for `"imse"`, where `beta` is wide, it is the log of
#'   one minus the largest kriging variance there), `qmc_label` (which points
#'   those are), `validation_log_Q`, `maximin` (smallest distance
#'   between two points of `unit`), `criterion`, `log_imse` (the log integrated
#'   mean squared error of `unit` at `beta`; `NA` for a coverage build, whose
#'   `validation_log_Q` is `NA` in turn for an `"imse"` build), `n_start`, `beta`,
#'   `lower`, `upper`,
#'   `restarts`, `passes` and `accepted` (exchange passes and accepted swaps of
#'   the kept build), `made` for a coverage build (the swaps its passes accepted,
#'   in the kept design or not: the validation set may keep none of them, in a
#'   region the moves from every start), `maximin_rounds` (its maximin rounds
#'   kept), `seconds` and
#'   `time_limit` (the limit when a build reached it, else `NULL`); a build in a
#'   region or from candidates also has `region_build` (`TRUE`), `polished` (the
#'   number of rows the polish moved off the allowed points) and `next_run` (the
#'   point of `qmc`, by default inside the region or a candidate, that the design
#'   explains least: where a further run would help most; `plot()` marks the same
#'   point for any design).
#'
#'   `summary()` reports the design's quality in the unit cube: log Q on `qmc`
#'   (and on the validation set, or the log integrated mean squared error of an
#'   `"imse"` build), the maximin distance, the smallest distance between two
#'   levels of one input (against 1/n, a Latin hypercube's spacing, in the box), and the
#'   share of coordinates within 0.05 of a face of the cube; then the build's
#'   restarts, passes, exchanges, maximin rounds and time, and the box.
#' @examples
#' set.seed(1)
#' x <- create_design(12, 2)
#' x
#' head(as.matrix(x))
#' # two more runs for an existing design, in the box [0, 10] x [-1, 1]
#' runs <- cbind(c(2, 8), c(-0.5, 0.5))
#' more <- create_design(4, 2, start = runs, lower = c(0, -1), upper = c(10, 1))
#' as.matrix(more)
#' # mixture proportions of three components: the first two, with a sum of at
#' # most 1, and the third from them
#' set.seed(1)
#' mix <- create_design(10, 2, region = function(p) rowSums(p) <= 1)
#' cbind(as.matrix(mix), 1 - rowSums(as.matrix(mix)))
#' # in a disc, and from a list of allowed settings
#' disc <- function(x) rowSums((x - 0.5)^2) <= 0.2
#' inside <- create_design(10, 2, region = disc)
#' plot(as.matrix(inside), asp = 1)
#' settings <- expand.grid(speed = seq(0, 1, 0.05), load = seq(0, 1, 0.05))
#' chosen <- create_design(8, 2, candidates = settings,
#'                         region = function(x) x[, "speed"] + x[, "load"] <= 1.5)
#' @export
create_design <- function(n, d, start = NULL, lower = 0, upper = 1,
                          beta = NULL, restarts = 1, qmc = NULL,
                          passes = 3, swaps = NULL, tail_points = 40,
                          keep_min_distance = TRUE, maximin_rounds = ceiling(4000 / n),
                          progress = interactive(), region = NULL, candidates = NULL,
                          criterion = c("imse", "coverage"), threads = default_threads(),
                          time_limit = Inf) {
  call <- sys.call()
  criterion_given <- !missing(criterion)
  beta_given <- !is.null(beta)
  criterion <- check_choice(criterion, c("imse", "coverage"), "criterion", call)
  check_count(n, "n", lowest = 1, call = call)
  check_count(d, "d", lowest = 1, call = call)
  check_sobol_dimension(d, call)
  box <- design_box(lower, upper, d, call)
  start <- design_points(start)
  # Before the box: columns in another order would seem to leave it.
  check_column_order(start, "start", box$names, "the bounds", call)
  unit_start <- check_start(start, n, d, box, call)
  in_region <- !is.null(region) || !is.null(candidates)
  # In a region, and in a box of few inputs, the default is the coverage build;
  # the build for an emulator is asked for by name there.
  if (!criterion_given && (in_region || coverage_by_default(n, d))) {
    criterion <- "coverage"
  }
  beta <- beta %||% if (criterion == "imse") imse_beta else default_beta(n, d)
  check_widths(beta, d, call)
  if (in_region && length(beta) != 1) {
    arg_error("`beta` must be one number in a build in a region or from candidates.", call)
  }
  swaps <- swaps %||% if (criterion == "imse") imse_swaps(n, d) else default_candidates(n)
  check_count(restarts, "restarts", lowest = 1, call = call)
  check_count(passes, "passes", lowest = 0, call = call)
  check_count(swaps, "swaps", lowest = 0, call = call)
  check_count(tail_points, "tail_points", lowest = 1, call = call)
  check_count(maximin_rounds, "maximin_rounds", lowest = 0, call = call)
  check_count(threads, "threads", lowest = 1, call = call)
  if (!is.numeric(time_limit) || length(time_limit) != 1 || is.na(time_limit) ||
      time_limit <= 0) {
    arg_error("`time_limit` must be a positive number of seconds (Inf for none).", call)
  }
  check_flag(keep_min_distance, "keep_min_distance", call)
  check_flag(progress, "progress", call)
  check_region_function(region, call)
  check_column_order(candidates, "candidates", colnames(start) %||% box$names,
                     if (is.null(colnames(start))) "the bounds" else "`start`", call)
  candidates <- check_candidates(candidates, d, box, call)
  # On the wall clock, which restarts in other processes share.
  deadline <- as.numeric(Sys.time()) + time_limit
  column_names <- design_column_names(start, candidates, box, call)
  qmc <- design_points(qmc)
  check_given_qmc(qmc, d, box, column_names, call)
  # `region` sees the columns under the design's names.
  box$names <- column_names
  if (in_region) {
    return(once_per_message({
      check_start_inside(start, region, box, call)
      name_columns(
        create_region_design(n, d, start, unit_start, box, beta, restarts, qmc, region,
                             candidates, threads, deadline, time_limit,
                             isTRUE(progress) && sequential_plan(), call,
                             imse = criterion == "imse", narrow_beta = !beta_given),
        column_names)
    }))
  }
  if (is.null(qmc)) {
    unit_qmc <- qmc_points(design_qmc_size, d, randomize = TRUE, seed = design_report_seed)
  } else {
    unit_qmc <- to_unit(qmc, box)
  }

  started <- proc.time()[["elapsed"]]
  if (criterion == "imse") {
    return(name_columns(
      create_imse_design(n, d, start, unit_start, box, beta, restarts, unit_qmc,
                         qmc_label(qmc, unit_qmc), swaps, as.integer(threads), deadline,
                         time_limit, isTRUE(progress) && sequential_plan(), started, call),
      column_names))
  }
  validation <- qmc_points(design_validation_size, d, randomize = TRUE)
  settings <- list(passes = passes, candidates = swaps, tail_points = tail_points,
                   keep_min_distance = keep_min_distance, maximin_rounds = maximin_rounds,
                   threads = as.integer(threads), deadline = deadline)
  show_progress <- isTRUE(progress) && sequential_plan()
  # An error of the native steps names this call, as in the other exported functions;
  # the exchange search keeps three n x n and three n x m matrices.
  searched <- design_qmc_size + design_hard_limit
  builds <- with_routine(restart_builds(restarts, function(k) {
    build_design(unit_start, n, beta, validation, settings, show_progress)
  }), call, working_memory(3 * n^2 + 3 * n * searched, n, searched))
  scores <- vapply(builds, function(b) b$validation_log_Q, 0)
  best <- builds[[which.max(scores)]]

  unit <- best$design
  design <- from_unit(unit, box)
  if (!is.null(start)) design[seq_len(nrow(start)), ] <- start
  name_columns(new_vorka_design(
    design = design, unit = unit, criterion = "coverage", log_imse = NA_real_,
    log_Q = with_routine(widths_validation_score(unit_qmc, unit, beta, threads)$log_Q,
                         call),
    qmc_label = qmc_label(qmc, unit_qmc),
    validation_log_Q = best$validation_log_Q, n_start = nrow(unit_start) %||% 0L,
    beta = beta, lower = box$lower, upper = box$upper, restarts = restarts,
    passes = best$passes, accepted = best$accepted, made = best$made,
    maximin_rounds = best$maximin_rounds,
    seconds = proc.time()[["elapsed"]] - started,
    time_limit = if (any(vapply(builds, function(b) b$out_of_time, TRUE))) time_limit),
    column_names)
}

# The builds of `restarts`, through future (the user's plan decides where), each
# on its own random stream. A build in thousands of dimensions sends its
# validation points (16384 x d) with it, past future's default limit on what a
# build may take along (500 MiB): the builds' own data is let through.
restart_builds <- function(restarts, build) {
  old <- options(future.globals.maxSize = Inf)
  on.exit(options(old))
  # Recent versions of future turn an interrupt during a future into an
  # error ("A future ... was interrupted"): it is an interrupt again here, so that
  # Ctrl-C ends every build alike and handlers of interrupts see it.
  tryCatch(future.apply::future_lapply(seq_len(restarts), build, future.seed = TRUE),
           FutureInterruptError = function(e) interrupt_again())
}

# Signals an interrupt as Ctrl-C does: to the handlers established for one, else
# back to the top level.
interrupt_again <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}

# The names of the design's columns: those of `start`, else of the bounds, else of
# `candidates` (whose names may be a data frame's defaults, as expand.grid()'s
# Var1, Var2). Names given both with `start` and with the bounds must agree.
design_column_names <- function(start, candidates, box, call) {
  given <- colnames(start)
  if (!is.null(given) && !is.null(box$names) && !identical(given, box$names)) {
    arg_error(sprintf(paste("The column names of `start` (%s) differ from those of the",
                            "bounds (%s); give the columns one set of names."),
                      paste(given, collapse = ", "), paste(box$names, collapse = ", ")),
              call)
  }
  given %||% box$names %||% colnames(candidates)
}

# The design's columns named as the user's `start` (or `candidates`) columns or
# bounds are; the unit-cube copy stays unnamed.
name_columns <- function(x, column_names) {
  if (!is.null(column_names)) {
    colnames(x$design) <- column_names
    if (!is.null(x$next_run)) colnames(x$next_run) <- column_names
  }
  x
}

# `qmc` as create_design() takes it: NULL, or a matrix of finite points with d
# columns in the box (points outside it would score coverage where no run can
# go), checked before any build starts.
check_given_qmc <- function(qmc, d, box, column_names, call) {
  if (is.null(qmc)) return(invisible())
  if (is.data.frame(qmc)) check_design_matrix(qmc, "qmc", call)
  if (!is.matrix(qmc) || !is.numeric(qmc) || ncol(qmc) != d || nrow(qmc) == 0 ||
      !all(is.finite(qmc))) {
    arg_error(sprintf(paste("`qmc` must be a matrix of finite points with d = %d columns,",
                            "at least one row."), d), call)
  }
  check_column_order(qmc, "qmc", column_names, "the design", call)
  outside <- which(rowSums(sweep(qmc, 2, box$lower, "<") |
                           sweep(qmc, 2, box$upper, ">")) > 0)
  if (length(outside) > 0) {
    arg_error(sprintf(paste0("`qmc` must lie in the box `lower`..`upper`; %s outside",
                             " (the first is row %d)%s."),
                      counted(length(outside), "point is", "points are"), outside[1],
                      outside_box_text(qmc, to_unit(qmc, box), box)), call)
  }
}

qmc_label <- function(qmc, unit_qmc) {
  if (is.null(qmc)) sprintf("%d shifted Sobol points", nrow(unit_qmc))
  else paste("the", counted(nrow(unit_qmc), "given qmc point", number = nrow(unit_qmc)))
}

# The integrated-error build (R/design_imse.R), `restarts` times, keeping the
# build of the smallest log IMSE.
create_imse_design <- function(n, d, start, unit_start, box, beta, restarts, unit_qmc,
                               label, swaps, threads, deadline, time_limit, show_progress,
                               started, call) {
  widths <- rep_len(as.double(beta), d)
  progress <- progress_reporter(swaps * restarts, "Building the design",
                                show = show_progress)
  # R, M and R^-1, and the kernel and integral tables: one pair for a Latin
  # hypercube, one per column next to given rows. (The report's log Q on the qmc
  # points follows.)
  tables <- if (is.null(unit_start)) 1 else d
  builds <- with_routine(restart_builds(restarts, function(k) {
    # The bar counts the swaps of all restarts, which run here one after the other.
    shown <- if (!is.null(progress)) function(done) progress((k - 1) * swaps + done)
    imse_build(unit_start, n, d, widths, swaps, threads, deadline - as.numeric(Sys.time()),
               shown)
  }), call, working_memory((3 + 2 * tables) * n^2, n, nrow(unit_qmc)))
  scores <- vapply(builds, function(b) b$log_imse, 0)
  best <- builds[[if (all(is.na(scores))) 1L else which.min(scores)]]
  unit <- best$design
  design <- from_unit(unit, box)
  if (!is.null(start)) design[seq_len(nrow(start)), ] <- start
  new_vorka_design(
    design = design, unit = unit, criterion = "imse", log_imse = best$log_imse,
    log_Q = with_routine(widths_validation_score(unit_qmc, unit, beta, threads)$log_Q,
                         call),
    qmc_label = label,
    validation_log_Q = NA_real_, n_start = nrow(unit_start) %||% 0L, beta = beta,
    lower = box$lower, upper = box$upper, restarts = restarts, passes = 0L,
    accepted = best$accepted, maximin_rounds = 0L,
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
  # Bounds given one per column may name the columns.
  names <- Filter(function(x) length(x) == d, list(names(lower), names(upper)))
  lower <- rep_len(as.double(lower), d)
  upper <- rep_len(as.double(upper), d)
  if (any(lower >= upper)) arg_error("`lower` must be below `upper` in every column.", call)
  if (any(!is.finite(upper - lower))) {
    arg_error("The box is too wide: `upper - lower` must be a finite number in every column.",
              call)
  }
  list(lower = lower, upper = upper, names = if (length(names) > 0) names[[1]])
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
    arg_error(sprintf("`start` must have %d columns and at most %d rows; it has %s%s and %s.",
                      d, n, counted(ncol(start), "column"), named_columns_text(start),
                      counted(nrow(start), "row")), call)
  }
  if (!all(is.finite(start))) arg_error("`start` must hold finite numbers.", call)
  unit <- to_unit(start, box)
  if (anyNA(unit) || any(unit < 0 | unit > 1)) {
    arg_error(paste0("`start` must lie in the box `lower`..`upper`",
                     outside_box_text(start, unit, box), "."), call)
  }
  unname(unit)
}

# " (a, b, c)": the column names of `x`, when it has any (a column too many from
# read.csv() of a file written with row names shows as "X").
named_columns_text <- function(x) {
  if (is.null(colnames(x))) "" else sprintf(" (%s)", paste(colnames(x), collapse = ", "))
}

# Where points (`x`, and `unit`, the same in the unit cube) leave the box: the
# first column that does, with the range of its values and the box's, so that
# points given in their own units without `lower` and `upper` (which default to
# 0 and 1) say what to set.
outside_box_text <- function(x, unit, box) {
  column <- which(colSums(is.na(unit) | unit < 0 | unit > 1) > 0)[1]
  # (A value past a bound by its last digit can map onto the bound.)
  if (is.na(column)) return("")
  sprintf("; %s holds values from %s to %s, outside %s to %s", column_label(x, column),
          format(min(x[, column]), digits = 4), format(max(x[, column]), digits = 4),
          format(box$lower[column], digits = 4), format(box$upper[column], digits = 4))
}

# Candidate swaps per exchange pass: 32 per point up to 80 points, then growing
# like the square root of n, as the swaps a pass accepts do (about n^0.5 at 20
# dimensions); more candidates there cost time and gain little.
default_candidates <- function(n) max(1280, round(32 * sqrt(n * min(n, 80))))

# Whether a build of n points in a box of d inputs aims at coverage by default: in
# two inputs, and in three from 10 runs per input, where its designs gave the
# better emulators (the help's Details, bench/README.md "Few inputs"). In one input
# both builds give the same points.
coverage_by_default <- function(n, d) d == 2L || (d == 3L && n >= 10L * d)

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
