#' Quasi-Monte-Carlo points in a box or a region
#'
#' The first `m` points of the Sobol sequence in `d` dimensions, from the
#' \pkg{qrng} package: a low-discrepancy point set that covers \[0, 1)^d far more
#' evenly than uniform random points, which is what the `qmc` argument of the
#' scoring and design functions stands for. With `randomize = TRUE` the sequence
#' gets a random digital shift, which keeps its evenness; use it to draw
#' different point sets, reproducibly through `seed`. `lower` and `upper` map the
#' points to another box.
#'
#' The sequence without a shift starts at the origin, \eqn{(0, \dots, 0)}, the
#' one corner of the cube it holds (its points lie in \[0, 1)^d). The worst
#' explained point of a design is often that corner, and in many dimensions it
#' can decide log Q: mirrored, the same design scores differently. To compare
#' designs, score them on shifted points (`randomize = TRUE`), or on several.
#'
#' With `region`, the result is the first `m` points of the sequence (in the box)
#' that lie inside the region, so that [q_score()] and [augment_design()] score
#' and grow designs in the region when given them as `qmc` (their default kernel
#' width is sized for the unit cube: in another box, map the design and the
#' points to the unit cube first, as `create_design()` does, or choose `beta` for
#' the box). `region` is called on
#' blocks of up to 65536 points at once, in box coordinates, and must return a
#' logical vector with `TRUE` for each row inside; an error inside it, `NA` or a
#' result of another type or length stops the call with a message that names
#' `region`, and each of its warnings is passed on once. The sequence is drawn in rounds until `m` points lie inside, at most
#' \eqn{\max(2^{27}, 64 m)}{max(2^27, 64 m)} points in all (for a cheap
#' `region`, a few seconds). A region whose share of the box is too small for
#' that (less than about \eqn{m / 2^{27}}{m / 2^27}) is refused, with the share
#' found, as soon as the points drawn show it (after 2^18 of them when the share
#' is far too small, after all of them when it is close): give a box `lower`..`upper` closer to the
#' region's bounding box, or give the allowed points directly. A region of zero
#' volume, such as proportions that must sum to exactly 1, has no Sobol points
#' inside: describe it by the free coordinates (here all but the last
#' proportion, with their sum at most 1).
#'
#' @param m Number of points, a positive whole number.
#' @param d Dimension, a positive whole number.
#' @param randomize Apply a random digital shift.
#' @param seed Seed of the random shift (used only with `randomize = TRUE`), a
#'   whole number that [set.seed()] takes (at most 2,147,483,647 in size); R's
#'   random-number stream is left as it was. The shift is drawn with R's
#'   generator ([RNGkind()]): another kind gives other points for the same seed.
#'   `NULL` draws the shift from that stream.
#' @param region `NULL` for the whole box, or a function of a k x d matrix of
#'   points in box coordinates (its columns named as the result's) that returns
#'   k logical values, `TRUE` inside.
#' @param lower,upper The box's lower and upper bounds, one number or one per
#'   column, with `lower < upper`. Names given with one bound per column (those
#'   of `lower`, else of `upper`) name the columns, for `region` too.
#' @return An m x d numeric matrix of points in \[`lower`, `upper`), all inside
#'   `region` when it is given.
#' @examples
#' x <- qmc_points(128, 2)
#' plot(x, pch = 20, asp = 1)
#' # a disc, and a box around it
#' disc <- function(x) rowSums(x^2) <= 1
#' plot(qmc_points(256, 2, region = disc, lower = -1, upper = 1), pch = 20, asp = 1)
#' # mixture proportions: three that sum to 1, as the first two with a sum of at most 1
#' simplex <- function(x) rowSums(x) <= 1
#' p <- qmc_points(200, 2, randomize = TRUE, seed = 1, region = simplex)
#' mixtures <- cbind(p, 1 - rowSums(p))
#' # a design grown inside the disc
#' qmc <- qmc_points(2048, 2, region = disc, lower = -1, upper = 1)
#' augment_design(matrix(0, 1, 2), qmc, n_add = 9, beta = 0.05)$design
#' @export
qmc_points <- function(m, d, randomize = FALSE, seed = NULL, region = NULL, lower = 0,
                       upper = 1) {
  call <- sys.call()
  check_count(m, "m", lowest = 1, call = call)
  check_count(d, "d", lowest = 1, call = call)
  check_sobol_dimension(d, call)
  check_flag(randomize, "randomize", call)
  if (!is.null(seed) && !(is_single_number(seed) && seed == round(seed) &&
                          abs(seed) <= .Machine$integer.max)) {
    arg_error(sprintf("`seed` must be a whole number from -%s to %s, or NULL.",
                      count_text(.Machine$integer.max), count_text(.Machine$integer.max)),
              call)
  }
  check_region_function(region, call)
  box <- design_box(lower, upper, d, call)
  # The points and the copies made on the way: two, and two more when scaled to a box.
  copies <- if (all(box$lower == 0) && all(box$upper == 1)) 2 else 4
  check_available_memory(call, point_memory(copies * as.double(m) * d, m, d))
  # qrng seeds R's generator with `seed`: the caller's stream is put back.
  seeded <- randomize && !is.null(seed)
  if (randomize && is.null(seed) && !is.null(region)) {
    # One shift for every round, so that the rounds continue one sequence; the
    # rounds reseed R's generator, and the caller's stream goes on from this draw.
    seed <- sample.int(.Machine$integer.max, 1L)
    seeded <- TRUE
  }
  draw <- function() {
    if (is.null(region)) return(to_box(sobol_points(m, d, randomize, seed), box))
    once_per_message(region_qmc_points(m, d, randomize, seed, region, box, call))
  }
  points <- if (seeded) keeping_stream(draw()) else draw()
  if (!is.null(box$names)) colnames(points) <- box$names
  points
}

