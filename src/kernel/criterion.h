// The dense evaluation of a design's per-point log values: correlation matrix,
// Cholesky factor, then the scaled cross kernel and its triangular solve in
// panels of qmc columns. Shared by the Q score and the standard optimisation,
// which differ in what a failed factorisation means and so report it themselves.
#ifndef VORKA_KERNEL_CRITERION_H
#define VORKA_KERNEL_CRITERION_H

#include <functional>

#include "base/interrupt.h"
#include "base/vorka_arma.h"

namespace vorka {

// qmc columns per panel: the solve needs N x kPanelColumns doubles instead of
// N x m, and the panel is still wide enough for the BLAS to run at full speed.
// Short designs take wider panels, up to kPanelElements doubles, so that each
// BLAS call still has work enough to pay for its set-up.
constexpr arma::uword kPanelColumns = 256;
constexpr arma::uword kPanelElements = arma::uword(1) << 18;  // 2 MiB

// Columns per panel of the dense evaluation of n design rows against m points.
inline arma::uword panel_columns(arma::uword n, arma::uword m) {
  const arma::uword wide = (n > 0) ? kPanelElements / n : m;
  const arma::uword width = (wide > kPanelColumns) ? wide : kPanelColumns;
  return (width < m) ? width : m;
}

// Working matrices of one evaluation; sized once, at their largest, before any of
// them is filled, and reused across evaluations of designs of the same size.
struct CriterionWorkspace {
  arma::mat factor;           // N x N: the correlation matrix, factorised in place
  arma::mat panel;            // N x panel_columns(N, m), times the panels solved
                              // side by side: a panel of the scaled cross kernel,
                              // then, solved in place, factor^-1 times it
  arma::vec panel_log_scale;  // log scale of each column of the panel
};

// Writes columns first, ..., first + count - 1 of the column-scaled cross kernel
// into `panel` (N x count, contiguous) and their log scales into `log_scale`.
using PanelFiller = std::function<void(arma::uword first, arma::uword count,
                                       double* panel, double* log_scale)>;

// Fills `ws` (updated in place) for `design` against m qmc points whose scaled
// cross kernel `fill` provides, and writes the m log values into `log_values`.
// Returns false, leaving the rest undone, when the correlation matrix cannot be
// factorised. `check_interrupt` runs before and after the factorisation and
// between panels, or with `threads` > 1 between rounds of that many panels solved
// side by side (then `fill` is called from several threads at once). The panels
// and the calls on each are the same for any thread count, and so are the
// values. An allocation that fails raises the allocator's or the matrix
// library's error before any matrix is filled.
bool evaluate_log_values(const arma::mat& design, arma::uword m, double alpha,
                         double beta, double nugget, const PanelFiller& fill,
                         CriterionWorkspace& ws, arma::vec& log_values,
                         InterruptCheck check_interrupt, int threads = 1);

// The same with the cross kernel computed from `qmc` (m x d).
bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values,
                         InterruptCheck check_interrupt = never_interrupted,
                         int threads = 1);

}  // namespace vorka

#endif
