// A design factorised for single-row moves that lives across calls from R: the
// polish of a region build asks, for every move it would make, whether log Q
// stays above its floor, at O(n^2 + n m) a move instead of a refactorisation's
// O(n^2 m).
#ifndef VORKA_CONSTRUCT_KEPT_MOVE_MODEL_H
#define VORKA_CONSTRUCT_KEPT_MOVE_MODEL_H

#include "base/vorka_arma.h"
#include "construct/move_model.h"

namespace vorka {

class KeptMoveModel {
 public:
  // Fails (through fail()) on invalid inputs or a design that cannot be
  // factorised. The qmc points are copied: the model refers to them. A move's
  // O(n m) work runs on `threads` threads in large models (single_move_threads());
  // the results do not depend on their number.
  KeptMoveModel(const arma::mat& design, const arma::mat& qmc, double beta, double nugget,
                int threads = 1);
  KeptMoveModel(const KeptMoveModel&) = delete;
  KeptMoveModel& operator=(const KeptMoveModel&) = delete;

  // Moves `row` to `point` (1 x d) unless log Q would fall below `floor` or the
  // moved design's correlation matrix would not be positive definite. Returns
  // log Q after the move, or NaN when it was not made.
  double move_unless_below(arma::uword row, const arma::mat& point, double floor);

  const arma::mat& design() const { return model_.design(); }

 private:
  arma::mat qmc_;
  MoveModel model_;
  MoveWorkspace workspace_;
  arma::mat values_;
  int threads_;
  int since_refactorised_ = 0;
};

}  // namespace vorka

#endif
