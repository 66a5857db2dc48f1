// Standard-mode scoring: see standard_mode.h.
#include "standard_mode.h"

#include "design_shift.h"
#include "errors.h"
#include "kernel.h"
#include "same_rows.h"

namespace vorka {

namespace {

// Brings ws.kernels up to date for the expanded design X: a row equal (bit for
// bit) to the one the kernels were computed for keeps its kernels. The kernel of
// a pair does not depend on the order of its two points, so a row computed over
// the qmc points holds the very values of the cross kernel's columns.
void update_kernels(StandardWorkspace& ws, const arma::mat& X) {
  const arma::uword N = X.n_rows;
  const arma::uword m = ws.qmc.n_rows;
  const bool reusable = ws.kernels_ready && ws.kernels.n_rows == N &&
                        ws.kernels.n_cols == m && ws.kernel_rows.n_cols == X.n_cols;
  if (!reusable) {
    ws.kernels_ready = false;
    ws.kernels.set_size(N, m);
    ws.row_scratch.set_size(m);
    ws.kernel_rows = X;
  }
  const double r = 1.0 / ws.beta;
  double* row = ws.row_scratch.memptr();
  for (arma::uword i = 0; i < N; ++i) {
    if (reusable && same_row(X, ws.kernel_rows, i)) continue;
    if (m > 0) product_kernel_column(ws.qmc, X, i, r, row);
    for (arma::uword j = 0; j < m; ++j) ws.kernels.at(i, j) = row[j];
    for (arma::uword k = 0; k < X.n_cols; ++k) ws.kernel_rows.at(i, k) = X.at(i, k);
  }
  ws.kernels_ready = true;
}

// Evaluates X with its cross kernel scaled from ws.kernels a panel at a time.
bool evaluate_with_kept_kernels(StandardWorkspace& ws, const arma::mat& X,
                                InterruptCheck check_interrupt) {
  update_kernels(ws, X);
  const arma::uword N = X.n_rows;
  const double r = 1.0 / ws.beta;
  const PanelFiller fill = [&](arma::uword first, arma::uword count, double* panel,
                               double* log_scale) {
    for (arma::uword c = 0; c < count; ++c) {
      log_scale[c] = scale_product_column(X, ws.qmc, first + c, r,
                                          ws.kernels.colptr(first + c), panel + c * N);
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
