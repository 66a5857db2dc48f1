// Strict-mode scoring: see strict_mode.h.
#include "strict_mode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <utility>

#include "block_copy.h"
#include "design_shift.h"
#include "errors.h"
#include "evaluate_candidates.h"
#include "swap_search.h"

namespace vorka {

StrictBuildResult strict_incremental_build(const arma::mat& X, int n_shifts, double shift,
                                           SearchState& state, BlockKernelCache& kernels,
                                           InterruptCheck check_interrupt) {
  // Front to back; the engine appends blocks in acceptance order instead, which
  // does not change log Q.
  std::deque<arma::mat> blocks;
  blocks.push_back(X);
  blocks.push_back(shift_column(X, 0, shift));
  incremental_init(state, arma::join_cols(blocks.front(), blocks.back()),
                   check_interrupt);

  for (int c = 1; c < n_shifts; ++c) {
    const arma::uword col = static_cast<arma::uword>(c);
    arma::mat front = shift_column(blocks.front(), col, shift);
    arma::mat back = shift_column(blocks.back(), col, shift);
    // Each step and end keeps its own kernels: 2 (c - 1) for the front, one more
    // for the back.
    const std::size_t position = 2 * std::size_t(c - 1);
    if (!evaluate_candidates(state, front, 0, kernels, position) ||
        !evaluate_candidates(state, back, 1, kernels, position + 1)) {
      fail("CPU strict incremental factorization failed.");
    }
    if (state.workspaces[0].log_q >= state.workspaces[1].log_q) {
      blocks.push_front(std::move(front));
      accept_candidate(state, 0);
    } else {
      blocks.push_back(std::move(back));
      accept_candidate(state, 1);
    }
    check_interrupt();
  }

  StrictBuildResult result;
  const arma::uword n = X.n_rows;
  result.design.zeros(blocks.size() * n, X.n_cols);
  for (arma::uword b = 0; b < blocks.size(); ++b) {
    copy_rows(result.design, b * n, blocks[b]);
  }
  // Without qmc points there is no minimum: the matrix library's min() raises
  // its "object has no elements" error.
  result.log_q =
      state.log_values.is_empty()
          ? state.log_values.min()
          : optimisation_score(state.log_values.memptr(), state.log_values.n_elem);
  return result;
}

StrictStateSize strict_state_size(arma::uword rows, arma::uword cols, int n_shifts,
                                  int n_points) {
  const std::int64_t full = (std::int64_t(n_shifts) + 1) * std::int64_t(n_points);
  if (full < 0 || full > INT_MAX) {
    fail("(n_shifts + 1) * n_points must be between 0 and 2147483647.");
  }
  if (std::int64_t(rows) == n_points) {
    // The chain shifts columns 0 .. n_shifts - 1 and meets a missing one with the
    // bounds error of shift_column. Raised here, before a state sized from
    // n_shifts is reserved (gigabytes for a few rows and a large n_shifts).
    if (rows > 0 && std::int64_t(n_shifts) > std::int64_t(cols))
      fail_index_out_of_bounds();
    return {int(full), n_points};
  }
  const std::int64_t starting_chain = 2 * std::int64_t(rows);
  return {int(std::min(full, starting_chain)), 0};
}

}  // namespace vorka
