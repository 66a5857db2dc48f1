// Replaying missed one-row growth steps on groups of qmc points: each step
// repeats, entry for entry, the rescaling, product, division and square that
// evaluating and accepting the row as a one-row block performs for a point, with
// the products against the factor row run in vector lanes across the group.
#include "augment/deferred_columns.h"

#include <algorithm>
#include <cmath>

#include "base/element_count.h"
#include "base/huge_pages.h"
#include "base/lanes.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "kernel/scale_change.h"

namespace vorka {

namespace {

constexpr arma::uword kLanes = DeferredColumns::kLanes;

// dots[l] = sum_{i < n} row[i] * block[i * kLanes + l] for every lane l, each
// summed from zero in increasing i (the order of the reference BLAS dgemv for
// one column). The kLanes / L accumulators are independent chains, so the sums
// overlap instead of waiting for each other.
template <typename V>
__attribute__((always_inline)) inline void lane_dots_with(const double* row,
                                                          arma::uword n,
                                                          const double* block,
                                                          double* dots) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  constexpr arma::uword P = kLanes / L;
  // The lanes' loops are unrolled so that the accumulators stay in registers.
  V acc[P];
#pragma GCC unroll 16
  for (arma::uword p = 0; p < P; ++p) acc[p] = V{} + 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double weight = row[i];
#pragma GCC unroll 16
    for (arma::uword p = 0; p < P; ++p) {
      V entries;
      load_lanes(block + i * kLanes + p * L, entries);
      acc[p] = acc[p] + weight * entries;
    }
  }
#pragma GCC unroll 16
  for (arma::uword p = 0; p < P; ++p) store_lanes(dots + p * L, acc[p]);
}
VORKA_WITH_LANES(void, lane_dots,
                 (const double* row, arma::uword n, const double* block, double* dots),
                 (row, n, block, dots), lane_dots_with,
                 lane_dots_with<double>(row, n, block, dots))

// One step of every lane for points whose scale and kernel are both nonzero:
// the new scale is the larger of the old one and the kernel, the kernel divided
// by it is the right-hand side, and z = (rhs - dot * ratio) / pivot extends the
// squared length rescaled by ratio = old scale / new scale. Lanes of other
// points get values that the caller replaces.
struct LaneStep {
  const double* kernel;
  const double* dot;
  const double* scale;
  const double* sum_sq;
  double pivot;
  double* new_scale;
  double* z;
  double* new_sum_sq;
};

template <typename V>
__attribute__((always_inline)) inline void linear_step_with(const LaneStep& s) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  const V zero = V{} + 0.0;
#pragma GCC unroll 16
  for (arma::uword p = 0; p < kLanes; p += L) {
    V kernel, dot, old_scale, sum_sq;
    load_lanes(s.kernel + p, kernel);
    load_lanes(s.dot + p, dot);
    load_lanes(s.scale + p, old_scale);
    load_lanes(s.sum_sq + p, sum_sq);
    const V largest = (kernel > zero) ? kernel : zero;
    const V scale = (largest > old_scale) ? largest : old_scale;
    const V ratio = old_scale / scale;
    const V z = (kernel / scale - dot * ratio) / s.pivot;
    store_lanes(s.new_scale + p, scale);
    store_lanes(s.z + p, z);
    store_lanes(s.new_sum_sq + p, z * z + ((sum_sq * ratio) * ratio));
  }
}
VORKA_WITH_LANES(void, linear_step, (const LaneStep& s), (s), linear_step_with,
                 linear_step_with<double>(s))

// Multiplies rows 0, ..., rows - 1 of the interleaved block by the lanes'
// factors; a factor of 1 keeps its lane exactly.
template <typename V>
__attribute__((always_inline)) inline void rescale_rows_with(double* block,
                                                             arma::uword rows,
                                                             const double* factors) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  constexpr arma::uword P = kLanes / L;
  V factor[P];
#pragma GCC unroll 16
  for (arma::uword p = 0; p < P; ++p) load_lanes(factors + p * L, factor[p]);
  for (arma::uword i = 0; i < rows; ++i) {
#pragma GCC unroll 16
    for (arma::uword p = 0; p < P; ++p) {
      V entries;
      load_lanes(block + i * kLanes + p * L, entries);
      store_lanes(block + i * kLanes + p * L, entries * factor[p]);
    }
  }
}
VORKA_WITH_LANES(void, rescale_rows,
                 (double* block, arma::uword rows, const double* factors),
                 (block, rows, factors), rescale_rows_with,
                 rescale_rows_with<double>(block, rows, factors))

// The same step for a point whose scale is below the normal range or whose kernel
// underflowed to zero, with the scale taken in logs (rescale_in_logs): the lane's
// new scales, z and squared length.
struct LogStep {
  LogScaleStep scaled;
  double z, sum_sq;
};

LogStep log_step(const SearchState& state, arma::uword j, arma::uword u,
                 double old_log_scale, double old_sum_sq, double dot, double pivot) {
  double rhs = log_kernel(state.design, u, *state.qmc, j, state.alpha, state.beta);
  LogStep step;
  step.scaled = rescale_in_logs(old_log_scale, &rhs, 1);
  const double ratio = step.scaled.ratio;
  step.z = (rhs - dot * ratio) / pivot;
  step.sum_sq = step.z * step.z + ((old_sum_sq * ratio) * ratio);
  return step;
}

}  // namespace

constexpr arma::uword DeferredColumns::kLanes;  // a definition, for C++14

