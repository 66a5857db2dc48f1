// Loading a starting design into the engine: one dense factorisation and one
// triangular solve, after which candidate blocks are evaluated incrementally.
#ifndef VORKA_ENGINE_START_H
#define VORKA_ENGINE_START_H

#include "base/interrupt.h"
#include "base/vorka_arma.h"
#include "engine/search_state.h"

namespace vorka {

// (Re)starts `state` (updated in place) from the design `start`: factorises its
// correlation matrix and solves every qmc point's scaled kernel column. Raises
// "Invalid CPU incremental initialization dimensions." when start is empty,
// larger than the capacity or has the wrong column count, and "CPU incremental
// initialization Cholesky failed." when the correlation matrix is not positive
// definite. `check_interrupt` runs after the factorisation and between panels of
// qmc points, and may throw to end the call. `start_kernels`, when given, holds
// the kernels of start's rows with the qmc points as the block kernel cache
// keeps them (n x m, column j for qmc point j), which are then not computed
// again; the result is the same bit for bit.
void incremental_init(SearchState& state, const arma::mat& start,
                      InterruptCheck check_interrupt = never_interrupted,
                      const arma::mat* start_kernels = nullptr);

}  // namespace vorka

#endif
