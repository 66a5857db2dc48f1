// Evaluating a candidate block against the engine's state by a block Cholesky
// update: the factor grows by W = L^-1 k(design, block) and the factor of the
// Schur complement, and every qmc point's solved column by the block's rows,
// without refactorising the design. Only the chosen workspace slot, the state's
// `rescale` row and the scratch matrices are written.
#include "engine/evaluate_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "engine/block_kernel_cache.h"
#include "kernel/criterion.h"
#include "base/errors.h"
#include "linalg/in_place.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "linalg/lane_solve.h"
#include "kernel/scale_change.h"
#include "engine/search_state.h"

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

// Point j's new scale is the largest of its old scale and its B kernels with the
// block, kernels[l * stride] for block row l. The block's kernels are divided by the new
// scale into w.new_rhs(., j), and the old squared length is carried over to the new
// scale. A point whose old scale underflowed to zero, or whose kernel with some block row
// did, is handled in logs so that designs in many dimensions stay finite; a point that
// neither the design nor the block reaches keeps ratio 1 and zero new entries.
void rescale_point(SearchState& state, CandidateWorkspace& w, const double* kernels,
                   arma::uword stride, arma::uword j) {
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
      const double k = kernels[l * stride];
      rhs[l] = k;
      if (k > best) best = k;
      if (k == 0.0) linear = false;
    }
    if (linear) {
      const bool grows = best > old_scale;
      const double S = grows ? best : old_scale;
      w.scale[j] = S;
      ratio = old_scale / S;
      // An unchanged scale has its logarithm already.
      new_log_scale = grows ? std::log(S) : state.log_of_scale[j];
      w.log_of_scale[j] = new_log_scale;
      if (B == 1) {
        rhs[0] = rhs[0] / S;
      } else {
        divide_values(rhs, B, S, rhs);
      }
    }
  }
  if (!linear) {
    const arma::mat& qmc = *state.qmc;
    for (arma::uword l = 0; l < B; ++l) {
      rhs[l] = log_kernel(w.candidates, l, qmc, j, state.alpha, state.beta);
    }
    const LogScaleStep step = rescale_in_logs(old_log_scale, rhs, B);
    ratio = step.ratio;
    w.scale[j] = step.scale;
    w.log_of_scale[j] = step.log_of_scale;
    new_log_scale = step.log_scale;
  }

  state.rescale[j] = ratio;
  w.sum_sq[j] = (state.sum_sq[j] * ratio) * ratio;
  w.log_scale[j] = new_log_scale;
}

// rescale_point for every point, from kernels kept side by side (B x m): the
// largest kernels and the divisions run over all points in two calls. A point in
// the log domain is then done again by rescale_point, which overwrites all of it.
void rescale_points(SearchState& state, CandidateWorkspace& w, const arma::mat& K) {
  const arma::uword B = state.block_size;
  const arma::uword m = state.qmc->n_rows;
  double* S = w.scale.memptr();
  largest_per_column(K.memptr(), B, m, S);  // -1: a kernel of 0
  bool any_log_domain = false;
  for (arma::uword j = 0; j < m; ++j) {
    const double old_scale = state.scale[j];
    const double best = S[j];
    if (old_scale == 0.0 || best < 0.0) {
      any_log_domain = true;
      S[j] = 1.0;  // a stand-in divisor; the point is redone below
      continue;
    }
    const bool grows = best > old_scale;
    S[j] = grows ? best : old_scale;
    const double ratio = old_scale / S[j];
    // An unchanged scale has its logarithm already.
    const double new_log_scale = grows ? std::log(S[j]) : state.log_of_scale[j];
    w.log_of_scale[j] = new_log_scale;
    state.rescale[j] = ratio;
    w.sum_sq[j] = (state.sum_sq[j] * ratio) * ratio;
    w.log_scale[j] = new_log_scale;
  }
  divide_per_column(K.memptr(), B, m, S, w.new_rhs.memptr());
  if (!any_log_domain) return;
  for (arma::uword j = 0; j < m; ++j) {
    const double* k = K.colptr(j);
    if (state.scale[j] == 0.0 || std::find(k, k + B, 0.0) != k + B) {
      rescale_point(state, w, k, 1, j);
    }
  }
}

