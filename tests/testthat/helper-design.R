# Fixtures and plain-R references for design construction: a swap of two
# coordinates, the objective of the exchange search, and design invariants.

# `design` with design[a, column] and design[b, column] exchanged.
swap_entries <- function(design, column, a, b) {
  design[c(a, b), column] <- design[c(b, a), column]
  design
}

# The exchange search's objective: the mean of the `k` smallest log values.
ref_tail_mean <- function(log_values, k) mean(sort(log_values)[seq_len(k)])

# The n levels (l - 0.5) / n that every column of a built design takes.
design_levels <- function(n) (seq_len(n) - 0.5) / n

# TRUE when every column of x is a permutation of `levels`, each value within
# `tolerance` of its level.
columns_are_permutations <- function(x, levels, tolerance = 0) {
  all(apply(x, 2, function(v) max(abs(sort(v) - sort(levels))) <= tolerance))
}

# Which levels the rows after the first `n_start` of `unit` take in every column:
# "shared", those the fixed rows leave free (each fixed coordinate takes the
# nearest out of play); "own", a Latin hypercube of their own; "apart", levels of
# the whole design apart from each other; NA for none of these.
new_row_levels <- function(unit, n_start) {
  n <- nrow(unit)
  new_rows <- seq.int(n_start + 1L, length.out = n - n_start)
  taken <- function(c) sort(unit[new_rows, c])
  left_free <- function(c) {
    free <- design_levels(n)
    for (v in unit[seq_len(n_start), c]) free <- free[-which.min(abs(free - v))]
    free
  }
  every <- function(test) all(vapply(seq_len(ncol(unit)), test, TRUE))
  if (every(function(c) identical(taken(c), left_free(c)))) return("shared")
  if (every(function(c) identical(taken(c), design_levels(length(new_rows))))) return("own")
  if (every(function(c) all(taken(c) %in% design_levels(n)) && !anyDuplicated(taken(c)))) {
    return("apart")
  }
  NA_character_
}

# The log values of a design on qmc at alpha 1, nugget 1e-8, as the search scores them.
design_log_values <- function(design, qmc, beta) ref_log_values(qmc, design, 1, beta, 1e-8)

# create_design() with a short search: `swaps` swaps per exchange pass and
# `maximin_rounds` maximin rounds instead of the defaults' thousands, so that
# every step runs in a fraction of the default time; the coverage build unless
# told. Other arguments pass on.
create_small_design <- function(n, d, ..., swaps = 64, maximin_rounds = 3,
                                criterion = "coverage") {
  create_design(n, d, ..., swaps = swaps, maximin_rounds = maximin_rounds,
                progress = FALSE, criterion = criterion)
}

# The sum over pairs of rows with at least one free row of
# (squared distance / unit)^(-power / 2): the maximin search's criterion before
# its power root, in the units its trace reports.
ref_pair_terms <- function(x, free, power, unit) {
  squared <- as.matrix(dist(x))^2
  counted <- outer(free, free, "|") & upper.tri(squared)
  sum((squared[counted] / unit)^(-power / 2))
}

# phi_p of the same pairs: the sum of distance^-power, to the power 1 / power.
ref_phi <- function(x, free, power) {
  squared <- as.matrix(dist(x))^2
  counted <- outer(free, free, "|") & upper.tri(squared)
  sum(sqrt(squared[counted])^(-power))^(1 / power)
}

# The mean of the `k` smallest log values of `design` on `qmc`: the maximin
# rounds' guard.
ref_guard <- function(design, qmc, beta, k = 8) {
  ref_tail_mean(design_log_values(design, qmc, beta), k)
}
