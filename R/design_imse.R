# The integrated-error build of create_design(): a random Latin hypercube on the
# levels (l - 0.5) / n, then random column swaps among the new rows, each kept
# when it lowers the design's integrated mean squared error (the mean over the
# unit cube of the kriging variance 1 - k(u)' R^-1 k(u)) under the library's
# kernel with alpha = 1.

# The kernel's width when the caller gives none: a wide kernel, since an
# emulator's error is dominated by the inputs that matter, whose fitted
# length-scales are long next to the spacing of the points; widths from 0.3 to
# 4.8 gave emulators within noise of each other (bench/results/emulator.md).
imse_beta <- 1.2
# The nugget keeps a wide kernel's correlation matrix well conditioned.
imse_nugget <- 1e-6
# The guard on large distances: the number of pairs farther apart than the start's
# 95% quantile of squared distances may not fall. A GP fitted by maximum
# likelihood bounds its length-scales by that quantile; drawing the points to
# middling distances lowers the bound and the fit of the inputs that hardly matter.
imse_far_quantile <- 0.95
# ... and before the search, swaps that spread the large distances raise that
# number by half: hetGP's bound on the length-scales (from the 95% quantile) then
# sits above a random Latin hypercube's instead of at it, and the inputs that
# hardly matter are fitted as smoother. On the emulator benchmark (25 seeds) this
# lowered the error at 10 points per input by about 5% and changed it little at 5.
imse_far_boost <- 1.5
# Random swaps scored in a build: 20 per point and column up to 200 points, then
# 20 * 200 per column, since a swap's cost grows like n^2 and a build's time
# would grow like n^3.
imse_swaps <- function(n, d) 20 * min(n, 200) * d

# The log IMSE of `design` (unit cube) at one width per column; NA for one row.
imse_log_value <- function(design, beta) {
  if (nrow(design) < 2) return(NA_real_)
  design_imse_cpu_rcpp(design, 1:2, beta, imse_nugget, 0L, 0, 1, 0, 1L, Inf, NULL)$log_imse
}

# One integrated-error build in the unit cube from R's current stream: `start`
# (unit cube, or NULL) stays as the first rows, `beta` holds one width per column;
# the search scores its swaps on `threads` threads, stops after `seconds` and
# reports the swaps decided to `progress` (a function, or NULL).
imse_build <- function(start, n, d, beta, candidates, threads = 1L, seconds = Inf,
                       progress = NULL) {
  n_start <- if (is.null(start)) 0L else nrow(start)
  # New rows around given ones start where a greedy growth puts them, which
  # fills the space the given rows leave; from nothing, at random.
  design <- if (n_start > 0) {
    greedy_design(start, n, d, default_beta(n, d))
  } else {
    matrix(stats::runif(n * d), ncol = d)
  }
  # What tells the sets of levels apart is the gap each leaves, not the
  # integrated variance.
  fill_points <- if (n_start > 0) qmc_points(design_qmc_size, d)
  design <- level_design(design, n_start, function(x) {
    -max(nearest_two(squared_distances(fill_points, x))$first)
  }, choices = c("shared", "own", "nearest"))
  free_rows <- seq.int(n_start + 1L, length.out = n - n_start)
  if (length(free_rows) < 2) {
    return(list(design = design, log_imse = imse_log_value(design, beta), accepted = 0L,
                out_of_time = FALSE))
  }
  seed <- as.double(sample.int(.Machine$integer.max, 1L))
  res <- design_imse_cpu_rcpp(design, free_rows, beta, imse_nugget, as.integer(candidates),
                              imse_far_quantile, imse_far_boost, seed, as.integer(threads),
                              max(seconds, 0), progress)
  list(design = res$design, log_imse = res$log_imse, accepted = res$accepted,
       out_of_time = res$out_of_time)
}
