// BLAS and LAPACK calls on the caller's storage: see linalg/in_place.h.
#include "linalg/in_place.h"

#include <algorithm>
#include <stdexcept>

// Armadillo declares no triangular solve with several right-hand sides in place;
// the BLAS routine is declared here with the same Fortran conventions as
// Armadillo's own declarations (trailing underscore, hidden string lengths).
extern "C" void dtrsm_(const char* side, const char* uplo, const char* transa,
                       const char* diag, const arma::blas_int* m, const arma::blas_int* n,
                       const double* alpha, const double* A, const arma::blas_int* lda,
                       double* B, const arma::blas_int* ldb
#ifdef ARMA_USE_FORTRAN_HIDDEN_ARGS
                       ,
                       arma::blas_len side_len, arma::blas_len uplo_len,
                       arma::blas_len transa_len, arma::blas_len diag_len
#endif
);

namespace vorka {

namespace {

// Runs a factorisation, triangular solves and products directly in the caller's memory through
// LAPACK and BLAS. The two functions that take matrix objects report failure themselves, by return
// value or exception. The three that take raw pointers handle only zero sizes and leave dimensions
// and pivots to the caller; they convert their sizes with this cast, which does no range check.
arma::blas_int as_blas(arma::uword v) { return static_cast<arma::blas_int>(v); }

}  // namespace

bool cholesky_lower_in_place(arma::mat& A) {
  // An empty matrix counts as factorised, so LAPACK is not called with order zero.
  if (A.is_empty()) return true;
  // Asymmetry only warns, and only in Armadillo's debug configuration; the factorisation still
  // goes ahead.
  if (arma::arma_config::debug && !arma::auxlib::rudimentary_sym_check(A)) {
    arma::arma_debug_warn_level(1, "chol(): given matrix is not symmetric");
  }
  arma::uword band_width = 0;
  // The band test also sets band_width, which chol_band needs, so it has to run before the return
  // below.
  const bool banded = arma::arma_config::optimise_band &&
                      arma::band_helper::is_band_lower(band_width, A, arma::uword(32));
  return banded ? arma::auxlib::chol_band(A, band_width, 1) : arma::auxlib::chol(A, 1);
}

void solve_lower_in_place(const arma::mat& L, arma::mat& B) {
  // The call below passes n as the leading dimension of both matrices, so B must have exactly as
  // many rows as L.
  if (L.n_rows != L.n_cols || L.n_rows != B.n_rows) {
    throw std::logic_error("solve(): number of rows in given matrices must be the same");
  }
  if (L.is_empty() || B.is_empty()) return;
  // Raises when a dimension does not fit the BLAS integer type, so it must precede the narrowing
  // casts.
  arma::arma_assert_blas_size(L, B);
  char uplo = 'L', trans = 'N', diag = 'N';
  arma::blas_int n = static_cast<arma::blas_int>(L.n_rows);
  arma::blas_int nrhs = static_cast<arma::blas_int>(B.n_cols);
  arma::blas_int info = 0;
  arma::lapack::trtrs(&uplo, &trans, &diag, &n, &nrhs, L.memptr(), &n, B.memptr(), &n,
                      &info);
  // trtrs returns a positive info when a diagonal entry is exactly zero, and B is then not solved.
  if (info != 0) throw std::runtime_error("solve(): solution not found");
}

void lower_solve_block(const double* L, arma::uword ldl, arma::uword n, double* B,
                       arma::uword ldb, arma::uword nrhs) {
  // BLAS demands leading dimensions of at least 1, which an empty block may not have.
  if (n == 0 || nrhs == 0) return;
  const char side = 'L', uplo = 'L', trans = 'N', diag = 'N';
  const arma::blas_int rows = as_blas(n), cols = as_blas(nrhs);
  const arma::blas_int lda = as_blas(ldl), ldb_ = as_blas(ldb);
  const double one = 1.0;
  // Only the lower triangle of L is read, diagonal included, so the storage above it may hold
  // other data.
  dtrsm_(&side, &uplo, &trans, &diag, &rows, &cols, &one, L, &lda, B, &ldb_
#ifdef ARMA_USE_FORTRAN_HIDDEN_ARGS
         ,
         1, 1, 1, 1
#endif
  );
}

void transposed_products(const double* A, arma::uword lda, arma::uword n, arma::uword m,
                         const double* x, double* y) {
  if (m == 0) return;
  if (n == 0) {  // the BLAS would return without writing y
    std::fill(y, y + m, 0.0);
    return;
  }
  const char trans = 'T';
  const arma::blas_int rows = as_blas(n), cols = as_blas(m), ld = as_blas(lda), inc = 1;
  const double one = 1.0, zero = 0.0;
  arma::blas::gemv(&trans, &rows, &cols, &one, A, &ld, x, &inc, &zero, y, &inc);
}

void subtract_transposed_product(const double* A, arma::uword lda, const double* B,
                                 arma::uword ldb, arma::uword k, arma::uword rows,
                                 arma::uword cols, double* C) {
  if (rows == 0 || cols == 0) return;
  const char trans_a = 'T', trans_b = 'N';
  const arma::blas_int m = as_blas(rows), n = as_blas(cols), kk = as_blas(k);
  // C is contiguous, so its leading dimension is its row count: A of 5 x 2 and B of 5 x 3 give k =
  // 5 and a 2 x 3 block C with ldc = 2.
  const arma::blas_int lda_ = as_blas(lda), ldb_ = as_blas(ldb), ldc = as_blas(rows);
  const double minus_one = -1.0, one = 1.0;
  arma::blas::gemm(&trans_a, &trans_b, &m, &n, &kk, &minus_one, A, &lda_, B, &ldb_, &one,
                   C, &ldc);
}

}  // namespace vorka
