# Designs in a region or from allowed points: the rank-one move update, the move
# search's objective, and create_design(region =, candidates =).

move_values <- function(design, qmc, beta, row, point) {
  .Call("_VORKA_design_move_log_values_cpu_rcpp", design, qmc, beta, 1e-8, row,
        matrix(point, 1), PACKAGE = "VORKA")
}
move_search <- function(design, allowed, qmc, rows, passes, beta = 0.05, seed = 1,
                        seconds = Inf, threads = 1L, integrated = FALSE) {
  .Call("_VORKA_design_move_search_cpu_rcpp", design, allowed, qmc, rows, beta, 1e-8,
        passes, 5L, if (integrated) 0 else 3, if (integrated) 0 else 3, 8L, seed, seconds,
        threads, integrated, PACKAGE = "VORKA")
}

test_that("a move's update matches a refactorisation of the moved design", {
  cases <- list(list(n = 12, d = 3, beta = 0.05, seed = 1),
                list(n = 25, d = 2, beta = 0.01, seed = 2),
                # wide kernels: a condition number near 10^5
                list(n = 30, d = 2, beta = 0.1, seed = 3),
                # narrow kernels in many dimensions: each row explains its nearest
                # qmc points almost alone, and moving it takes nearly all of that away
                list(n = 8, d = 40, beta = 1e-3, seed = 5))
  for (case in cases) {
    inp <- random_inputs(case$n, 300, case$d, case$seed)
    for (row in c(1, case$n %/% 2, case$n)) {
      point <- runif(case$d)
      moved <- inp$design
      moved[row, ] <- point
      # Absolute error: log values near 0 make a relative one meaningless.
      error <- drop(move_values(inp$design, inp$qmc, case$beta, row, point)) -
        ref_log_values(inp$qmc, moved, 1, case$beta, 1e-8)
      expect_lt(max(abs(error)), 1e-10, label = sprintf("n %d, row %d", case$n, row))
    }
  }
  # A move onto a qmc point whose old scale is some 1e-200 of the new kernel:
  # the point is explained exactly, not scored as an overflow.
  inp <- random_inputs(5, 100, 40, 6)
  moved <- inp$design
  moved[2, ] <- inp$qmc[7, ]
  error <- drop(move_values(inp$design, inp$qmc, 1e-6, 2, inp$qmc[7, ])) -
    ref_log_values(inp$qmc, moved, 1, 1e-6, 1e-8)
  expect_lt(max(abs(error)), 1e-10)
  inp <- random_inputs(6, 50, 2, 4)
  expect_error(move_values(inp$design, inp$qmc, 0.05, 7, c(0.1, 0.2)), "`row`")
})

# The move search's objective in plain R: the mean of the 5 smallest log values,
# minus 3 log of the soft fill distance, plus 3 log of the smallest distance
# between two rows of which one at least is free.
ref_move_objective <- function(design, qmc, beta, free = seq_len(nrow(design))) {
  lv <- ref_log_values(qmc, design, 1, beta, 1e-8)
  near <- apply(as.matrix(dist(rbind(design, qmc)))[-seq_len(nrow(design)),
                                                    seq_len(nrow(design))], 1, min)
  soft_fill <- mean(near^32)^(1 / 32)
  pair <- as.matrix(dist(design))
  fixed <- setdiff(seq_len(nrow(design)), free)
  pair[fixed, fixed] <- Inf
  diag(pair) <- Inf
  mean(sort(lv)[1:5]) - 3 * log(soft_fill) + 3 * log(min(pair))
}

test_that("the move search keeps fixed rows, moves to allowed points and reports its objective exactly", {
  set.seed(5)
  design <- matrix(runif(10 * 2), 10)
  allowed <- matrix(runif(400 * 2), ncol = 2)
  qmc <- matrix(runif(500 * 2), ncol = 2)
  free <- 4:10
  start <- move_search(design, allowed, qmc, free, 0L)
  res <- move_search(design, allowed, qmc, free, 5L)
  expect_identical(res$design[1:3, ], design[1:3, ])
  moved <- which(rowSums(res$design != design) > 0)
  expect_gt(length(moved), 0)
  expect_true(all(moved %in% free))
  key <- function(m) apply(m, 1, function(r) paste(sprintf("%a", r), collapse = " "))
  expect_true(all(key(res$design[moved, , drop = FALSE]) %in% key(allowed)))
  expect_equal(res$objective, ref_move_objective(res$design, qmc, 0.05, free),
               tolerance = 1e-10)
  expect_equal(start$objective, ref_move_objective(design, qmc, 0.05, free),
               tolerance = 1e-10)
  expect_gt(res$objective, start$objective)
  expect_identical(res$accepted, as.integer(sum(res$trace[, 5])))
  expect_equal(res$log_Q, min(ref_log_values(qmc, res$design, 1, 0.05, 1e-8)),
               tolerance = 1e-10)
  expect_identical(move_search(design, allowed, qmc, free, 5L), res)
  # Threads beyond a row's batches are not started (nor their memory taken).
  expect_identical(move_search(design, allowed, qmc, free, 5L,
                               threads = .Machine$integer.max), res)
  expect_false(res$out_of_time)
  # No time: the search stops before its first row, with the design as given.
  late <- move_search(design, allowed, qmc, free, 5L, seconds = 0)
  expect_true(late$out_of_time)
  expect_identical(late$design, design)
  expect_identical(late$accepted, 0L)
  # Two fixed rows at one point (a run given twice): their distance, 0, cannot
  # change and does not count, and the free rows still move.
  twice <- replace(design, cbind(2, 1:2), design[1, ])
  apart <- move_search(twice, allowed, qmc, free, 5L)
  expect_gt(apart$accepted, 0)
  pair <- as.matrix(dist(apart$design))
  pair[1:3, 1:3] <- Inf
  diag(pair) <- Inf
  expect_equal(apart$min_distance, min(pair), tolerance = 1e-12)
  # One free row moves alone; a design of one row has no pair to keep apart.
  alone <- move_search(design, allowed, qmc, 10L, 5L)
  expect_gt(alone$accepted, 0)
  expect_identical(alone$design[1:9, ], design[1:9, ])
  expect_equal(alone$objective, ref_move_objective(alone$design, qmc, 0.05, 10L),
               tolerance = 1e-10)
  expect_error(move_search(design, allowed, qmc, integer(), 1L),
               "`free_rows` must name at least one row of the design.", fixed = TRUE)
  expect_error(move_search(design[1, , drop = FALSE], allowed, qmc, 1L, 1L),
               "The move search needs a design of at least two rows.", fixed = TRUE)
  expect_error(move_search(design, allowed[, 1, drop = FALSE], qmc, free, 1L), "`allowed`")
  expect_error(move_search(design, allowed, qmc, free, 1L, seconds = NA), "`seconds`")
  expect_error(move_search(design, allowed, qmc, free, 1L, threads = 0L), "`threads`")
})

