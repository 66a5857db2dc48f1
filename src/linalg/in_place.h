// Dense linear algebra that works in the caller's storage: a Cholesky factor
// written over its matrix and triangular solves and products on blocks of larger
// matrices (given a leading dimension), so that no call copies a matrix.
#ifndef VORKA_LINALG_IN_PLACE_H
#define VORKA_LINALG_IN_PLACE_H

#include "base/vorka_arma.h"

namespace vorka {

// Overwrites the symmetric matrix A (updated in place) with its lower Cholesky
// factor, upper triangle zeroed, by exactly the LAPACK calls of arma::chol(.,
// "lower") (a banded matrix goes through the banded factorisation, as there).
// Returns false when A is not numerically positive definite; A's contents are
// then unspecified.
bool cholesky_lower_in_place(arma::mat& A);

// Solves L X = B for X by forward substitution, overwriting B with X (no copy, no
// condition estimate, and no fallback to an approximate solution). Raises
// "solve(): solution not found" when a diagonal entry of L is exactly zero.
void solve_lower_in_place(const arma::mat& L, arma::mat& B);

// B = L^-1 B for the n x n lower triangle L (leading dimension ldl) and the n x
// nrhs block B (leading dimension ldb, updated in place): one BLAS dtrsm. L must
// have no zero on its diagonal (unchecked).
void lower_solve_block(const double* L, arma::uword ldl, arma::uword n, double* B,
                       arma::uword ldb, arma::uword nrhs);

// y[j] = sum_i A(i, j) x[i] for the n x m block A (leading dimension lda): one
// BLAS dgemv with trans = 'T', alpha = 1 and beta = 0, which sums each product
// from zero in increasing i. y is written, never read.
void transposed_products(const double* A, arma::uword lda, arma::uword n, arma::uword m,
                         const double* x, double* y);

// C = C - A^T B for A (k x rows, leading dimension lda), B (k x cols, leading
// dimension ldb) and C (rows x cols, contiguous): one BLAS dgemm with alpha = -1
// and beta = 1.
void subtract_transposed_product(const double* A, arma::uword lda, const double* B,
                                 arma::uword ldb, arma::uword k, arma::uword rows,
                                 arma::uword cols, double* C);

}  // namespace vorka

#endif
