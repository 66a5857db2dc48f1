// Loading a starting design into the engine: see engine/start.h.
#include "engine/start.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/block_copy.h"
#include "base/errors.h"
#include "kernel/criterion.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "linalg/in_place.h"

namespace vorka {

void incremental_init(SearchState& state, const arma::mat& start,
                      InterruptCheck check_interrupt, const arma::mat* start_kernels) {
  const arma::mat& qmc = *state.qmc;
  if (start.n_rows == 0 || start.n_rows > state.capacity ||
      start.n_rows > state.solved_rhs.n_rows || start.n_cols != qmc.n_cols) {
    fail("Invalid CPU incremental initialization dimensions.");
  }
  const arma::uword n = start.n_rows;
  const arma::uword m = qmc.n_rows;
  const arma::uword capacity = state.capacity;
  const arma::uword solved_rows = state.solved_rhs.n_rows;

  state.size = static_cast<std::uint32_t>(n);
  copy_rows(state.design, 0, start);

  correlation_matrix(start, state.alpha, state.beta, state.nugget, state.scratch_gram);
  if (!cholesky_lower_in_place(state.scratch_gram)) {
    fail("CPU incremental initialization Cholesky failed.");
  }
  // Zeroing the whole factor also clears what an earlier pass grew below and
  // right of the new block; growth then writes only new rows.
  state.chol_factor.zeros();
  state.chol_factor.submat(0, 0, n - 1, n - 1) = state.scratch_gram;
  check_interrupt();

  state.scale.set_size(m);
  state.log_of_scale.set_size(m);
  const bool kept = start_kernels != nullptr && start_kernels->n_rows == n &&
                    start_kernels->n_cols == m && state.alpha == 1.0;
  if (kept) {
    // Each point's kernels with the start rows are kept: scaled straight into
    // its solved column.
    const double r = 1.0 / state.beta;
    for (arma::uword j = 0; j < m; ++j) {
      state.log_scale[j] = scale_product_column(
          start, qmc, j, r, start_kernels->colptr(j), state.solved_rhs.colptr(j));
      if ((j + 1) % kPanelColumns == 0) check_interrupt();
    }
    check_interrupt();
  } else {
    // The scaled cross kernel is built a panel at a time into the first n rows
    // of solved_rhs and solved there, in place.
    const arma::uword width = std::min(m, kPanelColumns);
    state.scratch_rhs.set_size(n, width);
    for (arma::uword first = 0; first < m; first += width) {
      const arma::uword count = std::min(width, m - first);
      scaled_rhs_panel(start, qmc, state.alpha, state.beta, first, count,
                       state.scratch_rhs.memptr(), state.log_scale.memptr() + first);
      for (arma::uword c = 0; c < count; ++c) {
        std::copy_n(state.scratch_rhs.colptr(c), n, state.solved_rhs.colptr(first + c));
      }
      check_interrupt();
    }
  }
  for (arma::uword j = 0; j < m; ++j) {
    state.scale[j] = std::exp(state.log_scale[j]);
    state.log_of_scale[j] = std::log(state.scale[j]);
  }
  if (m > 0) {
    lower_solve_block(state.chol_factor.memptr(), capacity, n, state.solved_rhs.memptr(),
                      solved_rows, m);
  }

  state.sum_sq.set_size(m);
  state.log_values.set_size(m);
  for (arma::uword j = 0; j < m; ++j) {
    const double* v = state.solved_rhs.colptr(j);
    double sum = 0.0;
    for (arma::uword i = 0; i < n; ++i) sum += v[i] * v[i];
    state.sum_sq[j] = sum;
    state.log_values[j] = point_log_value(sum, state.log_scale[j]);
  }

  for (CandidateWorkspace& w : state.workspaces) w.valid = w.factor_grown = false;
}

}  // namespace vorka
