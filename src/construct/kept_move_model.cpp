// A factorised design kept across calls: see construct/kept_move_model.h.
#include "construct/kept_move_model.h"

#include <limits>

#include "base/errors.h"
#include "kernel/log_values.h"
#include "kernel/q_score.h"

namespace vorka {

KeptMoveModel::KeptMoveModel(const arma::mat& design, const arma::mat& qmc, double beta,
                             double nugget)
    : qmc_(qmc), model_(design, qmc_, beta, nugget) {
  validate_score_inputs(qmc_, design, 1.0, beta, nugget);
  if (!model_.refactorise()) fail("The design's correlation matrix cannot be factorised.");
}

double KeptMoveModel::move_unless_below(arma::uword row, const arma::mat& point,
                                        double floor) {
  const double not_made = std::numeric_limits<double>::quiet_NaN();
  if (!model_.move_log_values(row, point, 0, workspace_, values_)) return not_made;
  const double moved_log_Q =
      min_skipping_nan(values_.memptr(), static_cast<unsigned int>(values_.n_elem));
  if (!(moved_log_Q >= floor) || !model_.accept_move(row, point, 0, workspace_)) {
    return not_made;
  }
  if (++since_refactorised_ == kAcceptsBetweenRefactorisations) {
    since_refactorised_ = 0;
    if (!model_.refactorise()) fail("BUG: a design that factorised no longer does.");
  }
  return moved_log_Q;
}

}  // namespace vorka
