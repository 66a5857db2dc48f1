// Evaluating a candidate block against the engine's state by a block Cholesky
// update: the factor grows by W = L^-1 k(design, block) and the factor of the
// Schur complement, and every qmc point's solved column by the block's rows,
// without refactorising the design. Only the chosen workspace slot, the state's
// `rescale` row and the scratch matrices are written.
#include <cmath>
#include <cstdint>
#include <limits>

#include "criterion.h"
#include "errors.h"
#include "kernel.h"
#include "log_values.h"
#include "scale_change.h"
#include "search_state.h"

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

  state.scratch_cross.set_size(n, B);
  for (arma::uword i = 0; i < n; ++i) {
    for (arma::uword l = 0; l < B; ++l) {
      state.scratch_cross.at(i, l) =
          kernel_value(state.design, i, w.candidates, l, state.alpha, state.beta);
    }
  }
  correlation_matrix(w.candidates, state.alpha, state.beta, state.nugget,
                     state.scratch_block);

  state.scratch_factor = state.chol_factor.submat(0, 0, n - 1, n - 1);
  state.scratch_cross_solved = state.scratch_cross;
  solve_lower_in_place(state.scratch_factor, state.scratch_cross_solved);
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

// w.cross_kernel(j, l) = k(block row l, qmc row j): one kernel column per block
// row, each entry multiplying its factors in ascending coordinate order, as
// kernel_value does.
void fill_cross_kernel(const SearchState& state, CandidateWorkspace& w) {
  const arma::mat& qmc = *state.qmc;
  if (qmc.n_rows == 0) return;  // no column of cross_kernel has an element to point at
  const double q = 1.0 / state.beta;
  for (arma::uword l = 0; l < state.block_size; ++l) {
    product_kernel_column(qmc, w.candidates, l, q, w.cross_kernel.colptr(l));
  }
}

// Point j's new scale is the largest of its old scale and its kernels with the
// block. The block's kernels are divided by the new scale into w.new_rhs(., j),
// and the old squared length is carried over to the new scale. A point whose
// old scale underflowed to zero, or whose kernel with some block row did, is
// handled in logs so that designs in many dimensions stay finite; a point that
// neither the design nor the block reaches keeps ratio 1 and zero new entries.
void rescale_point(SearchState& state, CandidateWorkspace& w, arma::uword j) {
  const arma::uword B = state.block_size;
  double* rhs = w.new_rhs.colptr(j);
  const double old_scale = state.scale[j];
  const double old_log_scale = state.log_scale[j];
  double ratio = 1.0;
  double new_log_scale = old_log_scale;

  bool linear = old_scale != 0.0;
  if (linear) {
    double best = 0.0;
    for (arma::uword l = 0; l < B; ++l) {
      const double k = w.cross_kernel.at(j, l);
      rhs[l] = k;
      if (k > best) best = k;
      if (k == 0.0) linear = false;
    }
    if (linear) {
      const double S = (best > old_scale) ? best : old_scale;
      w.scale[j] = S;
      ratio = old_scale / S;
      new_log_scale = std::log(S);
      for (arma::uword l = 0; l < B; ++l) rhs[l] = rhs[l] / S;
    }
  }
  if (!linear) {
    const arma::mat& qmc = *state.qmc;
    double G = old_log_scale;
    for (arma::uword l = 0; l < B; ++l) {
      rhs[l] = log_kernel(w.candidates, l, qmc, j, state.alpha, state.beta);
      if (rhs[l] > G) G = rhs[l];
    }
    ratio = scale_ratio(old_log_scale, G);
    w.scale[j] = std::exp(G);
    for (arma::uword l = 0; l < B; ++l) rhs[l] = divide_by_scale(rhs[l], G);
    new_log_scale = G;
  }

  state.rescale[j] = ratio;
  w.sum_sq[j] = (state.sum_sq[j] * ratio) * ratio;
  w.log_scale[j] = new_log_scale;
}

