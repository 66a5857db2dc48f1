# Points and designs in a region given by a function: qmc_points(region =), the
# checks of what a region function returns, and the Q score and the augmentation
# on the points it gives.

disc <- function(x) rowSums((x - 0.5)^2) <= 0.16
simplex <- function(x) rowSums(x) <= 1

# The first m rows of the Sobol sequence (of `count` points) that `region` keeps,
# computed directly from qrng.
first_inside <- function(m, d, region, count, lower = 0, upper = 1, ...) {
  x <- matrix(qrng::sobol(count, d, ...), count, d)
  x <- sweep(sweep(x, 2, rep_len(upper - lower, d), "*"), 2, rep_len(lower, d), "+")
  x[region(x), , drop = FALSE][seq_len(m), , drop = FALSE]
}

test_that("qmc_points(region =) gives the first m points of the sequence inside", {
  # A thin slab holds 5% of the cube: 300 points take several rounds of drawing.
  slab <- function(x) x[, 1] + x[, 2] > 1.9 - 0.1 * x[, 3] | x[, 3] < 0.05
  cases <- list(
    list(m = 200, d = 2, region = disc),
    list(m = 300, d = 3, region = slab),
    list(m = 50, d = 3, region = simplex, lower = c(0, 0, -1), upper = c(1, 2, 1))
  )
  for (case in cases) {
    lower <- if (is.null(case$lower)) 0 else case$lower
    upper <- if (is.null(case$upper)) 1 else case$upper
    x <- qmc_points(case$m, case$d, region = case$region, lower = lower, upper = upper)
    expect_identical(dim(x), as.integer(c(case$m, case$d)))
    expect_true(all(case$region(x)))
    expect_true(all(t(x) >= lower & t(x) < upper))
    expect_identical(x, first_inside(case$m, case$d, case$region, 2^14, lower, upper))
    shifted <- qmc_points(case$m, case$d, randomize = TRUE, seed = 3, region = case$region,
                          lower = lower, upper = upper)
    expect_identical(shifted, first_inside(case$m, case$d, case$region, 2^14, lower, upper,
                                           randomize = "digital.shift", seed = 3))
  }
})

test_that("a region's draws report the points found inside, m in all", {
  # The counts feed the progress bar of a build whose region holds a small share.
  small <- function(x) rowSums((x - 0.5)^2) <= 0.05^2
  counts <- integer()
  x <- VORKA:::region_qmc_points(3000, 2, TRUE, 1L, small, list(lower = 0, upper = 1),
                                 quote(f()), function(k) counts <<- c(counts, k))
  expect_identical(nrow(x), 3000L)
  expect_gt(length(counts), 1)  # several blocks
  expect_equal(sum(counts), 3000)
})

test_that("qmc_points keeps its points and stream without a region, and follows the stream with one", {
  expect_identical(qmc_points(16, 3), matrix(qrng::sobol(16, 3), 16, 3))
  expect_identical(qmc_points(8, 2, lower = c(-1, 0), upper = c(1, 10)),
                   sweep(sweep(qmc_points(8, 2), 2, c(2, 10), "*"), 2, c(-1, 0), "+"))
  # Without a seed the shift comes from R's stream, which moves on by one draw.
  set.seed(11)
  a <- qmc_points(100, 2, randomize = TRUE, region = disc)
  after <- .Random.seed
  set.seed(11)
  seed <- sample.int(.Machine$integer.max, 1L)
  expect_identical(after, .Random.seed)
  expect_identical(a, qmc_points(100, 2, randomize = TRUE, seed = seed, region = disc))
  set.seed(12)
  expect_false(identical(a, qmc_points(100, 2, randomize = TRUE, region = disc)))
  # With a seed, in the box or in a region, the caller's stream is left alone.
  for (region in list(NULL, disc)) {
    set.seed(13)
    before <- .Random.seed
    qmc_points(10, 2, randomize = TRUE, seed = 3, region = region)
    expect_identical(.Random.seed, before)
  }
  # A seed outside the integers set.seed() takes is refused before any draw.
  for (seed in list(1.5, 1e10, -2^31, "1")) {
    expect_error(qmc_points(10, 2, randomize = TRUE, seed = seed),
                 "`seed` must be a whole number from -2,147,483,647 to 2,147,483,647, or NULL.",
                 fixed = TRUE)
  }
  expect_equal(dim(qmc_points(4, 2, randomize = TRUE, seed = -.Machine$integer.max)), c(4, 2))
  expect_error(qmc_points(2, 20000),
               "`d` must be at most 16,510, the Sobol sequence's largest dimension.",
               fixed = TRUE)
})

