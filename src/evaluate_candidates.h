// Candidate evaluation whose block kernels a caller keeps between evaluations;
// the plain evaluation is declared with the engine's state in search_state.h.
#ifndef VORKA_EVALUATE_CANDIDATES_H
#define VORKA_EVALUATE_CANDIDATES_H

#include <cstddef>

#include "block_kernel_cache.h"
#include "search_state.h"

namespace vorka {

// evaluate_candidates(state, block, slot) with the kernels between the qmc points
// and the block's rows taken from `cache` (updated in place) at `position`
// instead of computed anew. The same result bit for bit, the same errors; the
// slot's cross_kernel is then left as it was.
bool evaluate_candidates(SearchState& state, const arma::mat& block, int slot,
                         BlockKernelCache& cache, std::size_t position);

}  // namespace vorka

#endif
