// The move search: single design rows moved to one of a set of allowed points
// (the points of a region, or a user's candidates), each move scored by the
// rank-one update and accepted only when the objective recomputed after the
// factor's update (construct/exchange_model.h; refactorised exactly every few
// hundred moves) confirms that it rose. The objective weighs three goals of a
// design in a region:
//   tail mean of the smallest log values (coverage in the Q score's sense)
//   - fill_weight * log(soft fill distance) + distance_weight * log(smallest
//   distance between two rows, one at least of them free),
// all on the qmc set, whose points stand for the region. With `integrated`, the
// first part is instead -log of the mean over the qmc points of
// 1 - k(u)' R^-1 k(u), the kriging variance integrated over the region (designs
// for emulators).
#ifndef VORKA_CONSTRUCT_MOVE_SEARCH_H
#define VORKA_CONSTRUCT_MOVE_SEARCH_H

#include <cstdint>

#include "base/interrupt.h"
#include "base/vorka_arma.h"

namespace vorka {

struct MoveSettings {
  int passes;              // passes over the free rows; 0 only scores the design
  int tail_points;         // the Q term is the mean of this many smallest log values
  double fill_weight;      // weight of -log(soft fill distance)
  double distance_weight;  // weight of log(smallest pairwise distance)
  int nearby;              // allowed points nearest to a row that are tried for it
  std::uint64_t seed;      // of the order in which rows are visited
  double seconds;          // the search stops before the first row it reaches after
                           // this many seconds (Inf: never)
  int threads = 1;         // that score a row's tried points; the search does not
                           // depend on it
  bool integrated = false;  // the first part: -log(integrated variance), not the tail
};

struct MoveOutcome {
  arma::mat design;
  double objective;     // on the qmc set
  double log_Q;         // there
  double fill;          // the largest distance from a qmc point to the design
  double min_distance;  // between two design rows
  int accepted;
  int passes;        // passes run (a pass that moves nothing ends the search)
  bool out_of_time;  // whether it ended at `seconds`
  // One row per confirmed candidate: the row and the allowed point (0-based),
  // the predicted objective, the confirmed one and 1 if accepted.
  arma::mat trace;
};

// Only rows listed in `free_rows` (0-based, at least one, distinct) move. Raises
// "The move search needs a design of at least two rows.", the errors of FreeRows,
// then those of validate_score_inputs (alpha 1), then
// "`allowed` must be a matrix of finite points with one column per design
// column." and "The design's correlation matrix cannot be factorised." for a
// singular start. `check_interrupt` runs before every row's candidates and may
// throw.
MoveOutcome move_search(const arma::mat& design, const arma::mat& allowed,
                        const arma::mat& qmc, const arma::uvec& free_rows, double beta,
                        double nugget, const MoveSettings& settings,
                        InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