// One-row block: z_j = (k_c(u_j) / S_j - (W . v_j) * ratio_j) / f with f the
// 1 x 1 Schur factor. The m dot products are one BLAS dgemv over the solved
// columns where they lie; each sums its products from 0 in increasing row order.
void solve_one_row(SearchState& state, CandidateWorkspace& w) {
  const arma::uword n = state.size;
  const arma::uword m = state.qmc->n_rows;
  const double f = w.schur_factor.at(0, 0);
  transposed_products(state.solved_rhs.memptr(), state.capacity, n, m,
                      w.cross_solved.memptr(), state.dots.memptr());
  double* rhs = w.new_rhs.memptr();  // 1 x m
  const double* dots = state.dots.memptr();
  const double* ratio = state.rescale.memptr();
  double* sum_sq = w.sum_sq.memptr();
  for (arma::uword j = 0; j < m; ++j) {
    const double z = (rhs[j] - dots[j] * ratio[j]) / f;
    rhs[j] = z;
    sum_sq[j] = z * z + sum_sq[j];
  }
}

// The matrix library's product for the shapes that it does not hand to the BLAS
// dgemm (one point; or n == B == m <= 4), where its own arithmetic must be kept.
bool library_product_shape(arma::uword n, arma::uword B, arma::uword m) {
  return m == 1 || (n <= 4 && n == B && n == m);
}

// Block of B >= 2 rows: Z = Ls^-1 (K_c / S - W^T (V diag(ratio))), through a
// general product accumulated into w.new_rhs and one triangular solve with m
// right-hand sides against the B x B Schur factor, whose short columns run
// several right-hand sides at a time (the BLAS runs them one by one, or with a
// set-up that costs as much as the solve at this size). The product runs a panel of
// columns at a time: straight from V where no column of the panel changes scale
// (ratio 1: v * 1 is v), else from a rescaled copy of the panel.
void solve_block(SearchState& state, CandidateWorkspace& w) {
  const arma::uword n = state.size;
  const arma::uword m = state.qmc->n_rows;
  const arma::uword B = state.block_size;

  if (library_product_shape(n, B, m)) {
    arma::mat rescaled(n, m);
    for (arma::uword j = 0; j < m; ++j) {
      const double* v = state.solved_rhs.colptr(j);
      for (arma::uword i = 0; i < n; ++i) rescaled.at(i, j) = v[i] * state.rescale[j];
    }
    const arma::mat W = w.cross_solved.rows(0, n - 1);
    w.new_rhs -= W.t() * rescaled;
  } else {
    const double* W = w.cross_solved.memptr();
    const arma::uword capacity = state.capacity;
    // Sized by init_search_state: capacity x min(m, kPanelColumns).
    double* rescaled = state.scratch_rescaled.memptr();
    for (arma::uword first = 0; first < m; first += kPanelColumns) {
      const arma::uword count = std::min(kPanelColumns, m - first);
      const double* ratio = state.rescale.memptr() + first;
      const bool unchanged =
          std::all_of(ratio, ratio + count, [](double r) { return r == 1.0; });
      const double* V = state.solved_rhs.colptr(first);
      if (!unchanged) {
        for (arma::uword c = 0; c < count; ++c) {
          multiply_values(V + c * capacity, n, ratio[c], rescaled + c * capacity);
        }
        V = rescaled;
      }
      subtract_transposed_product(W, capacity, V, capacity, n, B, count,
                                  w.new_rhs.colptr(first));
    }
  }
  solve_lower_lanes(w.schur_factor, w.new_rhs);

  // Each column sums its squares from 0 in increasing row order; four columns
  // run side by side so that their chains of additions overlap.
  const double* Z = w.new_rhs.memptr();
  double* sum_sq = w.sum_sq.memptr();
  arma::uword j = 0;
  for (; j + 4 <= m; j += 4) {
    const double* z0 = Z + j * B;
    const double* z1 = z0 + B;
    const double* z2 = z1 + B;
    const double* z3 = z2 + B;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (arma::uword l = 0; l < B; ++l) {
      s0 += z0[l] * z0[l];
      s1 += z1[l] * z1[l];
      s2 += z2[l] * z2[l];
      s3 += z3[l] * z3[l];
    }
    sum_sq[j] = sum_sq[j] + s0;
    sum_sq[j + 1] = sum_sq[j + 1] + s1;
    sum_sq[j + 2] = sum_sq[j + 2] + s2;
    sum_sq[j + 3] = sum_sq[j + 3] + s3;
  }
  for (; j < m; ++j) {
    const double* z = Z + j * B;
    double length_sq = 0.0;
    for (arma::uword l = 0; l < B; ++l) length_sq += z[l] * z[l];
    sum_sq[j] = sum_sq[j] + length_sq;
  }
}

// Point j's log value with the block from its new squared length. A point whose
// squared length and log scale did not change keeps its log value (the same
// inputs give the same value): no logarithm for it.
inline double value_with_block(const SearchState& state, const CandidateWorkspace& w,
                               arma::uword j, double sum_sq) {
  const bool unchanged = sum_sq == state.sum_sq[j] && w.log_scale[j] == state.log_scale[j];
  return unchanged ? state.log_values[j] : point_log_value(sum_sq, w.log_scale[j]);
}

