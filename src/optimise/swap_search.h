// The swap search of the design optimisation: one greedy pass of coordinate
// exchanges between pairs of design points over a window of columns. How a
// candidate is scored is left to the caller, so every mode shares this loop.
#ifndef VORKA_OPTIMISE_SWAP_SEARCH_H
#define VORKA_OPTIMISE_SWAP_SEARCH_H

#include <cstdint>
#include <functional>

#include "base/interrupt.h"
#include "base/vorka_arma.h"

namespace vorka {

// A scored design: the design matrix a mode reports for a candidate (for
// instance its expanded design) and the candidate's log Q.
struct ScoredDesign {
  arma::mat design;
  double score;
};

// Scores one candidate n x d design.
using DesignScorer = std::function<ScoredDesign(const arma::mat& candidate)>;

// The window of columns whose coordinates the search exchanges: base + 1, ...,
// base + width - 1. Column `base` itself is never touched.
struct SwapWindow {
  std::int64_t width;
  // n_points! * swap_block, or a value above the 32-bit int range when that
  // product (or the factorial) does not fit one.
  std::int64_t base;
};

// The objective of both modes: the minimum of a design's m per-point log values,
// +Inf when m is 0. A NaN log value (a NaN in qmc or in the design, or an
// infinite coordinate met by an equal one) means the design cannot be scored at
// that point. Skipping it would score the design on the other points only, and a
// design that no point can score would get +Inf and win every comparison, so it
// raises "CPU optimization criterion is NaN for some qmc point." instead.
double optimisation_score(const double* log_values, arma::uword m);

// The kernel scale of the optimisation, 1 / (2 n_points)^2.
double optimisation_beta(int n_points);

// Width `swap_width` (`n_shifts` when negative); base n_points! * swap_block for
// swap_block >= 0, else 0.
SwapWindow swap_window(int n_shifts, int n_points, int swap_width, int swap_block);

// Column index of the window's k-th column, base + k. An index beyond the 32-bit
// int range comes back as the largest index, which no matrix has, so using it
// raises the matrix library's bounds error instead of wrapping to a real column.
arma::uword window_column(const SwapWindow& window, std::int64_t k);

// One pass over i < j < n_points (i outer, j middle) and the window's columns
// (inner, increasing): the candidate is `current` with entries (i, k) and (j, k)
// exchanged, and it replaces `current` and `best` when its score is strictly
// greater than best.score (a NaN score never is). Updated in place: `current`
// (the accepted exchanges) and `best`. Does nothing unless the window width and
// n_points are both at least 2. A pair or column outside `current` raises
// "Mat::operator(): index out of bounds" when its candidate is built.
// `check_interrupt` runs before every candidate and may throw to end the pass.
// Returns the number of accepted exchanges.
std::int64_t swap_search(arma::mat& current, ScoredDesign& best, int n_points,
                         const SwapWindow& window, const DesignScorer& score,
                         InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