# `expr`, with R's random-number state put back as it was before (none, if there
# was none).
keeping_stream <- function(expr) {
  had_stream <- exists(".Random.seed", globalenv(), inherits = FALSE)
  stream <- if (had_stream) get(".Random.seed", globalenv())
  on.exit(if (had_stream) {
    assign(".Random.seed", stream, globalenv())
  } else if (exists(".Random.seed", globalenv(), inherits = FALSE)) {
    rm(".Random.seed", envir = globalenv())
  })
  expr
}

# Points of the region: the sequence is drawn in blocks of doubling size (so that
# the points drawn after each early round are a power of two, a balanced prefix),
# at most `region_block` points a block, until m points lie inside. The limit
# lets a build's largest point set (16384 points inside, about 83 million draws)
# reach a mixture of seven proportions, 1/5040 of the cube. `found_more(count)`,
# when given, hears of each block's points inside (at most m in all). `for_build`:
# the points are a design build's own, and a refusal says so (the caller did not
# ask for m of them).
region_block <- 2^16
region_probe <- 2^18
region_draw_limit <- function(m) max(2^27, 64 * m)

region_qmc_points <- function(m, d, randomize, seed, region, box, call, found_more = NULL,
                              for_build = FALSE) {
  limit <- region_draw_limit(m)
  inside <- list()
  found <- 0
  drawn <- 0
  size <- min(region_block, 2^ceiling(log2(max(2 * m, 1024))))
  while (found < m && drawn < limit) {
    size <- min(size, limit - drawn)
    points <- to_box(sobol_points(size, d, randomize, seed, skip = drawn), box)
    keep <- inside_region(region, points, call, box$names)
    inside[[length(inside) + 1L]] <- points[keep, , drop = FALSE]
    if (!is.null(found_more)) found_more(min(sum(keep), m - found))
    found <- found + sum(keep)
    drawn <- drawn + size
    # Once the share is measured on many points, a region that cannot give m
    # points within the limit is refused without drawing the rest.
    if (found < m && drawn >= region_probe && found * limit / drawn < m / 2) break
    size <- min(drawn, region_block)
  }
  if (found < m) arg_error(region_shortfall(found, drawn, m, limit, for_build), call)
  do.call(rbind, inside)[seq_len(m), , drop = FALSE]
}

region_shortfall <- function(found, drawn, m, limit, for_build = FALSE) {
  share <- if (found == 0) {
    sprintf("holds none of the %s points drawn in the box", count_text(drawn))
  } else {
    sprintf("holds about %s%% of the box: %s of %s points lie inside",
            format(signif(100 * found / drawn, 2), scientific = FALSE),
            count_text(found), count_text(drawn))
  }
  wanted <- if (for_build) sprintf("the %s points a build draws inside it", count_text(m))
            else sprintf("m = %s points", count_text(m))
  sprintf(paste("`region` %s, too few to find %s among at most %s. Give a",
                "box (`lower`, `upper`) close to the region's bounding box, or give the",
                "allowed points themselves (`candidates`); a region of zero volume (an",
                "equality) must be described by its free coordinates."),
          share, wanted, count_text(limit))
}

# The most dimensions of qrng's Sobol sequence.
sobol_max_dimension <- 16510L
check_sobol_dimension <- function(d, call) {
  if (d > sobol_max_dimension) {
    arg_error(sprintf("`d` must be at most %s, the Sobol sequence's largest dimension.",
                      count_text(sobol_max_dimension)), call)
  }
}

# `count` points of the Sobol sequence from point `skip` on, as a matrix.
sobol_points <- function(count, d, randomize, seed, skip = 0) {
  points <- if (randomize) {
    if (is.null(seed)) {
      qrng::sobol(count, d, randomize = "digital.shift", skip = skip)
    } else {
      qrng::sobol(count, d, randomize = "digital.shift", seed = seed, skip = skip)
    }
  } else {
    qrng::sobol(count, d, skip = skip)
  }
  matrix(points, nrow = count, ncol = d)
}

# Points of the unit cube in the box; the unit box leaves them bit for bit.
to_box <- function(points, box) {
  if (all(box$lower == 0) && all(box$upper == 1)) return(points)
  from_unit(points, box)
}