test_that("the integrated objective is the kriging variance over the qmc points", {
  set.seed(8)
  design <- matrix(runif(12 * 2), 12)
  allowed <- matrix(runif(300 * 2), ncol = 2)
  qmc <- matrix(runif(400 * 2), ncol = 2)
  free <- 3:12
  # -log of the mean over the qmc points of 1 - k(u)' R^-1 k(u), in plain R.
  ref <- function(x) -log(mean(-expm1(ref_log_values(qmc, x, 1, 0.2, 1e-8))))
  search <- function(passes, threads = 1L) {
    move_search(design, allowed, qmc, free, passes, beta = 0.2, threads = threads,
                integrated = TRUE)
  }
  start <- search(0L)
  expect_equal(start$objective, ref(design), tolerance = 1e-10)
  res <- search(4L)
  expect_gt(res$accepted, 0)
  expect_equal(res$objective, ref(res$design), tolerance = 1e-10)
  expect_gt(res$objective, start$objective)
  expect_identical(res$design[1:2, ], design[1:2, ])
  expect_identical(search(4L, threads = 3L), res)
  # It is not the coverage objective's search.
  expect_false(identical(move_search(design, allowed, qmc, free, 4L, beta = 0.2)$design,
                         res$design))
})

test_that("accepted moves keep the model exact over hundreds of updates", {
  # The search brings its model up to date by an update after each accepted move
  # and refactorises only every few hundred; its final state, against a plain-R
  # refactorisation of the design it returns.
  cases <- list(list(n = 30, d = 2, beta = 0.1, seed = 1, note = "wide kernels"),
                list(n = 90, d = 3, beta = 0.05, seed = 2, note = "past a refactorisation"),
                list(n = 40, d = 2, beta = 0.002, seed = 3, note = "narrow kernels"),
                # from 64 rows and 512 points a refactorisation's product is made
                # in blocks of points, side by side
                list(n = 70, d = 3, beta = 0.05, seed = 4, m = 700,
                     note = "the product in blocks"),
                # from 2^19 entries of H K an accepted move updates its columns in
                # blocks, side by side (and from 128 rows a refactorisation makes
                # the inverse in blocks of columns)
                list(n = 260, d = 3, beta = 0.02, seed = 5, m = 2050, passes = 2L,
                     note = "the update in blocks"))
  for (case in cases) {
    inp <- random_inputs(case$n, if (is.null(case$m)) 500 else case$m, case$d, case$seed)
    allowed <- matrix(runif(3000 * case$d), ncol = case$d)
    passes <- if (is.null(case$passes)) 20L else case$passes
    res <- move_search(inp$design, allowed, inp$qmc, seq_len(case$n), passes,
                       beta = case$beta)
    expect_gt(res$accepted, 100)
    # Scored on several threads, each row's tried points give the same moves.
    expect_identical(move_search(inp$design, allowed, inp$qmc, seq_len(case$n), passes,
                                 beta = case$beta, threads = 3L), res, label = case$note)
    expect_equal(res$objective, ref_move_objective(res$design, inp$qmc, case$beta),
                 tolerance = 1e-10, label = case$note)
    expect_equal(res$log_Q, min(ref_log_values(inp$qmc, res$design, 1, case$beta, 1e-8)),
                 tolerance = 1e-10, label = case$note)
    # The geometry, brought up to date move by move.
    near <- apply(as.matrix(dist(rbind(res$design, inp$qmc)))[-seq_len(case$n),
                                                              seq_len(case$n)], 1, min)
    expect_equal(res$fill, max(near), tolerance = 1e-12, label = case$note)
    expect_equal(res$min_distance, min(dist(res$design)), tolerance = 1e-12,
                 label = case$note)
    # Each move was chosen by the value its candidates were scored at (several
    # at a time); the model after the move confirmed it.
    made <- res$trace[, 5] == 1
    expect_lt(max(abs(res$trace[made, 3] - res$trace[made, 4])), 1e-9, label = case$note)
  }
})

