// Shifted copies of a design: one column moved toward the centre 0.5 of the unit
// interval, and the expanded design that stacks a design above its single-column
// shifted copies. Index errors are the matrix library's own bounds errors.
#ifndef VORKA_OPTIMISE_DESIGN_SHIFT_H
#define VORKA_OPTIMISE_DESIGN_SHIFT_H

#include "base/vorka_arma.h"

namespace vorka {

// A copy of X whose column `col` has every entry v replaced by v + shift when
// v < 0.5 and by v - shift otherwise (0.5 moves down, NaN stays NaN, nothing is
// clamped). X without rows comes back unchanged; otherwise a missing column raises
// "Mat::operator(): index out of bounds".
arma::mat shift_column(const arma::mat& X, arma::uword col, double shift);

// The (n_shifts + 1) n x d matrix [X; shift_column(X, 0); ...; shift_column(X,
// n_shifts - 1)] for an n x d design X. Each shifted block derives from X itself.
// n_shifts <= 0 adds no shifted block. X without rows, or a negative block count,
// raises "Mat::rows(): indices out of bounds or incorrectly used"; n_shifts above
// X's column count raises "Mat::operator(): index out of bounds".
arma::mat expand_design(const arma::mat& X, int n_shifts, double shift);

}  // namespace vorka

#endif
