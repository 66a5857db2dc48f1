// Loading a starting design into the engine: one dense factorisation and one
// triangular solve, after which candidate blocks are evaluated incrementally.
#include <cmath>
#include <cstdint>

#include "block_copy.h"
#include "criterion.h"
#include "errors.h"
#include "kernel.h"
#include "log_values.h"
#include "search_state.h"

namespace vorka {

void incremental_init(SearchState& state, const arma::mat& start) {
  const arma::mat& qmc = *state.qmc;
  if (start.n_rows == 0 || start.n_rows > state.capacity || start.n_cols != qmc.n_cols) {
    fail("Invalid CPU incremental initialization dimensions.");
  }
  const arma::uword n = start.n_rows;
  const arma::uword m = qmc.n_rows;

  state.size = static_cast<std::uint32_t>(n);
  copy_rows(state.design, 0, start);

  correlation_matrix(start, state.alpha, state.beta, state.nugget, state.scratch_gram);
  if (!arma::chol(state.scratch_factor, state.scratch_gram, "lower")) {
    state.scratch_factor.reset();
    fail("CPU incremental initialization Cholesky failed.");
  }
  // Zeroing the whole factor also clears what an earlier pass grew below and
  // right of the new block; growth then writes only new rows.
  state.chol_factor.zeros();
  state.chol_factor.submat(0, 0, n - 1, n - 1) = state.scratch_factor;

  scaled_rhs_fast(start, qmc, state.alpha, state.beta, state.scratch_rhs,
                  state.log_scale);
  state.scale.set_size(m);
  for (arma::uword j = 0; j < m; ++j) state.scale[j] = std::exp(state.log_scale[j]);

  state.scratch_solved = state.scratch_rhs;
  solve_lower_in_place(state.scratch_factor, state.scratch_solved);
  copy_rows(state.solved_rhs, 0, state.scratch_solved);

  state.sum_sq.set_size(m);
  state.log_values.set_size(m);
  for (arma::uword j = 0; j < m; ++j) {
    const double* v = state.scratch_solved.colptr(j);
    double sum = 0.0;
    for (arma::uword i = 0; i < n; ++i) sum += v[i] * v[i];
    state.sum_sq[j] = sum;
    state.log_values[j] = point_log_value(sum, state.log_scale[j]);
  }

  for (CandidateWorkspace& w : state.workspaces) w.valid = false;
}

}  // namespace vorka
