// Dense log-value evaluation: see criterion.h.
#include "criterion.h"

#include <stdexcept>

#include "kernel.h"
#include "log_values.h"

namespace vorka {

void solve_lower_in_place(const arma::mat& L, arma::mat& B) {
  if (L.n_rows != L.n_cols || L.n_rows != B.n_rows) {
    throw std::logic_error("solve(): number of rows in given matrices must be the same");
  }
  if (L.is_empty() || B.is_empty()) return;
  arma::arma_assert_blas_size(L, B);
  char uplo = 'L', trans = 'N', diag = 'N';
  arma::blas_int n = static_cast<arma::blas_int>(L.n_rows);
  arma::blas_int nrhs = static_cast<arma::blas_int>(B.n_cols);
  arma::blas_int info = 0;
  arma::lapack::trtrs(&uplo, &trans, &diag, &n, &nrhs, L.memptr(), &n, B.memptr(), &n,
                      &info);
  if (info != 0) throw std::runtime_error("solve(): solution not found");
}

bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values) {
  correlation_matrix(design, alpha, beta, nugget, ws.correlation);
  if (!arma::chol(ws.factor, ws.correlation, "lower")) return false;

  // The cross kernel is solved in place: one N x m matrix instead of two.
  scaled_rhs_fast(design, qmc, alpha, beta, ws.solved_rhs, ws.log_scale);
  solve_lower_in_place(ws.factor, ws.solved_rhs);

  const arma::uword n = ws.solved_rhs.n_rows;
  const arma::uword m = ws.solved_rhs.n_cols;
  ws.sum_sq.set_size(m);
  log_values.set_size(m);
  for (arma::uword j = 0; j < m; ++j) {
    const double* column = ws.solved_rhs.colptr(j);
    // BLAS ddot for long columns, a plain loop for short ones.
    ws.sum_sq[j] = arma::op_dot::direct_dot(n, column, column);
    log_values[j] = point_log_value(ws.sum_sq[j], ws.log_scale[j]);
  }
  return true;
}

}  // namespace vorka
