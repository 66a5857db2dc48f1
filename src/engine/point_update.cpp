// The points' half of an evaluation: each qmc point's scale with the block, its
// right-hand side in that scale, the solve (engine/point_solve.h) and its log
// value; or the same for a few probed points alone. Only the chosen workspace
// slot, the state's `rescale` row and its scratch matrices are written.
#include "engine/point_update.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/errors.h"
#include "base/lane_ops.h"
#include "engine/point_solve.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "kernel/scale_change.h"
#include "linalg/in_place.h"
#include "linalg/lane_solve.h"

namespace vorka {

namespace {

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
// scale. A point whose old scale is below the normal range (normal_product), or
// whose kernel with some block row underflowed to zero, is handled in logs so that
// designs in many dimensions stay finite; a point that neither the design nor the
// block reaches keeps ratio 1 and zero new entries.
void rescale_point(SearchState& state, CandidateWorkspace& w, const double* kernels,
                   arma::uword stride, arma::uword j) {
  const arma::uword B = state.block_size;
  double* rhs = w.new_rhs.colptr(j);
  const double old_scale = state.scale[j];
  const double old_log_scale = state.log_scale[j];
  double ratio = 1.0;
  double new_log_scale = old_log_scale;

  bool linear = normal_product(old_scale);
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
    if (!normal_product(old_scale) || best < 0.0) {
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
    if (!normal_product(state.scale[j]) || std::find(k, k + B, 0.0) != k + B) {
      rescale_point(state, w, k, 1, j);
    }
  }
}

// Point j's log value with the block from its new squared length. A point whose
// squared length and log scale did not change keeps its log value (the same
// inputs give the same value): no logarithm for it.
inline double value_with_block(const SearchState& state, const CandidateWorkspace& w,
                               arma::uword j, double sum_sq) {
  const bool unchanged =
      sum_sq == state.sum_sq[j] && w.log_scale[j] == state.log_scale[j];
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
// w: kernels from `cache` at `position`, or, for a one-row block or when the
// cache has no room, computed into the slot's own cross_kernel.
void evaluate_points(SearchState& state, CandidateWorkspace& w, BlockKernelCache& cache,
                     std::size_t position) {
  // Point j's kernels: row j of w.cross_kernel (m x B), or column j of the kept
  // B x m kernels.
  const arma::mat* kept =
      state.block_size >= 2 ? cache.kernels(position, w.candidates) : nullptr;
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

  solve_new_rows(state, w);
  score(state, w);
  w.valid = true;
}

CandidateWorkspace& grown_slot(SearchState& state, int slot) {
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (!w.factor_grown) fail("The CPU candidate's factor was not grown.");
  return w;
}

}  // namespace

void evaluate_grown_candidates(SearchState& state, int slot, BlockKernelCache& cache,
                               std::size_t position) {
  CandidateWorkspace& w = grown_slot(state, slot);
  evaluate_points(state, w, cache, position);
}

void probe_log_values(SearchState& state, int slot,
                      const std::vector<arma::uword>& points,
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
