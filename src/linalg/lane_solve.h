// Forward substitution for a small lower triangle against many right-hand sides,
// run several right-hand sides at a time. The arithmetic of each column is that
// of the reference BLAS triangular solve, so the results are the same bit for
// bit; only columns run side by side.
#ifndef VORKA_LINALG_LANE_SOLVE_H
#define VORKA_LINALG_LANE_SOLVE_H

#include "base/vorka_arma.h"

namespace vorka {

// B = L^-1 B for the k x k lower triangle L and the k x nrhs matrix B (updated in
// place). Per column, rows in increasing order: a row whose value is exactly 0
// is skipped, any other is divided by its pivot and then, times L's column,
// subtracted from the rows below. Raises "solve(): solution not found" when L's
// diagonal holds an exact 0, before anything is written.
void solve_lower_lanes(const arma::mat& L, arma::mat& B);

}  // namespace vorka

#endif