DeferredColumns::DeferredColumns(SearchState& state)
    : capacity_(state.capacity),
      absorbed_((state.qmc->n_rows + kLanes - 1) / kLanes, state.size) {
  const arma::mat& qmc = *state.qmc;
  const arma::uword m = qmc.n_rows;
  const arma::uword d = qmc.n_cols;
  const arma::uword groups = absorbed_.size();
  factor_rows_.reserve(static_cast<std::size_t>(capacity_) * capacity_ / 2);
  columns_.set_size(element_count(capacity_, kLanes), groups);
  advise_huge_pages(columns_);
  // One row of coordinates at least, so that a group's points have memory to
  // point at when the qmc points have no columns (none of it is read then).
  points_.zeros(element_count(kLanes, std::max<arma::uword>(d, 1)), groups);
  const std::size_t padded = groups * kLanes;
  scale_.assign(padded, 1.0);
  log_scale_.assign(padded, 0.0);
  log_of_scale_.assign(padded, 0.0);
  sum_sq_.assign(padded, 0.0);
  log_value_.assign(padded, 0.0);
  for (arma::uword p = 0; p < padded; ++p) {
    const arma::uword g = p / kLanes, l = p % kLanes;
    const arma::uword j = std::min(p, m - 1);
    for (arma::uword k = 0; k < d; ++k) points_.at(k * kLanes + l, g) = qmc.at(j, k);
    // Lanes past the last point hold zeros, so that their products stay harmless.
    double* lane = columns_.colptr(g) + l;
    const double* v = state.solved_rhs.colptr(j);
    for (arma::uword i = 0; i < state.size; ++i) lane[i * kLanes] = (p < m) ? v[i] : 0.0;
    if (p < m) {
      scale_[p] = state.scale[p];
      log_scale_[p] = state.log_scale[p];
      log_of_scale_[p] = state.log_of_scale[p];
      sum_sq_[p] = state.sum_sq[p];
      log_value_[p] = state.log_values[p];
    }
  }
  state.solved_rhs.reset();
}

void DeferredColumns::store(SearchState& state) const {
  for (arma::uword j = 0; j < state.qmc->n_rows; ++j) {
    state.scale[j] = scale_[j];
    state.log_scale[j] = log_scale_[j];
    state.log_of_scale[j] = log_of_scale_[j];
    state.sum_sq[j] = sum_sq_[j];
    state.log_values[j] = log_value_[j];
  }
}

void DeferredColumns::pack_factor_rows(const SearchState& state) {
  for (arma::uword u = packed_rows_; u < state.size; ++u) {
    for (arma::uword i = 0; i < u; ++i)
      factor_rows_.push_back(state.chol_factor.at(u, i));
  }
  packed_rows_ = state.size;
}

void DeferredColumns::catch_up_group(const SearchState& state, arma::uword group) {
  const arma::uword target = state.size;
  const arma::uword from = absorbed_[group];
  if (from >= target) return;
  pack_factor_rows(state);

  const arma::uword first = group * kLanes;
  const arma::uword count = std::min(kLanes, state.qmc->n_rows - first);
  const arma::mat group_points(points_.colptr(group), kLanes, state.qmc->n_cols,
                               /*copy_aux_mem=*/false, /*strict=*/true);
  double* scale = scale_.data() + first;
  double* log_scale = log_scale_.data() + first;
  double* log_of_scale = log_of_scale_.data() + first;
  double* sum_sq = sum_sq_.data() + first;
  Step& g = step_;
  double* block = columns_.colptr(group);
  const double r = 1.0 / state.beta;
  for (arma::uword u = from; u < target; ++u) {
    product_kernel_column(group_points, state.design, u, r, g.kernel);
    lane_dots(factor_rows_.data() + u * (u - 1) / 2, u, block, g.dot);
    const double pivot = state.chol_factor.at(u, u);
    linear_step({g.kernel, g.dot, scale, sum_sq, pivot, g.new_scale, g.z, g.new_sum_sq});

    bool rescaled = false;
    for (arma::uword l = 0; l < kLanes; ++l) {
      g.carry[l] = 1.0;
      if (l >= count) {
        block[u * kLanes + l] = 0.0;
        continue;
      }
      const double old_log_scale = log_scale[l];
      const double kernel = g.kernel[l];
      if (normal_product(scale[l]) && kernel != 0.0) {
        const bool grows = ((kernel > 0.0) ? kernel : 0.0) > scale[l];
        log_scale[l] = grows ? std::log(g.new_scale[l]) : log_of_scale[l];
        log_of_scale[l] = log_scale[l];
        scale[l] = g.new_scale[l];
        sum_sq[l] = g.new_sum_sq[l];
        block[u * kLanes + l] = g.z[l];
      } else {
        const LogStep step =
            log_step(state, first + l, u, old_log_scale, sum_sq[l], g.dot[l], pivot);
        scale[l] = step.scaled.scale;
        log_scale[l] = step.scaled.log_scale;
        log_of_scale[l] = step.scaled.log_of_scale;
        sum_sq[l] = step.sum_sq;
        block[u * kLanes + l] = step.z;
      }
      g.carry[l] = scale_ratio(old_log_scale, log_scale[l]);
      rescaled = rescaled || g.carry[l] != 1.0;
    }
    if (rescaled) rescale_rows(block, u, g.carry);
  }
  absorbed_[group] = target;

  // A log value follows from its point's squared length and log scale alone, so
  // only the last step's needs computing.
  for (arma::uword l = 0; l < count; ++l) {
    log_value_[first + l] = point_log_value(sum_sq[l], log_scale[l]);
  }
}

void DeferredColumns::catch_up_all(const SearchState& state,
                                   InterruptCheck check_interrupt) {
  for (arma::uword g = 0; g < absorbed_.size(); ++g) {
    catch_up_group(state, g);
    if (g % 64 == 63) check_interrupt();
  }
}

}  // namespace vorka
