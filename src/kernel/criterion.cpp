// Dense log-value evaluation: see kernel/criterion.h.
#include "kernel/criterion.h"

#include <algorithm>

#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "linalg/in_place.h"

namespace vorka {

bool evaluate_log_values(const arma::mat& design, arma::uword m, double alpha,
                         double beta, double nugget, const PanelFiller& fill,
                         CriterionWorkspace& ws, arma::vec& log_values,
                         InterruptCheck check_interrupt) {
  const arma::uword n = design.n_rows;
  const arma::uword width = panel_columns(n, m);
  // Everything is sized before anything is filled: a size that cannot be
  // allocated fails at once, not after minutes of work.
  ws.factor.set_size(n, n);
  ws.panel.set_size(n, width);
  ws.panel_log_scale.set_size(width);
  log_values.set_size(m);

  correlation_matrix(design, alpha, beta, nugget, ws.factor);
  check_interrupt();
  // A factorisation cannot be polled inside without changing its arithmetic.
  if (!cholesky_lower_in_place(ws.factor)) return false;
  check_interrupt();

  // The diagonal of a successful factor is positive, so the solve cannot fail.
  for (arma::uword first = 0; first < m; first += width) {
    const arma::uword count = std::min(width, m - first);
    double* panel = ws.panel.memptr();
    fill(first, count, panel, ws.panel_log_scale.memptr());
    lower_solve_block(ws.factor.memptr(), n, n, panel, n, count);
    for (arma::uword c = 0; c < count; ++c) {
      const double* column = panel + c * n;
      // BLAS ddot for long columns, a plain loop for short ones.
      const double sum_sq = arma::op_dot::direct_dot(n, column, column);
      log_values[first + c] = point_log_value(sum_sq, ws.panel_log_scale[c]);
    }
    check_interrupt();
  }
  return true;
}

bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values, InterruptCheck check_interrupt) {
  const PanelFiller fill = [&](arma::uword first, arma::uword count, double* panel,
                               double* log_scale) {
    scaled_rhs_panel(design, qmc, alpha, beta, first, count, panel, log_scale);
  };
  return evaluate_log_values(design, qmc.n_rows, alpha, beta, nugget, fill, ws,
                             log_values, check_interrupt);
}

}  // namespace vorka
