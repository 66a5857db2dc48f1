// The exchange search: swaps of one column's entries between two rows of a
// design, each scored by the rank-two update, accepted only when an exact
// refactorisation confirms that log Q over the qmc set rose. Swaps keep every
// column's set of values, so Latin-hypercube levels stay levels.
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
};

struct ExchangeOutcome {
  arma::mat design;
  double log_Q;      // on the qmc set the search optimised
  double objective;  // the mean of the tail_points smallest log values there
  int accepted;
  // One row per scored candidate: column, row a, row b (0-based), the updated
  // objective, the exactly recomputed objective (NaN when not tried) and 1 if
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
// `check_interrupt` runs before every candidate and may throw.
ExchangeOutcome exchange_search(const arma::mat& design, const arma::mat& qmc,
                                const arma::uvec& free_rows, double beta, double nugget,
                                const ExchangeSettings& settings,
                                InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
