# The last step of a build in a region: the new rows leave the grid of allowed
# points. Every row in turn tries a few points of the region drawn around it and
# takes the one that lowers the larger of two ratios, fill / its bar and bar /
# smallest distance, where the bars are what the starts reach (their best fill
# distance, 0.9 of their best smallest distance). When no try lowers it, a try
# that keeps it and lowers the sum of the ratios, with the separation smoothed
# over all pairs, is taken instead: the larger ratio hangs on one pair or one
# gap, and without these side moves the other rows could not make room. No
# move takes log Q below the starts' best. A few thousand allowed points leave
# gaps of a sizeable share of the fill distance in five dimensions, and every
# builder that picks from them inherits those gaps; points drawn around the rows
# do not. Candidate builds keep their rows on the candidates.

# Points tried per row and step; most sweeps over the rows, and most rows tried in
# all (a try costs the same for any number of rows); sweeps without a move before
# the step ends; the power of the smoothed fill (a power mean of the distances,
# close to their largest); the power of the smoothed separation (a power mean of
# the inverse pair distances).
polish_tries <- 16L
polish_max_sweeps <- 30L
polish_max_steps <- 480L
polish_patience <- 3L
polish_power <- 64  # a power of 2: smooth_fill() raises to it by squarings
polish_separation_power <- 32

# `design` (unit cube) after the sweeps, with `box_rows`, its rows in box
# coordinates as the region saw them (NA for rows that did not move), `score`,
# the larger ratio, and `moved`, the rows that moved. `propose(centre, spread)`
# gives the points a row at `centre` may move to, in the unit cube (`unit`) and
# in box coordinates (`box`); `bar` holds the fill, smallest distance and log Q
# to reach, log Q on `qmc` at `beta`; `fill_points` stand for the region. At
# `deadline` (seconds since the epoch) the sweeps stop, with `out_of_time` set.
# The log Q of a move is found on `threads` threads in large designs.
region_polish <- function(design, n_start, propose, fill_points, bar, qmc, beta,
                          deadline = Inf, threads = 1L) {
  n <- nrow(design)
  free_rows <- seq.int(n_start + 1L, length.out = n - n_start)
  box_rows <- matrix(NA_real_, n, ncol(design))
  fill_squared <- rowSums(fill_points^2)
  squared <- squared_distances(fill_points, design, fill_squared)
  near <- nearest_two(squared)
  bar_fill <- bar[["fill"]]
  bar_distance <- bar[["min_distance"]]
  # The separation counts the pairs with a new row.
  pair <- new_row_pairs(design, n_start)
  closest <- closest_in_rows(pair)
  # Inverse pair distances (over the bar) to the smoothing power, 0 for the pairs
  # that do not count.
  inverse <- (pair / bar_distance)^-polish_separation_power
  smooth_separation <- function(total) {
    bar_distance * (total / (n * (n - 1) / 2))^(-1 / polish_separation_power)
  }
  fill <- smooth_fill(near$first)
  score <- max(fill / bar_fill, bar_distance / min(pair))
  side <- fill / bar_fill + bar_distance / smooth_separation(sum(inverse) / 2)
  # No move takes log Q below the bar, or lowers it when it is already below. A
  # kept factorisation of the design answers for each move in O(n m).
  model <- design_move_model_cpu_rcpp(design, qmc, beta, design_nugget, threads)
  floor_log_Q <- min(bar[["log_Q"]], validation_log_Q(design, qmc, beta))
  # The spread of the points tried around a row, per coordinate: it grows after
  # a move and shrinks after a miss.
  spread <- rep(sqrt(max(near$first)) / 10, n)
  idle <- 0L
  sweeps <- max(1L, min(polish_max_sweeps, polish_max_steps %/% length(free_rows)))
  out_of_time <- FALSE
  for (pass in seq_len(sweeps)) {
    moved <- FALSE
    for (i in free_rows[sample.int(length(free_rows))]) {
      if (as.numeric(Sys.time()) >= deadline) {
        out_of_time <- TRUE
        break
      }
      found <- propose(design[i, ], spread[i])
      tries <- found$unit
      if (nrow(tries) == 0) {
        spread[i] <- spread[i] * 0.7
        next
      }
      others <- near$first
      covered_by_i <- near$row == i
      others[covered_by_i] <- near$second[covered_by_i]
      to_others <- squared_distances(tries, design[-i, , drop = FALSE])
      fills <- design_tried_fills_cpu_rcpp(fill_points, tries, others, polish_power)
      scores <- pmax(fills / bar_fill,
                     bar_distance / pmin(smallest_without(pair, closest, i),
                                         sqrt(apply(to_others, 1, min))))
      sides <- fills / bar_fill + bar_distance / smooth_separation(
        sum(inverse) / 2 - sum(inverse[i, ]) +
          rowSums((to_others / bar_distance^2)^(-polish_separation_power / 2)))
      best <- which.min(scores)
      if (scores[best] >= score) {
        level <- which(scores <= score)
        best <- level[which.min(sides[level])]
        if (length(best) == 0 || sides[best] >= side) best <- NULL
      }
      moved_log_Q <- if (is.null(best)) NaN
                     else design_move_model_try_cpu_rcpp(model, i, tries[best, , drop = FALSE],
                                                         floor_log_Q)
      if (is.nan(moved_log_Q)) {
        spread[i] <- spread[i] * 0.7
        next
      }
      floor_log_Q <- min(bar[["log_Q"]], moved_log_Q)
      score <- scores[best]
      side <- sides[best]
      design[i, ] <- tries[best, ]
      box_rows[i, ] <- found$box[best, ]
      squared[, i] <- squared_distances(fill_points, tries[best, , drop = FALSE],
                                        fill_squared)
      near <- moved_nearest(near, squared, i)
      pair[i, -i] <- pair[-i, i] <- sqrt(to_others[best, ])
      closest <- moved_closest(closest, pair, i)
      inverse[i, -i] <- inverse[-i, i] <- (pair[i, -i] / bar_distance)^-polish_separation_power
      spread[i] <- spread[i] * 1.2
      moved <- TRUE
    }
    idle <- if (moved) 0L else idle + 1L
    if (idle >= polish_patience || out_of_time) break
  }
  list(design = design, box_rows = box_rows, score = score,
       moved = which(!is.na(box_rows[, 1])), out_of_time = out_of_time)
}

