// Q score: validation, then the dense evaluation of kernel/criterion.h.
#include "kernel/q_score.h"

#include <cmath>

#include "base/errors.h"
#include "kernel/criterion.h"
#include "kernel/log_values.h"

namespace vorka {

// Scores a design against the qmc points: the inputs are checked first, then evaluate_log_values
// fills one log value per qmc row, and the minimum of these gives log Q. Q and the normalised Q
// are both derived from that minimum. Nothing is kept between calls.
void validate_score_inputs(const arma::mat& qmc, const arma::mat& design, double alpha,
                           double beta, double nugget) {
  if (design.n_rows == 0 || design.n_cols == 0) fail("design must be a nonempty matrix.");
  if (qmc.n_rows == 0 || qmc.n_cols != design.n_cols) {
    fail("qmc must be nonempty and have the same column count as design.");
  }
  if (!all_finite(design.memptr(), design.n_elem) ||
      !all_finite(qmc.memptr(), qmc.n_elem)) {
    fail("design and qmc must contain only finite values.");
  }
  // Written as a negated comparison so that a NaN, which compares false with everything, is
  // refused too.
  if (!(alpha > 0.0) || !is_finite_value(alpha))
    fail("alpha must be positive and finite.");
  if (!(beta > 0.0) || !is_finite_value(beta)) fail("beta must be positive and finite.");
  if (nugget < 0.0 || std::isnan(nugget) || !is_finite_value(nugget)) {
    fail("nugget must be nonnegative and finite.");
  }
}

QScore q_score(const arma::mat& qmc, const arma::mat& design, double alpha, double beta,
               double nugget, InterruptCheck check_interrupt, int threads) {
  validate_score_inputs(qmc, design, alpha, beta, nugget);

  QScore score;
  CriterionWorkspace ws;
  if (!evaluate_log_values(qmc, design, alpha, beta, nugget, ws, score.log_values,
                           check_interrupt, threads)) {
    fail("Cholesky failed for the design correlation matrix.");
  }
  // NaN log values are skipped here; if every value were NaN, log_Q would be +Inf.
  score.log_Q = min_skipping_nan(score.log_values.memptr(), score.log_values.n_elem);
  score.Q = std::exp(score.log_Q);
  // The root is taken in logs, so it survives an underflow of Q: log_Q = -800 with d = 10 gives Q
  // = 0 but exp(-80) here.
  score.normalized_Q = std::exp(score.log_Q / static_cast<double>(design.n_cols));
  return score;
}

}  // namespace vorka
