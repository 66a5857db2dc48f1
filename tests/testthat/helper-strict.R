# Plain-R reference of the strict mode: the chain of shifted blocks is grown by
# refactorising the whole stacked design for both ends at every step.

ref_min_log_value <- function(qmc, X, n_points, nugget) {
  lv <- ref_log_values(qmc, X, 1, 1 / (2 * n_points)^2, nugget)
  min(lv[!is.nan(lv)], Inf)
}

# The chain around X: blocks front to back, the log Q of the stacked design, and
# the smallest gap between the two ends' scores (a tie decided by rounding would
# make the comparison with the routine meaningless).
ref_strict_build <- function(qmc, X, n_shifts, n_points, shift, nugget) {
  blocks <- list(X, ref_shift_column(X, 1, shift))
  gap <- Inf
  for (c in seq_len(n_shifts - 1)) {
    front <- ref_shift_column(blocks[[1]], c + 1, shift)
    back <- ref_shift_column(blocks[[length(blocks)]], c + 1, shift)
    stacked <- do.call(rbind, blocks)
    front_score <- ref_min_log_value(qmc, rbind(stacked, front), n_points, nugget)
    back_score <- ref_min_log_value(qmc, rbind(stacked, back), n_points, nugget)
    gap <- min(gap, abs(front_score - back_score))
    blocks <- if (front_score >= back_score) c(list(front), blocks) else c(blocks, list(back))
  }
  design <- do.call(rbind, blocks)
  list(design = design, score = ref_min_log_value(qmc, design, n_points, nugget), gap = gap)
}

# The swap search with the strict scorer; `margin` as in ref_soft_opt.
ref_strict_opt <- function(qmc, design, n_shifts, shift, swap_width, nugget) {
  n <- nrow(design)
  w <- if (swap_width < 0) n_shifts else swap_width
  build <- function(X) ref_strict_build(qmc, X, n_shifts, n, shift, nugget)
  current <- design
  best <- build(current)
  margin <- Inf
  gap <- best$gap
  accepted <- 0L
  if (w >= 2 && n >= 2) {
    for (i in 1:(n - 1)) for (j in (i + 1):n) for (k in seq_len(w - 1)) {
      candidate <- current
      candidate[c(i, j), k + 1] <- current[c(j, i), k + 1]
      built <- build(candidate)
      gap <- min(gap, built$gap)
      margin <- min(margin, abs(built$score - best$score))
      if (built$score > best$score) {
        current <- candidate
        best <- built
        accepted <- accepted + 1L
      }
    }
  }
  list(design = best$design, log_Q = best$score, margin = margin, gap = gap,
       current = current, accepted = accepted)
}