# Each row's smallest entry of `x` (`distance`) and the first column that holds
# it (`row`).
closest_in_rows <- function(x) {
  at <- max.col(-x, ties.method = "first")
  list(distance = x[cbind(seq_len(nrow(x)), at)], row = at)
}

# The smallest entry of `pair` outside row and column i, as min(pair[-i, -i]), from
# the rows' smallest (`closest`): only the rows whose smallest lies in column i
# are searched again, in O(n) each instead of copying the matrix.
smallest_without <- function(pair, closest, i) {
  again <- which(closest$row == i)
  again <- again[again != i]
  # (No closure here: one would keep `pair` referenced, and the caller's next
  # change of it would copy the matrix.)
  redo <- if (length(again) == 0) numeric() else apply(pair[again, -i, drop = FALSE], 1, min)
  min(closest$distance[-c(i, again)], redo)
}

# `closest` after row and column i of `pair` changed: row i and the rows whose
# smallest was in column i are searched again, and every other row compares its
# smallest with its new entry in column i.
moved_closest <- function(closest, pair, i) {
  new <- pair[, i]
  again <- closest$row == i
  again[i] <- TRUE
  closer <- !again & new < closest$distance
  closest$distance[closer] <- new[closer]
  closest$row[closer] <- i
  redo <- closest_in_rows(pair[again, , drop = FALSE])
  closest$distance[again] <- redo$distance
  closest$row[again] <- redo$row
  closest
}

# The tries of a row in a region: points drawn around `centre` with sd `spread`
# that lie in the cube and that `inside` accepts.
region_proposals <- function(inside) {
  function(centre, spread) {
    tries <- sweep(matrix(stats::rnorm(polish_tries * length(centre), sd = spread),
                          polish_tries), 2, centre, "+")
    tries <- tries[rowSums(tries < 0 | tries > 1) == 0, , drop = FALSE]
    if (nrow(tries) == 0) return(list(unit = tries, box = tries))
    found <- inside(tries)
    list(unit = tries[found$keep, , drop = FALSE], box = found$box)
  }
}

# Squared distances between the rows of `a` and the rows of `b`, a matrix;
# `a_squared` the rows' squared lengths, when known.
squared_distances <- function(a, b, a_squared = rowSums(a^2)) {
  out <- -2 * tcrossprod(a, b) + a_squared
  out <- out + rep(rowSums(b^2), each = nrow(a))
  out[out < 0] <- 0
  out
}

# Per row of `squared`: its smallest entry and the column of it, and its second
# smallest and the column of that.
nearest_two <- function(squared) {
  near <- closest_in_rows(squared)
  squared[cbind(seq_len(nrow(squared)), near$row)] <- Inf
  second <- closest_in_rows(squared)
  list(first = near$distance, row = near$row, second = second$distance,
       second_row = second$row)
}

# `near` after column i of `squared` changed: only the rows whose nearest or
# second nearest was column i are searched again.
moved_nearest <- function(near, squared, i) {
  new <- squared[, i]
  again <- near$row == i | near$second_row == i
  closer <- !again & new < near$first
  between <- !again & !closer & new < near$second
  near$second[closer] <- near$first[closer]
  near$second_row[closer] <- near$row[closer]
  near$first[closer] <- new[closer]
  near$row[closer] <- i
  near$second[between] <- new[between]
  near$second_row[between] <- i
  if (any(again)) {
    redo <- nearest_two(squared[again, , drop = FALSE])
    for (part in names(near)) near[[part]][again] <- redo[[part]]
  }
  near
}

# The fill distance smoothed as a power mean (`polish_power`) of the distances
# from the fill points to the design, one column of squared distances per design.
smooth_fill <- function(nearest) {
  design_smooth_fill_cpu_rcpp(as.matrix(nearest), polish_power)
}
