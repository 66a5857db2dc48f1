// Greedy design augmentation: grows a design by qmc points, always trying the
// point that the current design explains worst, through the incremental engine.
#ifndef VORKA_AUGMENT_H
#define VORKA_AUGMENT_H

#include "interrupt.h"
#include "vorka_arma.h"

namespace vorka {

// Returns `design` (n x d) followed by `n_add` rows of `qmc` (m x d) in the
// order they were added; kernel exponent 1, scale `beta`, `nugget` on the
// diagonal. A point whose addition would break the factorisation is set aside
// for good. Raises "n + n_add must be between 0 and 2147483647." before sizing
// anything, "No numerically eligible CPU candidate remains." when the points
// run out, and the engine's errors. `check_interrupt` runs before every tried
// point and may throw to end the call.
arma::mat augment_design(const arma::mat& design, const arma::mat& qmc, int n_add,
                         double beta, double nugget,
                         InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
