// Whether a row of one matrix is the same row of another bit for bit: kept
// kernels are reused only for rows that did not change at all.
#ifndef VORKA_BASE_SAME_ROWS_H
#define VORKA_BASE_SAME_ROWS_H

#include <cstring>

#include "base/vorka_arma.h"

namespace vorka {

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Row i of A and of B (both with A's column count) hold the same bits.
inline bool same_row(const arma::mat& A, const arma::mat& B, arma::uword i) {
  for (arma::uword k = 0; k < A.n_cols; ++k) {
    if (!same_bits(A.at(i, k), B.at(i, k))) return false;
  }
  return true;
}

}  // namespace vorka

#endif
