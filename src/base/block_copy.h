// Copying a block of rows into or out of a larger matrix when either may have no
// columns.
// Armadillo forms a reference to the destination's first element even for an
// empty copy, and that element does not exist (its memory pointer is null) when
// the matrices have no columns (a design of zero columns) or no rows (a state
// with no qmc points): undefined behaviour, though nothing is copied.
#ifndef VORKA_BASE_BLOCK_COPY_H
#define VORKA_BASE_BLOCK_COPY_H

#include "base/vorka_arma.h"

namespace vorka {

// dest.rows(first, first + block.n_rows - 1) = block. The row range is checked as
// before (a block without rows, or rows beyond dest, raise "Mat::rows(): indices
// out of bounds or incorrectly used"); a block without elements copies nothing.
inline void copy_rows(arma::mat& dest, arma::uword first, const arma::mat& block) {
  arma::subview<double> target = dest.rows(first, first + block.n_rows - 1);
  if (block.n_elem > 0) target = block;
}

// A copy of X's first `count` rows (count <= X.n_rows, unchecked), also when X
// has no columns.
inline arma::mat first_rows(const arma::mat& X, arma::uword count) {
  if (X.n_cols == 0 || count == 0) return arma::mat(count, X.n_cols);
  return X.rows(0, count - 1);
}

}  // namespace vorka

#endif
