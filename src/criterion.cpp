// Dense log-value evaluation: see criterion.h.
#include "criterion.h"

#include "kernel.h"
#include "log_values.h"

namespace vorka {

bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values) {
  correlation_matrix(design, alpha, beta, nugget, ws.correlation);
  if (!arma::chol(ws.factor, ws.correlation, "lower")) return false;

  scaled_rhs_fast(design, qmc, alpha, beta, ws.scaled_rhs, ws.log_scale);
  ws.solved_rhs =
      arma::solve(arma::trimatl(ws.factor), ws.scaled_rhs, arma::solve_opts::fast);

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
