// The strict mode of the design optimisation: a candidate's shifted copies form
// a chain grown outward from the design one block at a time through the
// incremental engine, each step shifting the front or the back block, whichever
// gives the larger log Q.
#ifndef VORKA_OPTIMISE_STRICT_MODE_H
#define VORKA_OPTIMISE_STRICT_MODE_H

#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "base/vorka_arma.h"
#include "engine/block_kernel_cache.h"
#include "engine/search_state.h"

namespace vorka {

// What the builds of one optimisation keep from one scored design to the next.
// Consecutive designs differ by a swap, so their chains mostly grow alike; none
// of this changes a result.
struct StrictChainMemory {
  StrictChainMemory(const arma::mat& qmc, double beta) : kernels(qmc, beta) {}
  BlockKernelCache kernels;  // the start's and each step and end's block kernels
  // Scratch: the points probed to settle a step (the worst covered, by
  // smallest_indices on `ranked`), and their values with the front and the back
  // block.
  std::vector<std::pair<double, arma::uword>> ranked;
  std::vector<arma::uword> probe;
  std::vector<double> probed[2];
};

struct StrictBuildResult {
  arma::mat design;  // (n_shifts + 1) n x d: the chain's blocks, front to back
  double log_q;      // log Q of that design
};

// Builds the chain of `n_shifts` shifted blocks around `X` (n x d): starts from
// [X; shift_column(X, 0)], then for each further column shifts the first or the
// last block (ties go to the front) and attaches it at that end. `state` is
// restarted and updated in place; it must hold blocks of n rows. `memory`
// (updated in place) carries the start's and the candidate blocks' kernels with
// the state's qmc points from one build to the next. Raises "CPU strict
// incremental factorization failed." when a block cannot extend the
// factorisation, "Mat::min(): object has no elements" without qmc points, the
// NaN error of optimisation_score, and the engine's and shift_column's errors.
// `check_interrupt` runs while the chain starts and after every step.
StrictBuildResult strict_incremental_build(
    const arma::mat& X, int n_shifts, double shift, SearchState& state,
    StrictChainMemory& memory, InterruptCheck check_interrupt = never_interrupted);

// Capacity and block size of the call's SearchState for a design of `rows` rows.
// Normally (n_shifts + 1) n_points and n_points. A design whose row count differs
// from n_points can never grow past its 2 rows starting chain (its first block
// is refused, with the same error whatever the sizes), so its state is sized for
// that and a mistyped n_points cannot claim the machine's memory. Raises
// "(n_shifts + 1) * n_points must be between 0 and 2147483647." when the full
// capacity does not fit a 32-bit int, then, for a full-size state, the bounds
// error "Mat::operator(): index out of bounds" when n_shifts exceeds the design's
// `cols` columns, which the chain would meet only after sizing the state.
struct StrictStateSize {
  int capacity;
  int block_size;
};
StrictStateSize strict_state_size(arma::uword rows, arma::uword cols, int n_shifts,
                                  int n_points);

}  // namespace vorka

#endif
