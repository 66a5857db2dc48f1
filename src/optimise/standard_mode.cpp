// Standard-mode scoring: see optimise/standard_mode.h.
#include "optimise/standard_mode.h"

#include "base/errors.h"
#include "kernel/kernel.h"
#include "optimise/design_shift.h"

namespace vorka {

namespace {

// Brings the kept kernels up to date for the expanded design X.
void update_kernels(StandardWorkspace& ws, const arma::mat& X) {
  const arma::uword m = ws.qmc.n_rows;
  if (!ws.kept.fits(X, m)) {
    ws.kept.reshape(X, m);
    ws.row_scratch.set_size(m);
  }
  ws.kept.update(ws.qmc, X, 1.0 / ws.beta, ws.row_scratch.memptr());
}

// Evaluates X with its cross kernel scaled from the kept kernels a panel at a time.
bool evaluate_with_kept_kernels(StandardWorkspace& ws, const arma::mat& X,
                                InterruptCheck check_interrupt) {
  update_kernels(ws, X);
  const arma::uword N = X.n_rows;
  const double r = 1.0 / ws.beta;
  const PanelFiller fill = [&](arma::uword first, arma::uword count, double* panel,
                               double* log_scale) {
    for (arma::uword c = 0; c < count; ++c) {
      log_scale[c] = scale_product_column(
          X, ws.qmc, first + c, r, ws.kept.kernels().colptr(first + c), panel + c * N);
    }
  };
  return evaluate_log_values(X, ws.qmc.n_rows, ws.alpha, ws.beta, ws.nugget, fill,
                             ws.criterion, ws.log_values, check_interrupt);
}

}  // namespace

ScoredDesign standard_score(StandardWorkspace& ws, const arma::mat& candidate,
                            int n_shifts, double shift, InterruptCheck check_interrupt) {
  ScoredDesign scored;
  scored.design = expand_design(candidate, n_shifts, shift);
  const arma::mat& X = scored.design;
  // Kept kernels need the two matrices to agree on their columns; any other
  // shape goes through the plain evaluation and its errors.
  const bool keep_kernels = X.n_rows > 0 && X.n_cols > 0 && X.n_cols == ws.qmc.n_cols;
  const bool factorised =
      keep_kernels ? evaluate_with_kept_kernels(ws, X, check_interrupt)
                   : evaluate_log_values(ws.qmc, X, ws.alpha, ws.beta, ws.nugget,
                                         ws.criterion, ws.log_values, check_interrupt);
  if (!factorised) {
    // A candidate that cannot be scored ends the whole optimisation.
    fail("CPU Cholesky failed during standard optimization.");
  }
  scored.score = optimisation_score(ws.log_values.memptr(), ws.log_values.n_elem);
  return scored;
}

}  // namespace vorka
