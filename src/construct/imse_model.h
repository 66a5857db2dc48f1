// The integrated prediction error of a design, and how one column swap changes
// it, in O(n^2) from the inverse of the design's correlation matrix.
//
// Under the product kernel with alpha = 1 and one width per input,
// k(x, y) = prod_c 1 / (1 + (x_c - y_c)^2 / beta_c), the mean over the unit cube
// of the kriging variance 1 - k(u)' R^-1 k(u) is IMSE = 1 - tr(R^-1 M), R the
// design's correlation matrix with the nugget on its diagonal and
// M[i, j] = int k(x_i, u) k(x_j, u) du. Both are products over the inputs of
// one-dimensional factors; since a swap only permutes a column's values, the
// factors are tabulated once per column over pairs of its values.
#ifndef VORKA_CONSTRUCT_IMSE_MODEL_H
#define VORKA_CONSTRUCT_IMSE_MODEL_H

#include <vector>

#include "base/vorka_arma.h"
#include "construct/column_swap.h"

namespace vorka {

// What scoring a swap of rows a and b works out, kept for applying it: the
// swapped rows' kernels and integrals against every other row (zero at a and
// b) and against each other, R_SS^-1 times the kernels (S = every row but a
// and b) and the inverse of the 2 x 2 Schur complement.
struct ImseSwapParts {
  arma::vec k_a, k_b, m_a, m_b, w_a, w_b;
  double k_ab = 0.0, m_aa = 0.0, m_bb = 0.0, m_ab = 0.0;
  double s_aa = 0.0, s_ab = 0.0, s_bb = 0.0;
};

class ImseModel {
 public:
  // `widths` holds one positive width per column of `design`; the nugget is
  // nonnegative (both unchecked). Call refactorise() before anything else.
  ImseModel(const arma::mat& design, const arma::vec& widths, double nugget);

  // R, M and H = R^-1 from the current design; false when R is not numerically
  // positive definite.
  bool refactorise();

  // tr(R^-1 M), the part of the prior variance the design explains on average.
  double explained() const { return explained_; }

  // tr(R^-1 M) after `swap`, from H by removing rows a and b and adding them back
  // with their new values; `parts` receives what apply() needs. Returns false
  // (parts unusable) when the Schur complement is not positive definite.
  bool swap_explained(const ColumnSwap& swap, ImseSwapParts& parts,
                      double& explained) const;

  // Makes `swap`, scored into `parts` just before, and updates H in O(n^2).
  void apply(const ColumnSwap& swap, const ImseSwapParts& parts);

  const arma::mat& design() const { return design_; }

 private:
  // The kernel and the integral between two rows given by their value indices.
  void entry(const arma::uword* ids_x, const arma::uword* ids_y, double& k,
             double& m) const;
  void update_row_sums();

  arma::mat design_;
  double nugget_;
  arma::umat ids_;                  // d x n: row i's value index per column, column i
  std::vector<arma::uword> table_;  // per column: its tables' index
  std::vector<arma::mat> kernels_, integrals_;  // per table: over pairs of values
  arma::mat R_, M_, H_;
  arma::vec row_sums_;  // sum_j H[i, j] M[i, j]
  arma::mat update_left_,
      update_right_;  // n x 4 and 4 x n: an accepted swap's change of H
  double explained_ = 0.0;
};

// log(1 - explained), the log of the integrated mean squared error; -Inf when
// rounding leaves nothing unexplained.
double log_imse(double explained);

}  // namespace vorka

#endif
