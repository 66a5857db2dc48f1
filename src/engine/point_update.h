// The points' half of a candidate evaluation, after evaluate_factor_growth grew
// the factor: every qmc point's solved column, scale and log value with the
// block, in full or for a few probed points alone.
#ifndef VORKA_ENGINE_POINT_UPDATE_H
#define VORKA_ENGINE_POINT_UPDATE_H

#include <cstddef>
#include <vector>

#include "engine/block_kernel_cache.h"
#include "engine/search_state.h"

namespace vorka {

// Evaluates every qmc point with the block that evaluate_factor_growth grew into
// `slot` (updated in place: the new rows of every solved column, the per-point
// scales, squared lengths and log values, and log_q; the slot becomes valid for
// accept_candidate). The kernels between the qmc points and a block of several
// rows come from `cache` (updated in place) at `position`, or, when it has no
// room, are computed into the slot's cross_kernel: the same result bit for bit.
// Raises "The CPU candidate's factor was not grown." when the slot's last growth
// did not succeed.
void evaluate_grown_candidates(SearchState& state, int slot, BlockKernelCache& cache,
                               std::size_t position);

// The log values that `points` (qmc row indices) get with the block grown into
// `slot` by evaluate_factor_growth, into `values` in the same order: each the
// value the full evaluation would give the point, bit for bit, computed for the
// probed points alone, so that a few of them can settle a comparison of log Q
// at a fraction of the cost. `values` is left empty for a block of one row.
// Leaves the slot invalid; raises as evaluate_grown_candidates.
void probe_log_values(SearchState& state, int slot,
                      const std::vector<arma::uword>& points,
                      std::vector<double>& values);

}  // namespace vorka

#endif