test_that("a move that lifts every point of the tail is scored as in full", {
  # The tail is looked for among the points now near it; a row moved into a far
  # cluster of badly covered points lifts them all, and the tail lies elsewhere.
  set.seed(7)
  design <- matrix(runif(8 * 2, 0, 0.6), ncol = 2)
  qmc <- rbind(matrix(runif(200 * 2, 0, 0.6), ncol = 2),
               matrix(0.9 + runif(40 * 2, -0.01, 0.01), ncol = 2))
  allowed <- as.matrix(expand.grid(seq(0.05, 0.95, by = 0.05), seq(0.05, 0.95, by = 0.05)))
  res <- move_search(design, allowed, qmc, seq_len(8), 1L)
  expect_true(all(allowed[res$trace[1, 2] + 1, ] >= 0.85))  # the first move: to the cluster
  expect_lt(max(abs(res$trace[, 3] - res$trace[, 4])), 1e-9)
  expect_equal(res$objective, ref_move_objective(res$design, qmc, 0.05), tolerance = 1e-10)
})

test_that("a kept move model answers for each move as a refactorisation does", {
  # Moves one after another, past a refactorisation of the kept model: every third
  # with a floor just above its log Q, which the model must refuse and not make.
  try_move <- function(model, row, point, floor) {
    .Call("_VORKA_design_move_model_try_cpu_rcpp", model, row, matrix(point, 1), floor,
          PACKAGE = "VORKA")
  }
  new_model <- function(inp, beta, threads = 1L) {
    .Call("_VORKA_design_move_model_cpu_rcpp", inp$design, inp$qmc, beta, 1e-8, threads,
          PACKAGE = "VORKA")
  }
  cases <- list(list(n = 20, d = 2, beta = 0.05, seed = 7, m = 300, moves = 400),
                list(n = 12, d = 3, beta = 0.3, seed = 8, m = 300, moves = 400),  # wide
                # narrow in many dimensions: rows explain their points almost alone
                list(n = 8, d = 40, beta = 0.1, seed = 3, m = 300, moves = 30),
                # from 2^19 entries of H K a move's work runs in blocks, side by side
                list(n = 260, d = 3, beta = 0.02, seed = 9, m = 2050, moves = 24,
                     threads = 3L))
  for (case in cases) {
    inp <- random_inputs(case$n, case$m, case$d, case$seed)
    threads <- if (is.null(case$threads)) 1L else case$threads
    model <- new_model(inp, case$beta, threads)
    # The same moves on one thread give the same log Q, bit for bit.
    single <- if (threads > 1) new_model(inp, case$beta)
    design <- inp$design
    errors <- numeric()
    refused <- logical()
    for (k in seq_len(case$moves)) {
      row <- sample(case$n, 1)
      moved <- replace(design, cbind(row, seq_len(case$d)), runif(case$d))
      expected <- min(ref_log_values(inp$qmc, moved, 1, case$beta, 1e-8))
      if (k %% 3 == 0) {
        refused <- c(refused, is.nan(try_move(model, row, moved[row, ], expected + 1e-6)))
      } else {
        moved_log_Q <- try_move(model, row, moved[row, ], -Inf)
        if (!is.null(single)) {
          expect_identical(try_move(single, row, moved[row, ], -Inf), moved_log_Q)
        }
        errors <- c(errors, moved_log_Q - expected)
        design <- moved
      }
    }
    expect_lt(max(abs(errors)), 1e-10, label = sprintf("n %d", case$n))
    expect_true(all(refused))
  }
  expect_error(try_move(new("externalptr"), 1L, c(0.5, 0.5), -Inf), "`model`")
  small <- random_inputs(12, 300, 3, 8)
  model <- new_model(small, 0.3)
  expect_error(try_move(unserialize(serialize(model, NULL)), 1L, runif(3), -Inf), "`model`")
  expect_error(try_move(model, 13L, runif(3), -Inf), "`row`")
  expect_error(try_move(model, 1L, runif(2), -Inf), "`point`")
  expect_error(try_move(model, 1L, runif(3), NA_real_), "`floor`")
  expect_error(new_model(small, 0.3, 0L), "`threads`")
})

ball <- function(x) rowSums((x - 0.5)^2) <= 0.16
# In box coordinates [0, 10] x [-1, 1]: below a diagonal.
lower_half <- function(x) x[, 2] <= 0.2 * x[, 1] - 1

