// The two O(n m) steps of scoring and making a low-rank change of a factorised
// design: dot products of a large matrix's columns with a few vectors, and the
// subtraction of a product of rank at most four, each in one pass over the
// matrix, in lanes and without temporaries of the matrix's size.
#ifndef VORKA_LINALG_RANK_UPDATES_H
#define VORKA_LINALG_RANK_UPDATES_H

#include "base/vorka_arma.h"

namespace vorka {

// out[t + p * j] = sum_k A(k, j) X(k, t) for the `cols` columns j of A (n values
// each, column j at A + j * lda) and the p columns t of X (n values each, column
// t at X + t * ldx), 1 <= p <= 4. Each sum runs in eight partial sums over
// k = r, r + 8, ... (the last n % 8 values apart), added in a fixed order, so the
// result is the same bit for bit at every lane width.
void column_dots(const double* A, arma::uword lda, arma::uword n, arma::uword cols,
                 const double* X, arma::uword ldx, arma::uword p, double* out);

// The same for any number p >= 1 of columns of X, with the same values: A's
// columns in blocks that stay in a core's cache while the columns of X meet
// them four at a time, so that A, larger than the cache, is read once for all
// of them; the blocks on `threads` threads.
void column_dots_blocked(const double* A, arma::uword lda, arma::uword n, arma::uword cols,
                         const double* X, arma::uword ldx, arma::uword p, double* out,
                         int threads);

// C(i, j) -= sum_t U(i, t) V(t, j) for the rows x cols block C (leading dimension
// ldc), the p columns of U (rows values each, column t at U + t * ldu) and the
// p x cols matrix V (contiguous), 1 <= p <= 4; the terms are subtracted one by
// one in the order of t, the same at every lane width.
void subtract_low_rank(double* C, arma::uword ldc, arma::uword rows, arma::uword cols,
                       const double* U, arma::uword ldu, const double* V, arma::uword p);

}  // namespace vorka

#endif
