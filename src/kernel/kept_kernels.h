// Kernels between the rows of a matrix and every qmc point, kept from one call to
// the next: a row equal bit for bit to the one the kernels were computed for keeps
// its kernels, any other is computed again. The standard mode keeps them for its
// expanded design, the strict mode for each block of its chains.
#ifndef VORKA_KERNEL_KEPT_KERNELS_H
#define VORKA_KERNEL_KEPT_KERNELS_H

#include <cstddef>

#include "base/vorka_arma.h"

namespace vorka {

class KeptKernels {
 public:
  // rows x m: row l holds k(row l, qmc row j) for every qmc point j, each as
  // product_kernel_column computes it (alpha 1). The kernel of a pair does not
  // depend on the order of its points, so these are also the cross kernel's
  // columns.
  const arma::mat& kernels() const { return kernels_; }

  // Whether the kept matrices have the shape of X's rows against m points.
  bool fits(const arma::mat& X, arma::uword m) const {
    return rows_.n_rows == X.n_rows && rows_.n_cols == X.n_cols &&
           kernels_.n_rows == X.n_rows && kernels_.n_cols == m;
  }

  // Doubles held by the two matrices.
  std::size_t doubles() const { return rows_.n_elem + kernels_.n_elem; }

  // Sizes both matrices for X's rows against m points; nothing is kept after it.
  // May raise the allocator's error.
  void reshape(const arma::mat& X, arma::uword m);

  // Frees both matrices.
  void release();

  // Brings the kernels up to date for X (which fits) against `qmc` (m x d) with
  // r = 1 / beta: rows that did not change keep theirs, the others are computed
  // through `row` (m doubles of scratch).
  void update(const arma::mat& qmc, const arma::mat& X, double r, double* row);

 private:
  arma::mat rows_;     // the rows the kernels belong to
  arma::mat kernels_;  // rows x m
  bool filled_ = false;
};

}  // namespace vorka

#endif