test_that("region and candidate builds put every point inside and keep start rows", {
  set.seed(1)
  x <- create_design(12, 2, region = ball, progress = FALSE)
  expect_true(all(ball(x$design)))
  expect_identical(dim(x$design), c(12L, 2L))
  expect_false(anyDuplicated(x$design) > 0)
  expect_true(is.finite(x$log_Q))

  runs <- rbind(c(6, -0.5), c(9.5, 0.7))
  y <- create_design(8, 2, start = runs, lower = c(0, -1), upper = c(10, 1),
                     region = lower_half, progress = FALSE)
  expect_identical(y$design[1:2, ], runs)
  expect_true(all(lower_half(y$design)))
  expect_true(all(y$design[, 1] >= 0 & y$design[, 1] <= 10))

  set.seed(2)
  cand <- matrix(runif(600), ncol = 3)
  z <- create_design(10, 3, candidates = cand, progress = FALSE)
  key <- function(m) apply(m, 1, function(r) paste(sprintf("%a", r), collapse = " "))
  expect_true(all(key(z$design) %in% key(cand)))
  expect_false(anyDuplicated(z$design) > 0)
  # The results' elements as in the box; the place for a further run (the cross of
  # plot()) inside the region, or a candidate.
  for (res in list(x, z)) {
    expect_identical(res$criterion, "coverage")
    expect_identical(res$log_imse, NA_real_)
  }
  expect_true(ball(x$next_run))
  expect_true(key(z$next_run) %in% key(cand))
  # In the region they are those of the Sobol points inside it under a fixed shift
  # (without one the origin comes first).
  reported_on <- qmc_points(4096, 2, randomize = TRUE, seed = 1, region = ball)
  values <- ref_log_values(reported_on, x$unit, 1, x$beta, 1e-8)
  expect_within(x$log_Q, min(values), 1e-10)
  expect_identical(unname(x$next_run), reported_on[which.min(values), , drop = FALSE])
  # Named candidates name the design's columns; the design is the same.
  named <- cand
  colnames(named) <- c("temperature", "pressure", "time")
  set.seed(2)
  invisible(runif(600))
  nz <- create_design(10, 3, candidates = named, progress = FALSE)
  expect_identical(colnames(nz$design), colnames(named))
  expect_identical(unname(nz$design), z$design)
  # More candidates than the moves score on (a sample of them, and the corners
  # of the rest), in a box other than the unit square: still exact rows.
  many <- cbind(runif(3000, -2, 2), runif(3000, 10, 11))
  v <- create_design(8, 2, lower = c(-2, 10), upper = c(2, 11), candidates = many,
                     progress = FALSE)
  expect_true(all(key(v$design) %in% key(many)))
  expect_false(anyDuplicated(v$design) > 0)
  # Both: the candidates inside the region only, and start rows as given.
  inner <- function(x) rowSums(x) <= 1.5
  w <- create_design(9, 3, start = cand[1:2, ] * 0.5, candidates = cand, region = inner,
                     progress = FALSE)
  expect_identical(w$design[1:2, ], cand[1:2, ] * 0.5)
  expect_true(all(key(w$design[-(1:2), ]) %in% key(cand[inner(cand), ])))
  # One input, and more candidates than the moves score on.
  line <- matrix(seq(0, 1, length.out = 2500))
  o <- create_design(5, 1, candidates = line, progress = FALSE)
  expect_true(all(key(o$design) %in% key(line)))
  expect_false(anyDuplicated(o$design) > 0)
  # Tens of thousands of candidates, each given twice (the k-means start clusters a
  # sample of them): exact, distinct rows.
  grid <- as.matrix(expand.grid(seq(0, 1, length.out = 200), seq(0, 1, length.out = 200)))
  twice <- rbind(grid, grid[sample(nrow(grid)), ])
  g <- create_design(6, 2, candidates = twice, progress = FALSE)
  expect_true(all(key(g$design) %in% key(grid)))
  expect_false(anyDuplicated(g$design) > 0)
  # As many new rows as candidates: the design is every candidate (its fill on
  # them is 0), with or without start rows among them.
  five <- matrix(runif(10), ncol = 2)
  all_five <- create_design(5, 2, candidates = five, progress = FALSE)
  expect_setequal(key(all_five$design), key(five))
  rest <- create_design(5, 2, start = five[1:2, ], candidates = five, progress = FALSE)
  expect_identical(rest$design[1:2, ], five[1:2, ])
  expect_setequal(key(rest$design), key(five))
  # Start rows that coincide (a run repeated): kept as given, the new rows apart
  # from them and from each other.
  repeated <- rbind(c(0.5, 0.5), c(0.5, 0.5), c(0.5, 0.5))
  r <- create_design(8, 2, start = repeated, region = ball, progress = FALSE)
  expect_identical(r$design[1:3, ], repeated)
  expect_true(all(ball(r$design)))
  expect_gt(min(dist(r$design[3:8, ])), 0.05)
  expect_gt(r$accepted, 0)
  # The same stream gives the same design.
  set.seed(1)
  expect_identical(create_design(12, 2, region = ball, progress = FALSE)$design, x$design)
  expect_null(x$time_limit)
  # Six proportions summing to at most 1: 1/720 of the cube, where every point
  # set of the build takes millions of draws of the sequence.
  mixture <- function(x) rowSums(x) <= 1
  set.seed(3)
  m <- create_design(4, 6, region = mixture, progress = FALSE)
  expect_identical(dim(m$design), c(4L, 6L))
  expect_true(all(mixture(m$design)))
})

