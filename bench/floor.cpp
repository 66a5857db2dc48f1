// The BLAS/LAPACK floor of a dense evaluation, for the benchmarks: LAPACK dpotrf
// of an n x n matrix and one BLAS dtrsm of its factor against n x m right-hand
// sides, both in place. Only those two calls are timed; restoring the inputs
// before each repetition is not.
// [[Rcpp::depends(RcppArmadillo)]]
#include <RcppArmadillo.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern "C" void dtrsm_(const char* side, const char* uplo, const char* transa,
                       const char* diag, const arma::blas_int* m, const arma::blas_int* n,
                       const double* alpha, const double* A, const arma::blas_int* lda,
                       double* B, const arma::blas_int* ldb, arma::blas_len,
                       arma::blas_len, arma::blas_len, arma::blas_len);

// Mean seconds of `reps` runs of dpotrf(R) + dtrsm(L, K), each on fresh copies: a
// mean, like the time per design of a whole optimisation, so that interruptions
// by other processes weigh alike in both.
// [[Rcpp::export]]
double floor_seconds(const Rcpp::NumericMatrix& R, const Rcpp::NumericMatrix& K,
                     int reps) {
  arma::blas_int n = R.nrow(), m = K.ncol();
  std::vector<double> A(R.begin(), R.end()), B(K.begin(), K.end());
  double total = 0.0;
  for (int r = 0; r < reps; ++r) {
    std::copy(R.begin(), R.end(), A.begin());
    std::copy(K.begin(), K.end(), B.begin());
    const auto start = std::chrono::steady_clock::now();
    char uplo = 'L', side = 'L', trans = 'N', diag = 'N';
    arma::blas_int info = 0;
    arma::lapack::potrf(&uplo, &n, A.data(), &n, &info);
    if (info != 0) Rcpp::stop("the floor's matrix is not positive definite");
    const double one = 1.0;
    dtrsm_(&side, &uplo, &trans, &diag, &n, &m, &one, A.data(), &n, B.data(), &n, 1, 1, 1,
           1);
    total +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return total / reps;
}