test_that("qmc_points refuses a region too small to sample and says how small", {
  # 1.6e-5 of the square: 20000 points would take 1.3e9 draws.
  speck <- function(x) rowSums((x - 0.3)^2) < 5e-6
  cond <- tryCatch(qmc_points(20000, 2, region = speck), error = function(e) e)
  expect_match(conditionMessage(cond), paste0(
    "^`region` holds about 0\\.00[0-9]+% of the box: [0-9] of 262,144 points lie ",
    "inside, too few to find m = 20,000 points among at most 134,217,728\\. Give a box ",
    "\\(`lower`, `upper`\\) close to the region's bounding box"))
  expect_identical(conditionCall(cond)[[1]], quote(qmc_points))
  # An equality has no volume: no point of the sequence satisfies it.
  expect_error(qmc_points(10, 3, region = function(x) rowSums(x) == 1),
               "`region` holds none of the 262,144 points drawn in the box, too few",
               fixed = TRUE)
  # A share that reaches m within the limit is not refused early.
  expect_identical(nrow(qmc_points(40, 2, region = function(x) rowSums((x - 0.3)^2) < 4e-5)),
                   40L)
  # Six proportions that sum to at most 1: 1/720 of the cube, as many points as
  # a build in that region draws for its validation set.
  mixture <- qmc_points(8192, 6, region = function(x) rowSums(x) <= 1)
  expect_identical(dim(mixture), c(8192L, 6L))
  expect_true(all(rowSums(mixture) <= 1))
})

test_that("a region function that fails or answers wrongly stops with a message naming it", {
  first <- qrng::sobol(1024, 2)[, 1]    # the first round's first coordinates
  cases <- list(
    list(function(x) stop("no such constraint"),
         "`region` failed on a matrix of 1,024 points: no such constraint"),
    list(function(x) ifelse(x[, 1] > 0.9, NA, TRUE),
         sprintf("`region` returned NA for %d of 1,024 points (the first is row %d).",
                 sum(first > 0.9), which(first > 0.9)[1])),
    list(function(x) (rowSums(x) <= 1)[-1],
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not a logical vector of length 1,023."),
    list(function(x) as.numeric(rowSums(x) <= 1),
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not a double vector of length 1,024."),
    list(function(x) as.integer(rowSums(x) <= 1),
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not an integer vector of length 1,024."),
    list(function(x) x <= 0.5,
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not a logical matrix 1,024 x 2."),
    list(function(x) NULL,
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not NULL."),
    list(function(x) list(rowSums(x) <= 1),
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not a list of length 1."),
    list(function(x) factor(rowSums(x) <= 1),
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not a factor of length 1,024."),
    list(function(x) data.frame(inside = rowSums(x) <= 1),
         "`region` must return one TRUE or FALSE per row of its matrix (1,024), not a data frame 1,024 x 1."),
    list("disc", "`region` must be a function of a matrix of points, or NULL.")
  )
  for (case in cases) {
    cond <- tryCatch(qmc_points(10, 2, region = case[[1]]), error = function(e) e)
    expect_true(startsWith(conditionMessage(cond), case[[2]]), info = conditionMessage(cond))
    expect_identical(conditionCall(cond)[[1]], quote(qmc_points))
  }
  # A function written for matrices sees one at least two rows long: a single
  # start row, or a single try, is not dropped to a vector under it.
  corner <- function(x) rowSums(x[, 1:2]) <= 1
  set.seed(3)
  x <- create_design(6, 3, start = rbind(c(0.2, 0.2, 0.5)), region = corner,
                     progress = FALSE)
  expect_true(all(corner(x$design)))
  # A one-column logical matrix, as `x %*% a <= b` gives, is a region's answer.
  half <- qmc_points(20, 2, region = function(x) x %*% c(1, 1) <= 1)
  expect_identical(half, qmc_points(20, 2, region = simplex))
})

test_that("q_score and augment_design work in a region on the points qmc_points gives", {
  lower <- c(-1, -1)
  upper <- c(1, 1)
  ring <- function(x) rowSums(x^2) <= 1 & rowSums(x^2) >= 0.25
  qmc <- qmc_points(600, 2, randomize = TRUE, seed = 7, region = ring, lower = lower,
                    upper = upper)
  start <- rbind(c(0.75, 0), c(-0.75, 0))
  grown <- augment_design(start, qmc, n_add = 8, beta = 0.04)
  expect_identical(grown$design[1:2, ], start)
  expect_identical(grown$design[-(1:2), ], qmc[grown$added, ])
  expect_true(all(ring(grown$design)))
  expect_identical(anyDuplicated(grown$added), 0L)
  score <- q_score(grown$design, qmc, beta = 0.04)
  expect_equal(score$log_values[, 1], ref_log_values(qmc, grown$design, 1, 0.04, 1e-8),
               tolerance = 1e-10)
  expect_equal(score$log_Q, grown$log_Q, tolerance = 1e-10)
})
