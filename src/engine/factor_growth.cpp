// Factor growth by a candidate block: see engine/factor_growth.h.
#include "engine/factor_growth.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "base/block_copy.h"
#include "base/errors.h"
#include "kernel/kernel.h"
#include "linalg/in_place.h"

namespace vorka {

namespace {

void check_block(const SearchState& state, const arma::mat& block) {
  const std::uint64_t grown = static_cast<std::uint64_t>(state.size) +
                              static_cast<std::uint64_t>(state.block_size);
  if (block.n_rows != state.block_size || block.n_cols != state.qmc->n_cols ||
      grown > state.capacity) {
    fail("Invalid CPU incremental candidate dimensions.");
  }
}

// Factorises the block's Schur complement K_cc - W^T W. Returns false, leaving
// `w` invalid, when it is not numerically positive definite (a non-positive or
// NaN pivot): the block is then too close to the design to be added.
bool update_factor(SearchState& state, CandidateWorkspace& w) {
  const arma::uword n = state.size;
  const arma::uword B = state.block_size;

  // Column l: block row l's kernels with the design rows, each multiplying its
  // factors in ascending coordinate order as kernel_value does.
  state.scratch_cross_solved.set_size(n, B);
  const double q = 1.0 / state.beta;
  for (arma::uword l = 0; l < B; ++l) {
    product_kernel_column(state.design, n, w.candidates, l, q,
                          state.scratch_cross_solved.colptr(l));
  }
  correlation_matrix(w.candidates, state.alpha, state.beta, state.nugget,
                     state.scratch_block);

  // W = L^-1 k(design, block), solved in place against the top-left n x n of the
  // state's factor, which is read where it lies.
  for (arma::uword i = 0; i < n; ++i) {
    if (state.chol_factor.at(i, i) == 0.0) {
      throw std::runtime_error("solve(): solution not found");
    }
  }
  lower_solve_block(state.chol_factor.memptr(), state.capacity, n,
                    state.scratch_cross_solved.memptr(), n, B);
  const arma::mat& W = state.scratch_cross_solved;

  bool factorised;
  if (B == 1) {
    // The 1 x 1 case: the pivot 1 + nugget - |W|^2 and its square root.
    double length_sq = 0.0;
    for (arma::uword i = 0; i < n; ++i) length_sq += W.at(i, 0) * W.at(i, 0);
    state.scratch_schur.set_size(1, 1);
    state.scratch_schur.at(0, 0) = state.scratch_block.at(0, 0) - length_sq;
    const double pivot = state.scratch_schur.at(0, 0);
    factorised = pivot > 0.0;
    if (factorised) {
      state.scratch_schur_factor.set_size(1, 1);
      state.scratch_schur_factor.at(0, 0) = std::sqrt(pivot);
    }
  } else {
    state.scratch_schur = state.scratch_block;
    state.scratch_schur -= W.t() * W;  // symmetric rank-k update (syrk)
    factorised = arma::chol(state.scratch_schur_factor, state.scratch_schur, "lower");
  }
  if (!factorised) {
    state.scratch_schur_factor.reset();
    w.valid = false;
    return false;
  }
  w.cross_solved.rows(0, n - 1) = W;
  w.schur_factor = state.scratch_schur_factor;
  return true;
}

}  // namespace

bool evaluate_factor_growth(SearchState& state, const arma::mat& block, int slot) {
  check_block(state, block);
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (&block != &w.candidates) w.candidates = block;
  w.valid = false;  // the slot's per-point rows do not describe this block
  w.factor_grown = update_factor(state, w);
  return w.factor_grown;
}

void append_grown_rows(SearchState& state, const CandidateWorkspace& w) {
  const arma::uword n = state.size;
  const arma::uword B = state.block_size;
  // The range checks of these copies also guard the callers' raw loops: the rows
  // n..n+B-1 exist in every matrix sized to the capacity.
  copy_rows(state.design, n, w.candidates);
  state.chol_factor.submat(n, 0, n + B - 1, n - 1) = w.cross_solved.rows(0, n - 1).t();
  state.chol_factor.submat(n, n, n + B - 1, n + B - 1) = w.schur_factor;
}

void grow_factor(SearchState& state, int slot) {
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (!w.factor_grown || state.block_size != 1) {
    fail("Cannot accept an invalid CPU candidate.");
  }
  append_grown_rows(state, w);
  state.size += 1;
  for (CandidateWorkspace& slot_w : state.workspaces) {
    slot_w.valid = false;
    slot_w.factor_grown = false;
  }
}

}  // namespace vorka