// One-row block: z_j = (k_c(u_j) / S_j - (W . v_j) * ratio_j) / f with f the
// 1 x 1 Schur factor; a dot product and a division per qmc point. Four columns
// are summed side by side so that their additions overlap; each column still
// adds its products in increasing row order, starting from 0.
void solve_one_row(SearchState& state, CandidateWorkspace& w) {
  const arma::uword n = state.size;
  const arma::uword m = state.qmc->n_rows;
  const double f = state.scratch_schur_factor.at(0, 0);
  const double* W = state.scratch_cross_solved.memptr();
  double* rhs = w.new_rhs.memptr();  // 1 x m
  auto finish = [&](arma::uword j, double dot) {
    const double z = (rhs[j] - dot * state.rescale[j]) / f;
    rhs[j] = z;
    w.sum_sq[j] = z * z + w.sum_sq[j];
  };
  arma::uword j = 0;
  for (; j + 4 <= m; j += 4) {
    const double* v0 = state.solved_rhs.colptr(j);
    const double* v1 = state.solved_rhs.colptr(j + 1);
    const double* v2 = state.solved_rhs.colptr(j + 2);
    const double* v3 = state.solved_rhs.colptr(j + 3);
    double dot0 = 0.0, dot1 = 0.0, dot2 = 0.0, dot3 = 0.0;
    for (arma::uword i = 0; i < n; ++i) {
      dot0 += W[i] * v0[i];
      dot1 += W[i] * v1[i];
      dot2 += W[i] * v2[i];
      dot3 += W[i] * v3[i];
    }
    finish(j, dot0);
    finish(j + 1, dot1);
    finish(j + 2, dot2);
    finish(j + 3, dot3);
  }
  for (; j < m; ++j) {
    const double* v = state.solved_rhs.colptr(j);
    double dot = 0.0;
    for (arma::uword i = 0; i < n; ++i) dot += W[i] * v[i];
    finish(j, dot);
  }
}

// Block of B >= 2 rows: Z = Ls^-1 (K_c / S - W^T (V diag(ratio))), through one
// general product accumulated into w.new_rhs and one triangular solve with m
// right-hand sides against the B x B Schur factor.
void solve_block(SearchState& state, CandidateWorkspace& w) {
  const arma::uword n = state.size;
  const arma::uword m = state.qmc->n_rows;
  const arma::uword B = state.block_size;

  state.scratch_rescaled.set_size(n, m);
  for (arma::uword j = 0; j < m; ++j) {
    const double* v = state.solved_rhs.colptr(j);
    double* out = state.scratch_rescaled.colptr(j);
    const double ratio = state.rescale[j];
    for (arma::uword i = 0; i < n; ++i) out[i] = v[i] * ratio;
  }
  // gemm with coefficient -1 into w.new_rhs (gemv when a dimension is 1).
  w.new_rhs -= state.scratch_cross_solved.t() * state.scratch_rescaled;
  solve_lower_in_place(state.scratch_schur_factor, w.new_rhs);

  for (arma::uword j = 0; j < m; ++j) {
    const double* z = w.new_rhs.colptr(j);
    double length_sq = 0.0;
    for (arma::uword l = 0; l < B; ++l) length_sq += z[l] * z[l];
    w.sum_sq[j] = w.sum_sq[j] + length_sq;
  }
}

void score(CandidateWorkspace& w) {
  for (arma::uword j = 0; j < w.log_values.n_elem; ++j) {
    const double value = point_log_value(w.sum_sq[j], w.log_scale[j]);
    w.log_values[j] = value;
    if (w.log_q > value) w.log_q = value;  // a NaN never replaces the minimum
  }
}

}  // namespace

bool evaluate_candidates(SearchState& state, const arma::mat& block, int slot) {
  check_block(state, block);
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (&block != &w.candidates) w.candidates = block;

  if (!update_factor(state, w)) return false;

  fill_cross_kernel(state, w);
  w.log_q = std::numeric_limits<double>::infinity();
  const arma::uword m = state.qmc->n_rows;
  for (arma::uword j = 0; j < m; ++j) rescale_point(state, w, j);

  if (state.block_size == 1) {
    solve_one_row(state, w);
  } else {
    solve_block(state, w);
  }
  score(w);
  w.valid = true;
  return true;
}

}  // namespace vorka
