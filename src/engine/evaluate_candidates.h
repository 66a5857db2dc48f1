// Candidate evaluation in two halves, for a caller that keeps block kernels
// between evaluations or compares two blocks at a few points first; the plain
// evaluation is declared with the engine's state in search_state.h.
#ifndef VORKA_ENGINE_EVALUATE_CANDIDATES_H
#define VORKA_ENGINE_EVALUATE_CANDIDATES_H

#include <cstddef>
#include <vector>

#include "engine/block_kernel_cache.h"
#include "engine/search_state.h"

namespace vorka {

// The second half of evaluate_candidates(state, block, slot) for a block that
// evaluate_factor_growth grew into `slot`, with the kernels between the qmc
// points and the block's rows taken from `cache` (updated in place) at
// `position` instead of computed anew: the same result bit for bit; the slot's
// cross_kernel is then left as it was. Raises "The CPU candidate's factor was
// not grown." when the slot's last growth did not succeed.
void evaluate_grown_candidates(SearchState& state, int slot, BlockKernelCache& cache,
                               std::size_t position);

// The log values that `points` (qmc row indices) get with the block grown into
// `slot` by evaluate_factor_growth, into `values` in the same order: each the
// value the full evaluation would give the point, bit for bit, computed for the
// probed points alone, so that a few of them can settle a comparison of log Q
// at a fraction of the cost. `values` is left empty for a block of one row.
// Leaves the slot invalid; raises as evaluate_grown_candidates.
void probe_log_values(SearchState& state, int slot, const std::vector<arma::uword>& points,
                      std::vector<double>& values);

}  // namespace vorka

#endif