test_that("a region build for an emulator lowers the integrated variance", {
  hole <- function(x) rowSums((x - 0.5)^2) >= 0.09
  build <- function(...) {
    set.seed(1)
    create_design(20, 2, region = hole, progress = FALSE, ...)
  }
  x <- build(criterion = "imse")
  expect_true(all(hole(x$design)))
  expect_identical(x$criterion, "imse")
  # On region points no build saw, in plain R, at the scale the build used (and
  # the box build's nugget): below the coverage build's.
  fresh <- qmc_points(4096, 2, region = hole, seed = 99)
  log_imse <- function(design) {
    log(mean(-expm1(ref_log_values(fresh, design, 1, x$beta, 1e-6))))
  }
  expect_lt(log_imse(x$design), log_imse(build()$design) - 0.3)
  expect_lt(abs(log_imse(x$design) - x$log_imse), 0.05)
  expect_match(paste(capture.output(print(x)), collapse = "\n"),
               sprintf("lowering log IMSE to %.4f", x$log_imse), fixed = TRUE)
  # From candidates, with start rows: the rows as given and chosen.
  set.seed(2)
  cand <- matrix(runif(600), ncol = 2)
  runs <- cand[1:2, ] * 0.5
  y <- create_design(10, 2, start = runs, candidates = cand, criterion = "imse",
                     progress = FALSE)
  key <- function(m) apply(m, 1, function(r) paste(sprintf("%a", r), collapse = " "))
  expect_identical(y$design[1:2, ], runs)
  expect_true(all(key(y$design[-(1:2), ]) %in% key(cand)))
  # One run added to two: the moves find the candidate a search of them all
  # finds best, in plain R.
  grid <- as.matrix(expand.grid(seq(0, 1, 0.1), seq(0, 1, 0.1)))
  two <- rbind(c(0.5, 0.5), c(0.6, 0.6))
  set.seed(9)
  third <- create_design(3, 2, start = two, candidates = grid, criterion = "imse",
                         progress = FALSE)
  grid_imse <- function(design) {
    log(mean(-expm1(ref_log_values(grid, design, 1, third$beta, 1e-6))))
  }
  searched <- vapply(seq_len(nrow(grid)), function(i) {
    if (key(grid[i, , drop = FALSE]) %in% key(two)) Inf else grid_imse(rbind(two, grid[i, ]))
  }, 0)
  expect_lt(grid_imse(third$design), min(searched) + 1e-8)
  expect_error(create_design(10, 2, region = hole, criterion = "imse", beta = c(1, 2)),
               "`beta` must be one number")
  # In a thin region the kernel at beta = 1.2 is so smooth over 40 rows that
  # rounding would swamp the variance they leave: the default scale is halved
  # until it is measurable, and the value reported is the one a plain-R
  # factorisation finds there. A scale given is kept.
  ring <- function(x) abs(sqrt(rowSums((x - 0.5)^2)) - 0.3) <= 0.04
  set.seed(3)
  r <- create_design(40, 2, region = ring, criterion = "imse", progress = FALSE)
  expect_lt(r$beta, 1.2)
  expect_true(all(ring(r$design)))
  on_ring <- qmc_points(4096, 2, region = ring, seed = 98)
  ring_imse <- log(mean(-expm1(ref_log_values(on_ring, r$design, 1, r$beta, 1e-6))))
  expect_lt(abs(ring_imse - r$log_imse), 0.1)
  expect_gt(r$log_imse, -14)
  set.seed(3)
  expect_identical(create_design(40, 2, region = ring, criterion = "imse", beta = 1.2,
                                 restarts = 1, progress = FALSE)$beta, 1.2)
  # A design of every candidate leaves only the nugget's variance at any scale:
  # the scale is kept. One row has no integrated variance reported, as in the box.
  grid <- as.matrix(expand.grid(seq(0, 1, 0.25), seq(0, 1, 0.25)))
  every <- create_design(25, 2, candidates = grid, criterion = "imse", progress = FALSE)
  expect_identical(every$beta, 1.2)
  expect_setequal(key(every$design), key(grid))
  one <- create_design(1, 2, region = hole, criterion = "imse", progress = FALSE)
  expect_identical(one$log_imse, NA_real_)
  expect_no_match(paste(capture.output(print(one)), collapse = "\n"), "log IMSE")
})

test_that("print and summary of a region build say what the build did", {
  set.seed(4)
  x <- create_design(8, 2, start = rbind(c(0.3, 0.3)), region = ball, progress = FALSE)
  expect_gt(x$polished, 0)
  rows <- sprintf("%d rows polished off", x$polished)
  printed <- paste(capture.output(print(x)), collapse = "\n")
  expect_match(printed, sprintf("keeping 1 given row, %d moves", x$accepted), fixed = TRUE)
  expect_match(printed, rows, fixed = TRUE)
  summarised <- paste(capture.output(print(summary(x))), collapse = "\n")
  # The moves from the other starts count among those made, not among those kept.
  expect_gt(x$made, x$accepted)
  expect_match(summarised, sprintf("%d moves (of %d made from all starts), %s the allowed points",
                                   x$accepted, x$made, rows), fixed = TRUE)
  # The box build's maximin rounds and Latin-hypercube spacing do not apply.
  expect_no_match(summarised, "maximin rounds|1/n")
  # The points of the reported log Q, counted.
  one <- create_design(1, 2, candidates = rbind(c(0.5, 0.5)), progress = FALSE)
  expect_output(print(one), "(on the 1 allowed candidate, beta", fixed = TRUE)
  given <- create_design(3, 2, region = ball, qmc = rbind(c(0.5, 0.5)), progress = FALSE)
  expect_output(print(given), "(on the 1 given qmc point, beta", fixed = TRUE)
})

test_that("a region build stops at its time limit with a feasible design and says so", {
  runs <- rbind(c(0.3, 0.3), c(0.7, 0.4))
  set.seed(4)
  # Far beyond the limit without it: the moves alone take many seconds here.
  x <- create_design(150, 2, start = runs, region = ball, time_limit = 0.2, progress = FALSE)
  expect_identical(x$time_limit, 0.2)
  expect_identical(dim(x$design), c(150L, 2L))
  expect_identical(x$design[1:2, ], runs)
  expect_true(all(ball(x$design)))
  expect_false(anyDuplicated(x$design) > 0)
  expect_identical(x$polished, 0L)
  expect_match(paste(capture.output(print(x)), collapse = "\n"),
               "stopped at the time limit of 0.2 s", fixed = TRUE)
})

