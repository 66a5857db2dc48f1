// Shifted copies of a design: see optimise/design_shift.h.
#include "optimise/design_shift.h"

#include <cstdint>
#include <limits>

#include "base/block_copy.h"
#include "base/errors.h"

namespace vorka {

arma::mat shift_column(const arma::mat& X, arma::uword col, double shift) {
  arma::mat shifted = X;
  for (arma::uword i = 0; i < shifted.n_rows; ++i) {
    double& v = shifted(i, col);  // checked: a missing column raises here
    v = (v < 0.5) ? v + shift : v - shift;
  }
  return shifted;
}

arma::mat expand_design(const arma::mat& X, int n_shifts, double shift) {
  const arma::uword n = X.n_rows;
  // The last shifted block needs column n_shifts - 1, which shift_column would
  // find missing only after the whole result had been zero-filled; checking first
  // keeps an absurd n_shifts from allocating before the same error.
  if (n > 0 && n_shifts > 0 && arma::uword(n_shifts) > X.n_cols) {
    fail_index_out_of_bounds();
  }

  // A block count below one leaves no room even for X; a row count beyond the
  // matrix library's range is treated the same way rather than wrapped around.
  // Either way the copy of X below raises the bounds error.
  const std::int64_t rows = (std::int64_t(n_shifts) + 1) * std::int64_t(n);
  const bool fits =
      rows >= 0 && rows <= std::int64_t(std::numeric_limits<arma::uword>::max());
  arma::mat expanded(fits ? arma::uword(rows) : 0, X.n_cols, arma::fill::zeros);

  copy_rows(expanded, 0, X);  // n == 0 gives the invalid range (0, max): raises
  for (int c = 0; c < n_shifts; ++c) {
    const arma::uword first = (arma::uword(c) + 1) * n;
    copy_rows(expanded, first, shift_column(X, arma::uword(c), shift));
  }
  return expanded;
}

}  // namespace vorka
