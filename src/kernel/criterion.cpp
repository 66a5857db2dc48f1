// Dense log-value evaluation: see kernel/criterion.h.
#include "kernel/criterion.h"

#include <algorithm>
#include <cstddef>

#include "base/parallel_batch.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "linalg/in_place.h"

namespace vorka {

bool evaluate_log_values(const arma::mat& design, arma::uword m, double alpha,
                         double beta, double nugget, const PanelFiller& fill,
                         CriterionWorkspace& ws, arma::vec& log_values,
                         InterruptCheck check_interrupt, int threads) {
  const arma::uword n = design.n_rows;
  const arma::uword width = panel_columns(n, m);
  const arma::uword panels = width == 0 ? 0 : (m + width - 1) / width;
  // Panels solved at once, one per thread, each in its own columns of ws.panel.
  const arma::uword asked = static_cast<arma::uword>(std::max(1, threads));
  const arma::uword lanes = std::max<arma::uword>(1, std::min(asked, panels));
  // Everything is sized before anything is filled: a size that cannot be
  // allocated fails at once, not after minutes of work.
  ws.factor.set_size(n, n);
  ws.panel.set_size(n, width * lanes);
  ws.panel_log_scale.set_size(width * lanes);
  log_values.set_size(m);

  correlation_matrix(design, alpha, beta, nugget, ws.factor);
  check_interrupt();
  // A factorisation cannot be polled inside without changing its arithmetic.
  if (!cholesky_lower_in_place(ws.factor)) return false;
  check_interrupt();

  // The diagonal of a successful factor is positive, so the solve cannot fail.
  // Each panel is filled and solved by the same calls on any thread, so the
  // values do not depend on the thread count; R is polled between rounds, on
  // this thread.
  const auto solve_panel = [&](arma::uword p, arma::uword lane) {
    const arma::uword first = p * width;
    const arma::uword count = std::min(width, m - first);
    double* panel = ws.panel.colptr(lane * width);
    double* log_scale = ws.panel_log_scale.memptr() + lane * width;
    fill(first, count, panel, log_scale);
    lower_solve_block(ws.factor.memptr(), n, n, panel, n, count);
    for (arma::uword c = 0; c < count; ++c) {
      const double* column = panel + c * n;
      // BLAS ddot for long columns, a plain loop for short ones.
      const double sum_sq = arma::op_dot::direct_dot(n, column, column);
      log_values[first + c] = point_log_value(sum_sq, log_scale[c]);
    }
  };
  for (arma::uword round = 0; round < panels; round += lanes) {
    const arma::uword in_round = std::min(lanes, panels - round);
    if (in_round == 1) {
      solve_panel(round, 0);
    } else {
      score_batch(in_round, static_cast<int>(in_round),
                  [&](std::size_t k, int) { solve_panel(round + k, k); });
    }
    check_interrupt();
  }
  return true;
}

bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values, InterruptCheck check_interrupt,
                         int threads) {
  const PanelFiller fill = [&](arma::uword first, arma::uword count, double* panel,
                               double* log_scale) {
    scaled_rhs_panel(design, qmc, alpha, beta, first, count, panel, log_scale);
  };
  return evaluate_log_values(design, qmc.n_rows, alpha, beta, nugget, fill, ws,
                             log_values, check_interrupt, threads);
}

}  // namespace vorka