test_that("a region build gives the same design under every future plan", {
  skip_if_not_installed("future")
  # A region written at the console: a function of the global environment that
  # reads a global variable. Workers must be sent both.
  assign("vorka_test_radius2", 0.16, envir = globalenv())
  on.exit(rm("vorka_test_radius2", envir = globalenv()), add = TRUE)
  disc <- function(x) rowSums((x - 0.5)^2) <= vorka_test_radius2
  environment(disc) <- globalenv()
  build <- function() {
    set.seed(5)
    create_design(6, 2, region = disc, restarts = 2, progress = FALSE)
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- build()
  # The workers call `region` in the polish.
  future::plan(future::multisession, workers = 2)
  parallel <- build()
  expect_identical(parallel$design, sequential$design)
  expect_true(all(disc(parallel$design)))
})

test_that("a region that draws random numbers or sets a seed leaves the build's stream alone", {
  disc <- function(x) rowSums((x - 0.5)^2) <= 0.16
  # Without the stream put back, every draw after the first call of the region
  # that sets a seed would start from that seed: the build's point sets would be
  # one sequence.
  regions <- list(
    draws = function(x) disc(x) & runif(nrow(x)) <= 1,
    seeds = function(x) { set.seed(99); disc(x) })
  for (kind in names(regions)) {
    set.seed(8)
    plain <- create_design(6, 2, region = disc, progress = FALSE)
    plain_after <- .Random.seed
    set.seed(8)
    random <- create_design(6, 2, region = regions[[kind]], progress = FALSE)
    expect_identical(random$design, plain$design, info = kind)
    expect_identical(.Random.seed, plain_after, info = kind)
    set.seed(9)
    points <- qmc_points(50, 2, randomize = TRUE, region = regions[[kind]])
    set.seed(9)
    expect_identical(points, qmc_points(50, 2, randomize = TRUE, region = disc), info = kind)
  }
})

test_that("repeated candidates are found as duplicated() finds them", {
  set.seed(5)
  levels <- c(0, -0, 0.25, 1 / 3, 1)
  cases <- list(
    "one row" = matrix(0.5, 1, 3),
    "one column" = matrix(sample(levels, 40, TRUE)),
    "no repeats" = matrix(runif(60), 20, 3),
    "many repeats, -0 and 0" = matrix(sample(levels, 300, TRUE), 100, 3),
    "equal rows far apart" = rbind(c(1, 2), c(3, 4), c(1, 2.5), c(1, 2)),
    "rows equal but for their last column" = cbind(1, 1, c(0.1, 0.2, 0.1)))
  for (case in names(cases)) {
    x <- cases[[case]]
    expect_identical(VORKA:::duplicated_rows(x), as.vector(duplicated(x)), info = case)
  }
})

test_that("region builds refuse bad regions, candidates and start rows with clear messages", {
  outside <- rbind(c(0.5, 0.5), c(0.01, 0.01), c(0.99, 0.5))
  expect_error(create_design(6, 2, start = outside, region = ball),
               "`start` must lie inside `region`; rows 2, 3 lie outside")
  expect_error(create_design(6, 2, region = function(x) stop("no model here")),
               "`region` failed .*no model here")
  expect_error(create_design(6, 2, region = function(x) rep(NA, nrow(x))),
               "`region` returned NA")
  expect_error(create_design(6, 2, region = function(x) TRUE), "`region` must return one")
  expect_error(create_design(6, 2, region = function(x) rowSums(x)), "`region` must return")
  expect_error(create_design(6, 2, region = "ball"), "`region` must be a function")
  # The region sees every matrix alike, drawn points and `start` rows: no row names,
  # and the columns named as the design's (from `start`, `candidates` or the
  # bounds), or not at all.
  seen <- list()
  looked_at <- function(x) {
    seen[length(seen) + 1] <<- list(dimnames(x))
    ball(x)
  }
  grid <- expand.grid(p = seq(0.05, 0.95, 0.05), q = seq(0.05, 0.95, 0.05))
  cases <- list(
    list(list(start = rbind(c(a = 0.5, b = 0.5))), c("a", "b")),
    list(list(start = rbind(first = c(0.5, 0.5))), NULL),
    list(list(lower = c(u = 0, v = 0)), c("u", "v")),
    list(list(candidates = grid), c("p", "q")),
    list(list(candidates = grid, lower = c(u = 0, v = 0)), c("u", "v")),
    list(list(candidates = as.matrix(grid), start = rbind(c(a = 0.5, b = 0.5))), c("a", "b")),
    list(list(), NULL)
  )
  for (case in cases) {
    seen <- list()
    set.seed(2)
    x <- do.call(create_design, c(list(4, 2, region = looked_at, progress = FALSE), case[[1]]))
    expect_true(all(ball(x$design)))
    expected <- if (!is.null(case[[2]])) list(NULL, case[[2]])
    expect_true(length(seen) > 0 && all(vapply(seen, identical, TRUE, expected)),
                label = deparse(names(case[[1]])))
    expect_identical(colnames(x$design), case[[2]])
  }
  # A failure says which columns the region saw: the design's names, here from
  # `start`, not those of the candidates.
  expect_error(create_design(4, 2, candidates = grid, start = data.frame(u = 0.2, v = 0.2),
                             region = function(x) x[, "p"] < 1),
               "`region` failed on a matrix of 2 points (columns u, v): subscript out of bounds",
               fixed = TRUE)
  # A region that warns at every call: one warning of each message, said to come
  # from `region`, and the build goes on.
  noisy <- function(x) {
    warning("careful")
    if (nrow(x) > 500) warning("a large block")
    ball(x)
  }
  for (call in list(quote(create_design(6, 2, region = noisy, progress = FALSE)),
                    quote(qmc_points(600, 2, region = noisy)))) {
    heard <- character()
    result <- withCallingHandlers(eval(call), warning = function(w) {
      heard <<- c(heard, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_true(all(ball(as.matrix(result))))
    expect_setequal(heard, c("`region` warned: careful", "`region` warned: a large block"))
    expect_length(heard, 2)
  }
  # qmc_points() asks with the bounds' names, as it names its result.
  names_asked <- NULL
  points <- qmc_points(10, 2, lower = c(u = 0, v = 0), region = function(x) {
    names_asked <<- colnames(x)
    x[, "u"] < 0.5
  })
  expect_identical(names_asked, c("u", "v"))
  expect_true(all(points[, "u"] < 0.5))
  # A region of no volume: the refusal speaks of the build's points, not of an `m`.
  expect_error(create_design(6, 2, region = function(x) rowSums(x) == 1),
               paste("`region` holds none of the 262,144 points drawn in the box, too few to",
                     "find the 4,096 points a build draws inside it"), fixed = TRUE)
  expect_error(create_design(6, 2, candidates = 100), "now set by `swaps`")
  expect_error(create_design(6, 2, candidates = matrix(runif(6), ncol = 3)),
               "`candidates` must have 2 columns; it has 3.", fixed = TRUE)
  expect_error(create_design(6, 2, candidates = data.frame(id = 1:4, a = 0.5, b = 0.5)),
               "`candidates` must have 2 columns; it has 3 (id, a, b).", fixed = TRUE)
  holes <- matrix(runif(40), ncol = 2)
  holes[c(3, 7), 2] <- c(NA, Inf)
  expect_error(create_design(6, 2, candidates = holes),
               "`candidates` must hold finite numbers; 2 rows do not (the first is row 3).",
               fixed = TRUE)
  expect_error(create_design(6, 2, candidates = matrix(c(runif(9), 2), ncol = 2)),
               paste("in the box `lower`..`upper`; column 2 holds values from [0-9.]+ to 2,",
                     "outside 0 to 1\\.$"))
  # Candidates in their own units, where the box was left at the unit cube: the
  # message names the column and its range.
  settings <- expand.grid(speed = seq(10, 50, by = 5), load = c(1, 2, 4, 8))
  expect_error(create_design(6, 2, candidates = settings),
               "column 1 (speed) holds values from 10 to 50, outside 0 to 1.", fixed = TRUE)
  expect_error(create_design(6, 2, candidates = matrix(runif(10), ncol = 2)),
               "5 distinct allowed points, fewer than the 6 new rows")
  expect_error(create_design(6, 2, candidates = matrix(runif(40), ncol = 2),
                             region = function(x) x[, 1] < 0.1),
               "inside `region`, fewer than")
  # Candidates that are start rows cannot be new rows too.
  five <- matrix(runif(10), ncol = 2)
  expect_error(create_design(6, 2, start = five[1:2, ], candidates = five),
               "3 distinct allowed points besides the `start` rows, fewer than the 4 new rows")
})

test_that("the polish's bookkeeping matches a recomputation", {
  nearest_two <- VORKA:::nearest_two
  set.seed(8)
  for (trial in 1:40) {
    squared <- matrix(runif(200 * 6), 200)
    near <- nearest_two(squared)
    i <- sample(6, 1)
    # a column that moves closer to some points and away from others
    squared[, i] <- runif(200) * runif(1, 0.2, 2)
    moved <- VORKA:::moved_nearest(near, squared, i)
    sorted <- t(apply(squared, 1, sort))
    expect_identical(moved$first, sorted[, 1])
    expect_identical(moved$second, sorted[, 2])
    expect_identical(moved$row, apply(squared, 1, which.min))
  }
  # The smallest distance without a row, and each row's nearest other row, kept
  # through moves: on a grid (ties), with two start rows (pairs that do not count)
  # and with moves onto another row (a zero distance).
  x <- unname(as.matrix(expand.grid(1:4, 1:3))) / 4
  pair <- unname(VORKA:::new_row_pairs(x, 2L))
  closest <- VORKA:::closest_in_rows(pair)
  for (step in 1:60) {
    i <- sample(3:12, 1)
    expect_identical(VORKA:::smallest_without(pair, closest, i), min(pair[-i, -i]))
    x[i, ] <- if (step %% 5 == 0) x[sample(12, 1), ] else round(runif(2) * 4) / 4
    moved <- VORKA:::new_row_pairs(x, 2L)
    pair[i, -i] <- pair[-i, i] <- moved[i, -i]
    closest <- VORKA:::moved_closest(closest, pair, i)
    expect_identical(closest$distance, apply(pair, 1, min))
    expect_identical(pair[cbind(1:12, closest$row)], closest$distance)
  }
  a <- matrix(runif(40 * 3), ncol = 3)
  b <- matrix(runif(5 * 3), ncol = 3)
  expect_equal(VORKA:::squared_distances(a, b),
               as.matrix(dist(rbind(a, b)))[1:40, 41:45]^2, tolerance = 1e-12,
               ignore_attr = TRUE)
  # the smoothed fill: the 64-power mean of the distances
  d2 <- cbind(runif(300), runif(300) * 0.01)
  expect_equal(VORKA:::smooth_fill(d2), colMeans(sqrt(d2)^64)^(1 / 64), tolerance = 1e-12)
  # in the units of the largest distance, so that no power overflows
  expect_equal(VORKA:::smooth_fill(d2 * 1e300), sqrt(1e300) * colMeans(sqrt(d2)^64)^(1 / 64),
               tolerance = 1e-12)
  expect_identical(VORKA:::smooth_fill(matrix(0, 5, 2)), c(0, 0))
  # a try in place of one row: each fill point is as far as the nearer of the try
  # and the other rows
  others <- runif(40, 0, 0.2)
  expect_equal(VORKA:::design_tried_fills_cpu_rcpp(a, b, others, 64L),
               colMeans(sqrt(pmin(as.matrix(dist(rbind(a, b)))[1:40, 41:45]^2,
                                  others))^64)^(1 / 64), tolerance = 1e-12,
               ignore_attr = TRUE)
  expect_equal(VORKA:::design_tried_fills_cpu_rcpp(a, b, others, 2L),
               sqrt(colMeans(pmin(as.matrix(dist(rbind(a, b)))[1:40, 41:45]^2, others))),
               tolerance = 1e-12, ignore_attr = TRUE)
  expect_error(VORKA:::design_tried_fills_cpu_rcpp(a, b, others, 48L), "2\\^k")
  expect_error(VORKA:::design_tried_fills_cpu_rcpp(a, b, others[-1], 64L), "one squared")
  expect_error(VORKA:::design_smooth_fill_cpu_rcpp(-d2, 64L), "at least 0")
})

test_that("the moves' objective points reach the corners of a larger sample", {
  # A triangle: 256 points of it seldom come near its corners, 16384 do.
  set.seed(5)
  triangle <- function(m) {
    x <- matrix(runif(2 * m), ncol = 2)
    x[rowSums(x) > 1, ] <- 1 - x[rowSums(x) > 1, ]
    x
  }
  objective <- triangle(256)
  larger <- triangle(16384)
  with_corners <- VORKA:::with_extremes(objective, larger)
  expect_identical(with_corners[seq_len(256), ], objective)
  added <- with_corners[-seq_len(256), , drop = FALSE]
  expect_identical(nrow(added), 32L)
  expect_true(all(duplicated(rbind(larger, added))[-seq_len(16384)]))
  corners <- rbind(c(0, 0), c(1, 0), c(0, 1))
  corner_gap <- function(points) {
    apply(corners, 1, function(v) min(sqrt(colSums((t(points) - v)^2))))
  }
  expect_true(all(corner_gap(added) < 0.02))
  expect_true(any(corner_gap(objective) > 0.02))
  # A sample no larger than the objective set adds nothing.
  expect_identical(VORKA:::with_extremes(objective, objective[1:100, ]), objective)
})

test_that("in many dimensions the allowed points gain their mean, and the design a row there", {
  # A sample of a ball in 30 dimensions lies near its sphere: none of its points
  # reaches the others as the centre does. In three dimensions one lies near the
  # centre, and in an annulus the mean is outside: nothing is added then.
  box <- list(lower = rep(0, 30), upper = rep(1, 30), names = NULL)
  inside_ball <- function(x) {
    keep <- rowSums((x - 0.5)^2) <= 0.75 * ncol(x) / 12
    list(keep = keep, box = x[keep, , drop = FALSE])
  }
  sample_of <- function(d, region) qmc_points(2048, d, randomize = TRUE, seed = 3,
                                              region = function(x) region(x)$keep)
  ball30 <- sample_of(30, inside_ball)
  grown <- VORKA:::with_centre(ball30, box, inside_ball)
  expect_identical(grown[seq_len(2048), ], ball30)
  expect_identical(grown[2049, ], colMeans(ball30))
  box3 <- list(lower = rep(0, 3), upper = rep(1, 3), names = NULL)
  ball3 <- sample_of(3, inside_ball)
  expect_identical(VORKA:::with_centre(ball3, box3, inside_ball), ball3)
  inside_annulus <- function(x) {
    r2 <- rowSums((x - 0.5)^2)
    keep <- r2 >= 0.16 & r2 <= 0.25
    list(keep = keep, box = x[keep, , drop = FALSE])
  }
  annulus <- sample_of(2, inside_annulus)
  box2 <- list(lower = rep(0, 2), upper = rep(1, 2), names = NULL)
  expect_identical(VORKA:::with_centre(annulus, box2, inside_annulus), annulus)

  # The build: 8 rows in the 30-dimensional ball take the centre as one of them.
  set.seed(2)
  ball <- function(x) rowSums((x - 0.5)^2) <= 0.75 * ncol(x) / 12
  x <- create_design(8, 30, region = ball, progress = FALSE)
  expect_true(all(ball(x$design)))
  expect_lt(min(sqrt(colSums((t(x$unit) - 0.5)^2))), 0.1)
})

test_that("the polish moves new rows inside the region, keeps the others and holds log Q", {
  polish <- VORKA:::region_polish
  disc <- function(x) rowSums((x - 0.5)^2) <= 0.16
  inside <- function(x) {
    keep <- disc(x)
    list(keep = keep, box = x[keep, , drop = FALSE])
  }
  in_disc <- VORKA:::region_proposals(inside)
  set.seed(9)
  fill_points <- qmc_points(2000, 2, region = disc)
  design <- fill_points[c(1, 2, 3, 5, 8, 13), ]
  bar <- c(fill = 0.2, min_distance = 0.1, log_Q = -Inf)
  res <- polish(design, 2L, in_disc, fill_points, bar, fill_points[1:500, ], 0.05)
  expect_identical(res$design[1:2, ], design[1:2, ])
  expect_true(all(is.na(res$box_rows[1:2, ])))
  moved <- which(!is.na(res$box_rows[, 1]))
  expect_gt(length(moved), 0)
  expect_identical(res$moved, moved)
  expect_true(all(disc(res$design)))
  expect_identical(res$box_rows[moved, ], res$design[moved, ])
  # The larger ratio in plain R: the 64-power mean of the fill points' distances
  # to the design over the fill bar, the separation bar over the separation.
  ratio <- function(x) {
    near <- apply(as.matrix(dist(rbind(fill_points, x)))[seq_len(nrow(fill_points)),
                                                         -seq_len(nrow(fill_points))],
                  1, min)
    max(mean(near^64)^(1 / 64) / 0.2, 0.1 / min(dist(x)))
  }
  expect_equal(res$score, ratio(res$design), tolerance = 1e-12)
  expect_lt(res$score, ratio(design))
  # log Q on the design's own rows, about 0, falls with every move of a row off
  # its point; from a start at the bar nothing moves.
  held <- polish(design, 2L, in_disc, fill_points, replace(bar, "log_Q", 0), design, 0.05)
  expect_identical(held$design, design)
  expect_length(held$moved, 0)
  # From a bar at the start's log Q on region points, the moves keep it.
  log_Q <- function(x) min(ref_log_values(fill_points[1:500, ], x, 1, 0.05, 1e-8))
  kept <- polish(design, 2L, in_disc, fill_points, replace(bar, "log_Q", log_Q(design)),
                 fill_points[1:500, ], 0.05)
  expect_gt(length(kept$moved), 0)
  expect_gte(log_Q(kept$design), log_Q(design) - 1e-10)
})
