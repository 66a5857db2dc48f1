// Standard-mode scoring: see standard_mode.h.
#include "standard_mode.h"

#include "design_shift.h"
#include "errors.h"

namespace vorka {

ScoredDesign standard_score(StandardWorkspace& ws, const arma::mat& candidate,
                            int n_shifts, double shift) {
  ScoredDesign scored;
  scored.design = expand_design(candidate, n_shifts, shift);
  if (!evaluate_log_values(ws.qmc, scored.design, ws.alpha, ws.beta, ws.nugget,
                           ws.criterion, ws.log_values)) {
    // A candidate that cannot be scored ends the whole optimisation.
    fail("CPU Cholesky failed during standard optimization.");
  }
  scored.score = optimisation_score(ws.log_values.memptr(), ws.log_values.n_elem);
  return scored;
}

}  // namespace vorka