void score(const SearchState& state, CandidateWorkspace& w) {
  for (arma::uword j = 0; j < w.log_values.n_elem; ++j) {
    const double value = value_with_block(state, w, j, w.sum_sq[j]);
    w.log_values[j] = value;
    if (w.log_q > value) w.log_q = value;  // a NaN never replaces the minimum
  }
}

// Every point's part of an evaluation whose block already grew the factor into
// w: kernels from `cache` at `position`, or, without a cache or when it has no
// room, computed into the slot's own cross_kernel.
void evaluate_points(SearchState& state, CandidateWorkspace& w, BlockKernelCache* cache,
                     std::size_t position) {
  // Point j's kernels: row j of w.cross_kernel (m x B), or column j of the kept
  // B x m kernels.
  const arma::mat* kept = (cache != nullptr && state.block_size >= 2)
                              ? cache->kernels(position, w.candidates)
                              : nullptr;
  w.log_q = std::numeric_limits<double>::infinity();
  if (kept != nullptr) {
    rescale_points(state, w, *kept);
  } else {
    fill_cross_kernel(state, w);
    const arma::uword m = state.qmc->n_rows;
    for (arma::uword j = 0; j < m; ++j) {
      rescale_point(state, w, w.cross_kernel.memptr() + j, m, j);
    }
  }

  if (state.block_size == 1) {
    solve_one_row(state, w);
  } else {
    solve_block(state, w);
  }
  score(state, w);
  w.valid = true;
}

CandidateWorkspace& grown_slot(SearchState& state, int slot) {
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (!w.factor_grown) fail("The CPU candidate's factor was not grown.");
  return w;
}

}  // namespace

bool evaluate_candidates(SearchState& state, const arma::mat& block, int slot) {
  check_block(state, block);
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (&block != &w.candidates) w.candidates = block;
  if (!update_factor(state, w)) return false;
  evaluate_points(state, w, nullptr, 0);
  return true;
}

bool evaluate_factor_growth(SearchState& state, const arma::mat& block, int slot) {
  check_block(state, block);
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (&block != &w.candidates) w.candidates = block;
  w.valid = false;  // the slot's per-point rows do not describe this block
  w.factor_grown = update_factor(state, w);
  return w.factor_grown;
}

void evaluate_grown_candidates(SearchState& state, int slot, BlockKernelCache& cache,
                               std::size_t position) {
  CandidateWorkspace& w = grown_slot(state, slot);
  evaluate_points(state, w, &cache, position);
}

void probe_log_values(SearchState& state, int slot, const std::vector<arma::uword>& points,
                      std::vector<double>& values) {
  CandidateWorkspace& w = grown_slot(state, slot);
  w.valid = false;  // only the probed points' columns are filled
  values.clear();
  const arma::uword B = state.block_size;
  const arma::uword n = state.size;
  const arma::uword count = points.size();
  if (B < 2 || count == 0) return;

  // Each probed point's kernels with the block rows (the kernel of a pair does
  // not depend on the order of its points, so these are the values a kept row
  // holds), its rescaled solved column and its block rows side by side; then
  // the same product, solve and sums as solve_block, column by column.
  const arma::mat& qmc = *state.qmc;
  const double r = 1.0 / state.beta;
  arma::mat kernels(B, count);
  arma::mat rescaled(n, count);
  arma::mat rhs(B, count);
  for (arma::uword c = 0; c < count; ++c) {
    const arma::uword j = points[c];
    product_kernel_column(w.candidates, qmc, j, r, kernels.colptr(c));
    rescale_point(state, w, kernels.colptr(c), 1, j);
    multiply_values(state.solved_rhs.colptr(j), n, state.rescale[j], rescaled.colptr(c));
    std::copy_n(w.new_rhs.colptr(j), B, rhs.colptr(c));
  }
  subtract_transposed_product(w.cross_solved.memptr(), state.capacity, rescaled.memptr(),
                              n, n, B, count, rhs.memptr());
  solve_lower_lanes(w.schur_factor, rhs);
  values.resize(count);
  for (arma::uword c = 0; c < count; ++c) {
    const arma::uword j = points[c];
    const double* z = rhs.colptr(c);
    double length_sq = 0.0;
    for (arma::uword l = 0; l < B; ++l) length_sq += z[l] * z[l];
    values[c] = value_with_block(state, w, j, w.sum_sq[j] + length_sq);
  }
}

}  // namespace vorka
