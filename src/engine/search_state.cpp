// Sizing and releasing the engine's state: every large matrix is allocated here
// once per call, at its largest, so that evaluation and acceptance only write
// into storage that already exists.
#include "engine/search_state.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/huge_pages.h"
#include "kernel/criterion.h"

namespace vorka {

namespace {

void reset_workspace(CandidateWorkspace& w) {
  w.candidates.reset();
  w.cross_solved.reset();
  w.schur_factor.reset();
  w.new_rhs.reset();
  w.cross_kernel.reset();
  w.log_scale.reset();
  w.scale.reset();
  w.log_of_scale.reset();
  w.sum_sq.reset();
  w.log_values.reset();
  w.log_q = -std::numeric_limits<double>::infinity();
  w.valid = false;
  w.factor_grown = false;
}

void size_workspace(CandidateWorkspace& w, arma::uword capacity, arma::uword B,
                    arma::uword m, arma::uword d) {
  w.candidates.set_size(B, d);
  w.cross_solved.set_size(capacity, B);
  w.schur_factor.set_size(B, B);
  w.new_rhs.set_size(B, m);
  w.cross_kernel.set_size(m, B);
  w.log_scale.set_size(m);
  w.scale.set_size(m);
  w.log_of_scale.set_size(m);
  w.sum_sq.set_size(m);
  w.log_values.set_size(m);
}

void reset_state_matrices(SearchState& state) {
  state.design.reset();
  state.chol_factor.reset();
  state.solved_rhs.reset();
  state.log_scale.reset();
  state.scale.reset();
  state.log_of_scale.reset();
  state.sum_sq.reset();
  state.log_values.reset();
  state.rescale.reset();
  state.dots.reset();
  state.scratch_gram.reset();
  state.scratch_rhs.reset();
  state.scratch_block.reset();
  state.scratch_cross_solved.reset();
  state.scratch_schur.reset();
  state.scratch_schur_factor.reset();
  state.scratch_rescaled.reset();
}

}  // namespace

void init_search_state(SearchState& state, const arma::mat& qmc, double beta,
                       double nugget, int capacity, int block_size, int solved_rows) {
  state.qmc = &qmc;
  state.alpha = 1.0;
  state.beta = beta;
  state.nugget = nugget;
  state.capacity = static_cast<std::uint32_t>(capacity);
  state.block_size = static_cast<std::uint32_t>(block_size);
  state.size = 0;
  for (CandidateWorkspace& w : state.workspaces) reset_workspace(w);
  reset_state_matrices(state);

  const arma::uword m = qmc.n_rows;
  const arma::uword d = qmc.n_cols;
  try {
    state.design.set_size(state.capacity, d);
    state.chol_factor.zeros(state.capacity, state.capacity);
    state.solved_rhs.set_size(solved_rows < 0 ? state.capacity : solved_rows, m);
    advise_huge_pages(state.solved_rhs);
    state.log_scale.set_size(m);
    state.sum_sq.set_size(m);
    state.log_values.set_size(m);
    state.rescale.set_size(m);
    state.dots.set_size(m);
    // `scale` and `log_of_scale` stay empty until a starting design is loaded.
    for (CandidateWorkspace& w : state.workspaces) {
      size_workspace(w, state.capacity, state.block_size, m, d);
    }
    // Blocks of several rows rescale the solved columns a panel at a time.
    if (state.block_size >= 2) {
      state.scratch_rescaled.set_size(state.capacity, std::min(m, kPanelColumns));
    }
  } catch (...) {
    // A state too large for memory holds nothing half-sized afterwards.
    release_search_state(state);
    throw;
  }
}

void release_search_state(SearchState& state) {
  for (CandidateWorkspace& w : state.workspaces) reset_workspace(w);
  reset_state_matrices(state);
}

}  // namespace vorka
