// The exchange search: swaps of one column's entries between two rows of a
// design, each scored by the rank-two update and, when it raises the objective,
// applied to the factorised model by the same update (with an exact
// refactorisation every so many swaps). Swaps keep every column's set of
// values, so Latin-hypercube levels stay levels.
//
// Candidates are drawn in batches on the calling thread and scored in parallel
// against the same model; they are then decided in their order, and those after
// an accepted one are dropped (they aimed at the worst points before it), so
// every decided candidate was drawn for the model it is scored on. The batch
// sizes depend only on the decisions, so the result is the same for every
// thread count.
#ifndef VORKA_CONSTRUCT_EXCHANGE_SEARCH_H
#define VORKA_CONSTRUCT_EXCHANGE_SEARCH_H

#include <cstdint>
#include <vector>

#include "base/interrupt.h"
#include "base/vorka_arma.h"

namespace vorka {

struct ExchangeSettings {
  int candidates;          // swaps scored in this call
  int tail_points;         // the objective is the mean of this many smallest log
                           // values (1: log Q itself)
  double min_gain;         // a swap is confirmed (refactorised) only when the
                           // update predicts at least this gain in the objective
  bool keep_min_distance;  // refuse swaps that bring two rows closer than the
                           // design's current smallest pairwise distance
  std::uint64_t seed;      // of the candidate stream
  int threads;             // scoring a batch of candidates; the result does not
                           // depend on it
  double seconds;          // the search stops after the batch during which this
                           // much time passed (infinity: no limit)
};

struct ExchangeOutcome {
  arma::mat design;
  double log_Q;          // on the qmc set the search optimised
  double objective;      // the mean of the tail_points smallest log values there
  arma::vec log_values;  // the design's log value at every qmc point
  int accepted;
  bool out_of_time;  // whether it ended at `seconds`, with fewer candidates decided
  // One row per decided candidate: column, row a, row b (0-based), the updated
  // objective, the objective after applying it (NaN when not tried) and 1 if
  // accepted.
  // Candidates refused by the distance rule have NaN as updated log Q.
  arma::mat trace;
};

// The mean of the `count` smallest of the n `values` (all of them when fewer,
// NaN without any); NaNs count as -Inf. `scratch` is overwritten.
double tail_mean(const double* values, arma::uword n, arma::uword count,
                 std::vector<double>& scratch);

// Only rows listed in `free_rows` (0-based, at least two distinct) change. Raises
// the errors of FreeRows, then those of validate_score_inputs (alpha 1), then
// "The design's correlation matrix cannot be factorised." for a singular start.
// `check_interrupt` runs on the calling thread before every batch and may throw.
ExchangeOutcome exchange_search(const arma::mat& design, const arma::mat& qmc,
                                const arma::uvec& free_rows, double beta, double nugget,
                                const ExchangeSettings& settings,
                                InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
