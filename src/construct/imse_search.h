// The integrated-error search: swaps of one column's entries between two free
// rows of a design, kept when they lower its integrated mean squared error
// (construct/imse_model.h), each scored exactly in O(n^2). Swaps keep every
// column's set of values, so a Latin hypercube stays one.
#ifndef VORKA_CONSTRUCT_IMSE_SEARCH_H
#define VORKA_CONSTRUCT_IMSE_SEARCH_H

#include <cstdint>

#include "base/interrupt.h"
#include "base/progress.h"
#include "base/vorka_arma.h"

namespace vorka {

struct ImseSettings {
  int candidates;  // random swaps scored in this call
  // When positive: the start's pairs farther apart (squared distance) than this
  // quantile of its pairwise squared distances are counted, and a swap that would
  // leave fewer such pairs is refused unscored. 0 turns the guard off.
  double far_quantile;
  // At least 1: the guard's floor is this many times the start's count. Before
  // the integrated-error swaps, random swaps that raise the count are made until
  // it reaches the floor (at most `candidates` of them), so that the design's
  // large distances are spread wider than a random Latin hypercube's.
  double far_boost;
  std::uint64_t seed;  // of the candidate stream
  int threads;         // scoring a batch of candidates; the result does not
                       // depend on their number
  double seconds;      // the search stops after the batch during which this
                       // many seconds passed (infinity: no limit)
};

struct ImseOutcome {
  arma::mat design;
  double log_imse;  // of the returned design, from a refactorisation
  int accepted;
  int spread_swaps;  // swaps made to raise the count of far pairs
  bool out_of_time;  // whether it ended at `seconds`, with fewer candidates decided
  // One row per candidate: column, row a, row b (0-based), the log IMSE the swap
  // would give (NaN when refused unscored or when the update fails) and 1 if kept.
  arma::mat trace;
};

// Only rows listed in `free_rows` (0-based, at least two distinct) change.
// Raises the errors of FreeRows, then "design must be a nonempty matrix.",
// "design must contain only finite values.", "`beta` must hold one positive
// finite width per column.", "nugget must be nonnegative and finite.",
// "`far_quantile` must be between 0 and 1.", "`far_boost` must be at least 1." and "The design's correlation
// matrix cannot be factorised." Candidates are drawn in one stream and decided
// in its order, each against the design left by the ones before it, whatever the
// number of threads; `check_interrupt` runs before every batch, and `report`
// (when given) after it with the number of candidates decided.
ImseOutcome imse_search(const arma::mat& design, const arma::uvec& free_rows,
                        const arma::vec& widths, double nugget,
                        const ImseSettings& settings,
                        InterruptCheck check_interrupt = never_interrupted,
                        const ProgressReport& report = {});

}  // namespace vorka

#endif
