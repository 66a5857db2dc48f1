// Greedy design augmentation: grows a design by qmc points, always trying the
// point that the current design explains worst, through the incremental engine.
#ifndef VORKA_AUGMENT_AUGMENT_H
#define VORKA_AUGMENT_AUGMENT_H

#include <vector>

#include "base/interrupt.h"
#include "base/progress.h"
#include "base/vorka_arma.h"

namespace vorka {

// What the augmentation did, for callers that report it.
struct AugmentResult {
  arma::mat design;                // the grown design, (n + n_add) x d
  std::vector<arma::uword> added;  // 0-based qmc rows, in the order added
  arma::rowvec log_values;         // 1 x m log values of the grown design
  double log_q;                    // their minimum (NaN skipped)
};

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

// The same augmentation, also returning the added qmc rows and the grown
// design's log values and log Q as the engine holds them. `progress`, when set,
// receives the number of points added so far after every addition.
AugmentResult augment_design_report(const arma::mat& design, const arma::mat& qmc,
                                    int n_add, double beta, double nugget,
                                    InterruptCheck check_interrupt,
                                    const ProgressReport& progress);

}  // namespace vorka

#endif
