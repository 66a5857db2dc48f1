# Plain-R reference of the design optimisation's standard mode, and a caller of
# the routine with defaults, so that tests only name the arguments they vary.

# Calls soft_opt_cpu_rcpp; integer arguments are passed as R integers.
opt_call <- function(qmc, design, n_shifts = 2L, n_points = nrow(design), shift = 0.1,
                     swap_width = -1L, swap_block = 0L, mode = "", nugget = 1e-6) {
  vorka_call("soft_opt_cpu_rcpp", qmc, design, as.integer(n_shifts),
             as.integer(n_points), shift, as.integer(swap_width),
             as.integer(swap_block), mode, nugget)
}

# Column `col` (1-based) moved toward 0.5 by `shift`: values below 0.5 up, the
# rest (0.5 included) down; NaN stays NaN.
ref_shift_column <- function(X, col, shift) {
  v <- X[, col]
  X[, col] <- ifelse(!is.na(v) & v < 0.5, v + shift, v - shift)
  X
}

# X stacked above its copies shifted in column 1, 2, ..., n_shifts.
ref_expand_design <- function(X, n_shifts, shift) {
  blocks <- lapply(seq_len(max(n_shifts, 0)), function(c) ref_shift_column(X, c, shift))
  do.call(rbind, c(list(X), blocks))
}

# log Q of the expanded design of X with alpha = 1 and beta = 1 / (2 n_points)^2,
# refactorised from scratch; +Inf without qmc points.
ref_opt_score <- function(qmc, X, n_shifts, n_points, shift, nugget) {
  if (nrow(qmc) == 0) return(Inf)
  E <- ref_expand_design(X, n_shifts, shift)
  lv <- ref_log_values(qmc, E, 1, 1 / (2 * n_points)^2, nugget)
  min(lv[!is.nan(lv)], Inf)
}

# One first-improvement pass over pairs i < j (outer, middle) and the window
# columns c0 + 1 .. c0 + w - 1 (inner; 0-based as in the routine). Besides the
# result it reports how many exchanges were tried and accepted, and `margin`, the
# smallest distance between a candidate's score and the best score it was compared
# with: a margin far above rounding means every decision is robust to it.
ref_soft_opt <- function(qmc, design, n_shifts = 2L, n_points = nrow(design),
                         shift = 0.1, swap_width = -1L, swap_block = 0L, mode = "",
                         nugget = 1e-6) {
  w <- if (swap_width < 0) n_shifts else swap_width
  c0 <- if (swap_block >= 0) factorial(n_points) * swap_block else 0
  score <- function(X) ref_opt_score(qmc, X, n_shifts, n_points, shift, nugget)
  current <- design
  best <- score(current)
  tried <- 0L
  accepted <- 0L
  margin <- Inf
  if (w >= 2 && n_points >= 2) {
    for (i in 1:(n_points - 1)) for (j in (i + 1):n_points) for (k in c0 + seq_len(w - 1)) {
      candidate <- current
      candidate[c(i, j), k + 1] <- current[c(j, i), k + 1]
      s <- score(candidate)
      tried <- tried + 1L
      margin <- min(margin, abs(s - best))
      if (s > best) {
        current <- candidate
        best <- s
        accepted <- accepted + 1L
      }
    }
  }
  list(design = ref_expand_design(current, n_shifts, shift), log_Q = best,
       tried = tried, accepted = accepted, margin = margin, current = current)
}
