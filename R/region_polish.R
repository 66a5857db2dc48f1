# The last step of a build in a region: the new rows leave the grid of allowed
# points. Every row in turn tries a few points of the region drawn around it and
# takes the one that lowers the larger of two ratios, fill / its bar and bar /
# smallest distance, where the bars are what the starts reach (their best fill
# distance, 0.9 of their best smallest distance). A few thousand allowed points
# leave gaps of a sizeable share of the fill distance in five dimensions, and
# every builder that picks from them inherits those gaps; points drawn around
# the rows do not. Candidate builds keep their rows on the candidates.

# Points tried per row and step; most sweeps over the rows, and most rows tried in
# all (a try costs the same for any number of rows); sweeps without a move before
# the step ends; the power of the smoothed fill (a power mean of the distances,
# close to their largest).
polish_tries <- 16L
polish_max_sweeps <- 30L
polish_max_steps <- 480L
polish_patience <- 3L
polish_power <- 64  # a power of 2: smooth_fill() raises to it by squarings

# `design` (unit cube) after the sweeps, with `box_rows`, its rows in box
# coordinates as the region saw them (NA for rows that did not move), and
# `score`, the larger ratio. `inside(x)` says which rows of the unit-cube matrix x
# lie inside the region and gives them in box coordinates; `bar` holds the fill
# and smallest distance to reach; `fill_points` stand for the region. A sweep
# after which `log_Q(design)` falls below `bar[["log_Q"]]` is undone and ends
# the step.
region_polish <- function(design, n_start, inside, fill_points, bar, log_Q) {
  n <- nrow(design)
  free_rows <- seq.int(n_start + 1L, length.out = n - n_start)
  box_rows <- matrix(NA_real_, n, ncol(design))
  fill_squared <- rowSums(fill_points^2)
  squared <- squared_distances(fill_points, design, fill_squared)
  near <- nearest_two(squared)
  ratio_of <- function(fill, separation) {
    pmax(fill / bar[["fill"]], bar[["min_distance"]] / separation)
  }
  pair <- as.matrix(stats::dist(design))
  diag(pair) <- Inf
  score <- ratio_of(smooth_fill(as.matrix(near$first)), min(pair))
  # The spread of the points tried around a row, per coordinate: it grows after
  # a move and shrinks after a miss.
  spread <- rep(sqrt(max(near$first)) / 10, n)
  idle <- 0L
  sweeps <- max(1L, min(polish_max_sweeps, polish_max_steps %/% length(free_rows)))
  for (pass in seq_len(sweeps)) {
    before <- list(design = design, box_rows = box_rows, score = score)
    moved <- FALSE
    for (i in free_rows[sample.int(length(free_rows))]) {
      tries <- sweep(matrix(stats::rnorm(polish_tries * ncol(design), sd = spread[i]),
                            polish_tries), 2, design[i, ], "+")
      tries <- tries[rowSums(tries < 0 | tries > 1) == 0, , drop = FALSE]
      found <- if (nrow(tries) > 0) inside(tries) else list(keep = logical(), box = tries)
      if (!any(found$keep)) {
        spread[i] <- spread[i] * 0.7
        next
      }
      tries <- tries[found$keep, , drop = FALSE]
      others <- ifelse(near$row == i, near$second, near$first)
      reach <- squared_distances(fill_points, tries, fill_squared)
      apart <- min(pair[-i, -i])
      separation <- pmin(apart, sqrt(apply(squared_distances(tries,
                                                             design[-i, , drop = FALSE]),
                                           1, min)))
      scores <- ratio_of(smooth_fill(pmin(reach, others)), separation)
      best <- which.min(scores)
      if (scores[best] < score) {
        score <- scores[best]
        design[i, ] <- tries[best, ]
        box_rows[i, ] <- found$box[best, ]
        squared[, i] <- reach[, best]
        near <- moved_nearest(near, squared, i)
        pair[i, -i] <- pair[-i, i] <- sqrt(squared_distances(design[i, , drop = FALSE],
                                                             design[-i, , drop = FALSE]))
        spread[i] <- spread[i] * 1.2
        moved <- TRUE
      } else {
        spread[i] <- spread[i] * 0.7
      }
    }
    if (moved && log_Q(design) < bar[["log_Q"]]) return(before)
    idle <- if (moved) 0L else idle + 1L
    if (idle >= polish_patience) break
  }
  list(design = design, box_rows = box_rows, score = score)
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
  at <- cbind(seq_len(nrow(squared)), max.col(-squared, ties.method = "first"))
  first <- squared[at]
  squared[at] <- Inf
  second_at <- cbind(at[, 1], max.col(-squared, ties.method = "first"))
  list(first = first, row = at[, 2], second = squared[second_at], second_row = second_at[, 2])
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
  top <- vapply(seq_len(ncol(nearest)), function(k) max(nearest[, k]), 0)
  scaled <- nearest * rep(1 / top, each = nrow(nearest))
  # (d^2 / top)^(power / 2) by squarings, much faster than `^`.
  for (k in seq_len(log2(polish_power) - 1)) scaled <- scaled * scaled
  sqrt(top) * colMeans(scaled)^(1 / polish_power)
}
