// A design factorised against a qmc set for coordinate exchanges: the exact
// per-point log values, and the rank-two update that scores a swap of one
// column's entries between two rows in O(n m) without refactorising.
#ifndef VORKA_CONSTRUCT_EXCHANGE_MODEL_H
#define VORKA_CONSTRUCT_EXCHANGE_MODEL_H

#include "base/vorka_arma.h"
#include "construct/column_swap.h"

namespace vorka {

// Working matrices of one swap evaluation, reused across candidates.
struct SwapWorkspace {
  arma::mat padded_cross;   // n x 2: k(design row k, new point t), 0 on the swapped rows
  arma::mat new_rhs;        // 2 x m: scaled kernel columns of the two new points
  arma::mat gain;           // 2 x m: padded_cross' * inverse_times_rhs
  arma::mat inverse_cross;  // n x 2: H r
  arma::mat22 removed_inverse;  // P^-1, P = H_TT
  arma::mat22 removed_weights;  // P^-1 H_T r
  arma::mat22 schur_inverse;    // C^-1 of the two new points given the rows S
  arma::mat update_left;        // n x 4 and 4 x (n or m): an accepted swap's
  arma::mat update_right;       // rank-four change, as the factors U V
};

// Changes accepted by the updates between exact refactorisations, which bound
// the rounding that the updates accumulate.
constexpr int kAcceptsBetweenRefactorisations = 256;

// Kernel exponent 1 throughout. Every qmc column is scaled by the largest
// kernel value of the design at construction (q is homogeneous of degree two in
// a point's kernel column), so distant points neither underflow nor drift.
class ExchangeModel {
 public:
  ExchangeModel(const arma::mat& design, const arma::mat& qmc, double beta,
                double nugget);

  // Recomputes everything from the current design exactly, its O(n^2 m)
  // product on `threads` threads (the result does not depend on their number).
  // Returns false when the correlation matrix cannot be factorised (the model is
  // then unusable).
  bool refactorise(int threads = 1);

  // The m log values after `swap`, by the rank-two update; `out` is resized.
  // Returns false when the update's 2 x 2 systems are not positive definite.
  bool swap_log_values(const ColumnSwap& swap, SwapWorkspace& ws,
                       arma::rowvec& out) const;

  // Applies `swap` to the design only; refactorise() must follow.
  void apply_swap(const ColumnSwap& swap);
  // Replaces design row i by `point` (1 x d) only; refactorise() must follow.
  void set_row(arma::uword i, const arma::rowvec& point) { design_.row(i) = point; }

  // Applies `swap` and brings the inverse, its product with the kernel columns
  // and the log values up to date by the same rank-two algebra, in O(n^2 + n m)
  // instead of a refactorisation's O(n^2 m). Returns false (and changes
  // nothing) when the update's 2 x 2 systems are not positive definite.
  bool accept_swap(const ColumnSwap& swap, SwapWorkspace& ws);

  // Replaces design row i by `point` (1 x d) and brings the inverse, H K and the
  // log values up to date by the rank-two algebra of taking a row out and putting
  // one in, in O(n^2 + n m). `cross` holds k(design row k, point), 0 on row i;
  // `new_rhs` (1 x m) the point's kernel column in each qmc column's scaled
  // units. Returns false (and changes nothing) when the point's Schur complement
  // given the other rows is not positive. The qmc columns are updated in blocks
  // on `threads` threads; the result does not depend on their number.
  bool accept_row(arma::uword i, const arma::rowvec& point, const arma::vec& cross,
                  const arma::rowvec& new_rhs, int threads = 1);

  const arma::mat& design() const { return design_; }
  const arma::vec& log_values() const { return log_values_; }
  double log_Q() const;
  // Scaled kernel value between design row i and qmc point u.
  double scaled_kernel(arma::uword i, arma::uword u) const { return rhs_.at(i, u); }
  double qmc_value(arma::uword u, arma::uword c) const { return qmc_.at(u, c); }
  // The factorised state, for the updates of other moves (construct/move_model.h):
  // H = R^-1, H times the scaled kernel columns, k' H k per qmc column and the
  // columns' log scales.
  const arma::mat& inverse() const { return inverse_; }
  const arma::mat& inverse_times_rhs() const { return inverse_times_rhs_; }
  const arma::rowvec& sum_sq() const { return work_.sum_sq; }
  const arma::rowvec& log_scale() const { return work_.log_scale; }
  const arma::mat& qmc() const { return qmc_; }
  double beta() const { return beta_; }
  double nugget() const { return nugget_; }

 private:
  // inverse_ = L^-T L^-1 from the Cholesky factor L, on `threads` threads.
  void invert_factor(int threads);
  // inverse_times_rhs_ = inverse_ * rhs_, on `threads` threads.
  void multiply_inverse_by_rhs(int threads);
  // Fills `ws` with the parts of the update that do not depend on the qmc
  // point, and the new points' kernel columns and their gain; false when a 2 x 2
  // system is not positive definite.
  bool prepare_swap(const ColumnSwap& swap, SwapWorkspace& ws) const;
  // k' R^-1 k of qmc point u after the prepared swap, and the part e of the new
  // points' columns that the unswapped rows do not explain.
  double swapped_sum_sq(arma::uword u, arma::uword a, arma::uword b,
                        const SwapWorkspace& ws, double& e0, double& e1) const;
  // Recomputes qmc column u's scaled kernels, its log scale, H k and k' H k.
  void rescale_column(arma::uword u);
  // After an accepted change: every column's scale back in its band, and the
  // log values from k' H k; of all columns, or of column u.
  void rescale_and_score();
  void rescale_and_score(arma::uword u);

  arma::mat design_;
  const arma::mat& qmc_;
  double beta_;
  double nugget_;
  // Working matrices of the exact refactorisation.
  struct Work {
    arma::mat correlation;   // n x n correlation matrix of the design
    arma::mat factor;        // its lower Cholesky factor
    arma::rowvec log_scale;  // 1 x m log scale of each kernel column
    arma::rowvec sum_sq;     // 1 x m: k(u)' R^-1 k(u) on the scaled columns
  } work_;
  arma::vec log_values_;
  arma::mat rhs_;                // n x m scaled kernel columns
  arma::mat inverse_;            // n x n inverse of the correlation matrix
  arma::mat inverse_times_rhs_;  // n x m: inverse_ * rhs_
};

}  // namespace vorka

#endif
