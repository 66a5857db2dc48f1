// Kept kernels: see kernel/kept_kernels.h.
#include "kernel/kept_kernels.h"

#include "base/same_rows.h"
#include "kernel/kernel.h"

namespace vorka {

void KeptKernels::reshape(const arma::mat& X, arma::uword m) {
  // Cleared before the resizing, so that if an allocation throws, the next update still recomputes
  // every row.
  filled_ = false;
  rows_.set_size(X.n_rows, X.n_cols);
  kernels_.set_size(X.n_rows, m);
}

void KeptKernels::release() {
  filled_ = false;
  rows_.reset();
  kernels_.reset();
}

void KeptKernels::update(const arma::mat& qmc, const arma::mat& X, double r,
                         double* row) {
  const arma::uword m = kernels_.n_cols;
  for (arma::uword l = 0; l < X.n_rows; ++l) {
    // Only X's rows are compared, so qmc and r must stay the same until the next reshape.
    if (filled_ && same_row(X, rows_, l)) continue;
    if (m > 0) product_kernel_column(qmc, X, l, r, row);
    // Row l is strided in the column-major matrix, while the kernel column is written
    // contiguously, hence the scratch.
    for (arma::uword j = 0; j < m; ++j) kernels_.at(l, j) = row[j];
    for (arma::uword k = 0; k < X.n_cols; ++k) rows_.at(l, k) = X.at(l, k);
  }
  filled_ = true;
}

}  // namespace vorka
