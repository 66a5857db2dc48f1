// A factorised design kept across calls: see construct/kept_move_model.h.
#include "construct/kept_move_model.h"

#include <algorithm>
#include <limits>

#include "base/errors.h"
#include "kernel/log_values.h"
#include "kernel/q_score.h"

namespace vorka {

// The model is built on the member qmc_, not the argument, so qmc_ must stay declared before
// model_.
KeptMoveModel::KeptMoveModel(const arma::mat& design, const arma::mat& qmc, double beta,
                             double nugget, int threads)
    : qmc_(qmc),
      model_(design, qmc_, beta, nugget),
      threads_(single_move_threads(design.n_rows, qmc.n_rows, std::max(1, threads))) {
  validate_score_inputs(qmc_, design, 1.0, beta, nugget);
  if (!model_.refactorise(threads_)) {
    fail("The design's correlation matrix cannot be factorised.");
  }
}

double KeptMoveModel::move_unless_below(arma::uword row, const arma::mat& point,
                                        double floor) {
  const double not_made = std::numeric_limits<double>::quiet_NaN();
  const arma::uword first = 0;
  // Scoring leaves the design as it is; with no limits passed, every qmc point gets its log value,
  // which the minimum below needs.
  model_.move_log_values(row, point, &first, 1, workspace_, values_, nullptr, threads_);
  if (!workspace_.made[0]) return not_made;
  const double moved_log_Q =
      min_skipping_nan(values_.memptr(), static_cast<unsigned int>(values_.n_elem));
  // The negated comparison also refuses the move when either side is NaN. The design changes only
  // in accept_move, reached once the floor holds.
  if (!(moved_log_Q >= floor) || !model_.accept_move(row, point, 0, workspace_, threads_)) {
    return not_made;
  }
  // Counts only moves made: each is a rank-two update whose rounding accumulates until the exact
  // refactorisation.
  if (++since_refactorised_ == kAcceptsBetweenRefactorisations) {
    since_refactorised_ = 0;
    if (!model_.refactorise(threads_)) fail("BUG: a design that factorised no longer does.");
  }
  return moved_log_Q;
}

}  // namespace vorka
