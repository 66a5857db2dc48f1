// Strict-mode scoring: see optimise/strict_mode.h.
#include "optimise/strict_mode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <utility>

#include "base/block_copy.h"
#include "base/errors.h"
#include "base/smallest.h"
#include "engine/acceptance.h"
#include "engine/factor_growth.h"
#include "engine/point_update.h"
#include "engine/start.h"
#include "kernel/log_values.h"
#include "optimise/design_shift.h"
#include "optimise/swap_search.h"

namespace vorka {

namespace {

// Points probed before the losing end is evaluated in full.
constexpr std::size_t kProbePoints = 16;

// Evaluates `step`'s front (slot 0) and back (slot 1) blocks and returns the slot
// of the larger log Q, the front on a tie, fully evaluated. Both ends are first
// probed at the points the design covers worst, and the end whose weakest probed
// point is stronger, which nearly always wins, is evaluated in full. The other end
// loses if one of its probed points reaches that end's log Q (for the back) or
// falls below it (for the front), which nearly always settles the step; only
// otherwise is it evaluated in full too and the two compared.
int choose_end(SearchState& state, const arma::mat& front, const arma::mat& back,
               StrictChainMemory& memory, std::size_t step) {
  if (!evaluate_factor_growth(state, front, 0) ||
      !evaluate_factor_growth(state, back, 1)) {
    fail("CPU strict incremental factorization failed.");
  }
  // Each step and end keeps its own kernels: 1 + 2 step for the front, one more
  // for the back (the start's are at 0).
  const std::size_t position = 1 + 2 * step;
  BlockKernelCache& kernels = memory.kernels;
  std::vector<double>* probed = memory.probed;
  smallest_indices(state.log_values.memptr(), state.log_values.n_elem, kProbePoints,
                   memory.ranked, memory.probe);
  for (int slot = 0; slot < 2; ++slot) {
    probe_log_values(state, slot, memory.probe, probed[slot]);
  }
  const auto weakest = [](const std::vector<double>& values) {
    return min_skipping_nan(values.data(), static_cast<unsigned int>(values.size()));
  };
  const int first = weakest(probed[1]) > weakest(probed[0]) ? 1 : 0;
  const int second = 1 - first;
  evaluate_grown_candidates(state, first, kernels, position + first);
  const double bound = state.workspaces[first].log_q;
  const auto second_loses = [&](const std::vector<double>& values) {
    for (const double value : values) {
      if (second == 1 ? value <= bound : value < bound) return true;
    }
    return false;
  };
  if (second_loses(probed[second])) return first;
  evaluate_grown_candidates(state, second, kernels, position + second);
  return state.workspaces[0].log_q >= state.workspaces[1].log_q ? 0 : 1;
}

}  // namespace

StrictBuildResult strict_incremental_build(const arma::mat& X, int n_shifts, double shift,
                                           SearchState& state, StrictChainMemory& memory,
                                           InterruptCheck check_interrupt) {
  // Front to back; the engine appends blocks in acceptance order instead, which
  // does not change log Q.
  std::deque<arma::mat> blocks;
  blocks.push_back(X);
  blocks.push_back(shift_column(X, 0, shift));
  // The start's kernels are kept at position 0 (when start and qmc points agree
  // on their columns; otherwise the engine refuses the start).
  const arma::mat start = arma::join_cols(blocks.front(), blocks.back());
  const arma::mat* start_kernels =
      start.n_cols == state.qmc->n_cols ? memory.kernels.kernels(0, start) : nullptr;
  incremental_init(state, start, check_interrupt, start_kernels);

  for (int c = 1; c < n_shifts; ++c) {
    const arma::uword col = static_cast<arma::uword>(c);
    arma::mat front = shift_column(blocks.front(), col, shift);
    arma::mat back = shift_column(blocks.back(), col, shift);
    const int winner = choose_end(state, front, back, memory, std::size_t(c - 1));
    if (winner == 0) {
      blocks.push_front(std::move(front));
    } else {
      blocks.push_back(std::move(back));
    }
    accept_candidate(state, winner);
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
