// Exact factorisation and rank-one move scoring: see construct/move_model.h.
//
// With H = R^-1 and row i moved, the design without i explains a qmc point u by
// q_S(u) = q(u) - a_i(u)^2 / H_ii, where a = H k(u); its inverse is
// R_SS^-1 = H_SS - H_Si H_iS / H_ii. A new point z with cross kernel r (zero on
// row i) leaves the Schur complement s = 1 + nugget - r' R_SS^-1 r, and
// q'(u) = q_S(u) + e(u)^2 / s with e(u) = k(z, u) - r' R_SS^-1 k_S(u) =
// k(z, u) - (r' a(u) - (H_i r / H_ii) a_i(u)).
//
// Where row i explains u almost alone, q(u) and a_i(u)^2 / H_ii agree to nearly
// all their digits and their difference is rounding: q_S(u) and R_SS^-1 k_S(u) are
// then formed from the other rows' kernels k_S(u), without the large k_i(u).
#include "construct/move_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "base/element_count.h"
#include "base/parallel_batch.h"
#include "construct/pair_distance.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "linalg/rank_updates.h"

namespace vorka {

namespace {

// The qmc points whose log values one task computes from the dot products.
constexpr arma::uword kValueBlock = 256;

// q_S(u) below this share of q(u) is formed afresh (explained_without): the
// difference keeps at least 12 of its digits above it.
constexpr double kCancellingShare = 1e-4;

// x^16 by four squarings.
inline double sixteenth_power(double x) {
  x *= x;
  x *= x;
  x *= x;
  return x * x;
}

// The log of (sum / m)^(1/32) in the units of `scale`: the soft fill distance
// from the sum over m qmc points of their squared distance / scale to the 16th.
inline double log_soft_fill_from(double sum, arma::uword m, double scale) {
  return 0.5 * std::log(scale) + std::log(sum / static_cast<double>(m)) / 32.0;
}

}  // namespace

MoveModel::MoveModel(const arma::mat& design, const arma::mat& qmc, double beta,
                     double nugget)
    : factor_(design, qmc, beta, nugget) {}

bool MoveModel::refactorise(int threads) {
  if (!factor_.refactorise(threads)) return false;
  measure_geometry();
  return true;
}

bool MoveModel::accept_move(arma::uword row, const arma::mat& points, arma::uword p,
                            MoveWorkspace& ws, int threads) {
  const arma::uword m = factor_.qmc().n_rows;
  ws.accepted_cross.set_size(factor_.design().n_rows);
  cross_kernels(row, points, p, ws.accepted_cross.memptr());
  arma::rowvec new_rhs(m);
  for (arma::uword u = 0; u < m; ++u) new_rhs[u] = scaled_kernel_of(points, p, u);
  if (!factor_.accept_row(row, points.row(p), ws.accepted_cross, new_rhs, threads)) {
    return false;
  }
  update_geometry(row);
  return true;
}

void MoveModel::cross_kernels(arma::uword row, const arma::mat& points, arma::uword p,
                              double* cross) const {
  const arma::mat& X = factor_.design();
  for (arma::uword k = 0; k < X.n_rows; ++k) {
    cross[k] = (k == row) ? 0.0 : kernel_value(X, k, points, p, 1.0, factor_.beta());
  }
}

double MoveModel::scaled_kernel_of(const arma::mat& points, arma::uword p,
                                   arma::uword u) const {
  const arma::mat& qmc = factor_.qmc();
  const double beta = factor_.beta();
  const double k_new = kernel_value(points, p, qmc, u, 1.0, beta);
  // Through logs when the kernel underflows to 0 or the scale is below the
  // normal range.
  return (k_new > 0.0 && normal_product(column_scale_[u]))
             ? k_new / column_scale_[u]
             : std::exp(log_kernel(points, p, qmc, u, 1.0, beta) -
                        factor_.log_scale()[u]);
}

void MoveModel::measure_geometry() {
  column_scale_ = arma::exp(factor_.log_scale());
  const arma::uword m = factor_.qmc().n_rows;
  const double inf = std::numeric_limits<double>::infinity();
  nearest_.assign(m, inf);
  second_.assign(m, inf);
  nearest_row_.assign(m, 0);
  second_row_.assign(m, 0);
  for (arma::uword u = 0; u < m; ++u) measure_nearest(u);
  measure_fill_scale();
  measure_closest_pair();
}

void MoveModel::update_geometry(arma::uword row) {
  column_scale_ = arma::exp(factor_.log_scale());
  const arma::mat& X = factor_.design();
  const arma::mat& qmc = factor_.qmc();
  const double inf = std::numeric_limits<double>::infinity();
  for (arma::uword u = 0; u < qmc.n_rows; ++u) {
    if (nearest_row_[u] == row || second_row_[u] == row) {
      // The moved row may have been one of the two nearest: measure afresh.
      nearest_[u] = second_[u] = inf;
      measure_nearest(u);
      continue;
    }
    // The rows that were the two nearest stay; the moved row may join them.
    offer_nearest(u, row, squared_distance(qmc, u, X, row));
  }
  measure_fill_scale();
  measure_closest_pair();
}

void MoveModel::measure_nearest(arma::uword u) {
  const arma::mat& X = factor_.design();
  const arma::mat& qmc = factor_.qmc();
  for (arma::uword k = 0; k < X.n_rows; ++k)
    offer_nearest(u, k, squared_distance(qmc, u, X, k));
}

void MoveModel::offer_nearest(arma::uword u, arma::uword k, double d2) {
  if (d2 < nearest_[u]) {
    second_[u] = nearest_[u];
    second_row_[u] = nearest_row_[u];
    nearest_[u] = d2;
    nearest_row_[u] = k;
  } else if (d2 < second_[u]) {
    second_[u] = d2;
    second_row_[u] = k;
  }
}

void MoveModel::measure_fill_scale() {
  fill_scale_ = 0.0;
  for (const double d2 : nearest_) fill_scale_ = std::max(fill_scale_, d2);
  if (!(fill_scale_ > 0.0) || !std::isfinite(fill_scale_)) fill_scale_ = 1.0;
}

void MoveModel::measure_closest_pair() {
  const arma::mat& X = factor_.design();
  closest_ = closest_pair(
      X.n_rows, [&](arma::uword i, arma::uword j) { return squared_distance(X, i, j); },
      [&](arma::uword i, arma::uword j) { return counts(i, j); });
}

void MoveModel::move_log_values(arma::uword row, const arma::mat& points,
                                const arma::uword* p, arma::uword count,
                                MoveWorkspace& ws, arma::mat& out, const double* limits,
                                int threads) const {
  const arma::mat& X = factor_.design();
  const arma::mat& qmc = factor_.qmc();
  const arma::mat& H = factor_.inverse();
  const arma::mat& A = factor_.inverse_times_rhs();
  const arma::rowvec& sum_sq = factor_.sum_sq();
  const arma::rowvec& log_scale = factor_.log_scale();
  const arma::uword n = X.n_rows;
  const arma::uword m = qmc.n_rows;
  const double h_ii = H.at(row, row);
  ws.made.assign(count, 0);
  if (!(h_ii > 0.0) || count == 0) return;
  threads = std::max(1, threads);
  const auto on_threads = [threads](std::size_t tasks) {
    return std::max(1, std::min<int>(threads, static_cast<int>(tasks)));
  };

  ws.cross.set_size(n, count);
  score_batch(count, on_threads(count), [&](std::size_t t, int) {
    cross_kernels(row, points, p[t], ws.cross.colptr(t));
  });
  // H r as the dot products of H's columns with r (H is symmetric): one pass over
  // H for all the candidates.
  ws.gain.set_size(element_count(count, std::max(n, m)));
  column_dots_blocked(H.memptr(), n, n, n, ws.cross.memptr(), n, count, ws.gain.memptr(),
                      threads);
  ws.inverse_cross.set_size(n, count);
  for (arma::uword k = 0; k < n; ++k) {
    for (arma::uword t = 0; t < count; ++t)
      ws.inverse_cross.at(k, t) = ws.gain[t + count * k];
  }
  ws.removed_weight.resize(count);
  ws.schur.resize(count);
  bool any_made = false;
  for (arma::uword t = 0; t < count; ++t) {
    const arma::vec cross(ws.cross.colptr(t), n, false, true);
    const arma::vec inverse_cross(ws.inverse_cross.colptr(t), n, false, true);
    ws.removed_weight[t] = inverse_cross[row] / h_ii;
    const double explained =
        arma::dot(cross, inverse_cross) - inverse_cross[row] * ws.removed_weight[t];
    ws.schur[t] = 1.0 + factor_.nugget() - explained;
    ws.made[t] = ws.schur[t] > 0.0 && std::isfinite(ws.schur[t]);
    any_made = any_made || ws.made[t];
  }
  if (!any_made) return;

  column_dots_blocked(A.memptr(), n, n, m, ws.cross.memptr(), n, count, ws.gain.memptr(),
                      threads);  // O(n m) for all of them
  out.set_size(m, count);
  const std::size_t blocks = (m + kValueBlock - 1) / kValueBlock;
  score_batch(blocks, on_threads(blocks), [&](std::size_t b, int) {
    const arma::uword last = std::min<arma::uword>(m, (b + 1) * kValueBlock);
    std::vector<double> w;  // R_SS^-1 k_S(u) where the difference cancels
    for (arma::uword u = b * kValueBlock; u < last; ++u) {
      const double a_i = A.at(row, u);
      double without = sum_sq[u] - a_i * a_i / h_ii;
      const bool cancels = without < kCancellingShare * sum_sq[u];
      if (cancels) {
        w.resize(n);
        without = explained_without(row, u, w.data());
      }
      for (arma::uword t = 0; t < count; ++t) {
        if (!ws.made[t]) continue;
        const double explained_by_rest =
            cancels ? arma::op_dot::direct_dot(n, ws.cross.colptr(t), w.data())
                    : ws.gain[t + count * u] - ws.removed_weight[t] * a_i;
        const double e = scaled_kernel_of(points, p[t], u) - explained_by_rest;
        const double sum_sq_after = without + e * e / ws.schur[t];
        if (limits != nullptr && sum_sq_after >= limits[u]) {
          out.at(u, t) = std::numeric_limits<double>::infinity();
        } else if (sum_sq_after > DBL_MAX) {
          // The new point's kernel exceeds the column's scale by 1e154 or more
          // and explains u alone: 2 log k - log s, the rest below its last digit.
          out.at(u, t) = 2.0 * log_kernel(points, p[t], qmc, u, 1.0, factor_.beta()) -
                         std::log(ws.schur[t]);
        } else {
          out.at(u, t) = point_log_value(sum_sq_after, log_scale[u]);
        }
      }
    }
  });
}

double MoveModel::explained_without(arma::uword row, arma::uword u, double* w) const {
  const arma::mat& H = factor_.inverse();
  const arma::uword n = H.n_rows;
  // w = H k0 with k0 = k_S(u) and 0 on `row`; then w_S -= H_Si (H k0)_i / H_ii.
  for (arma::uword k = 0; k < n; ++k) w[k] = 0.0;
  for (arma::uword j = 0; j < n; ++j) {
    if (j == row) continue;
    const double k_j = factor_.scaled_kernel(j, u);
    const double* h = H.colptr(j);
    for (arma::uword k = 0; k < n; ++k) w[k] += h[k] * k_j;
  }
  const double ratio = w[row] / H.at(row, row);
  const double* h_row = H.colptr(row);
  double q = 0.0;
  for (arma::uword k = 0; k < n; ++k) {
    if (k == row) continue;
    w[k] -= h_row[k] * ratio;
    q += factor_.scaled_kernel(k, u) * w[k];
  }
  w[row] = 0.0;
  return q;
}

bool MoveModel::move_log_values(arma::uword row, const arma::mat& points, arma::uword p,
                                MoveWorkspace& ws, arma::rowvec& out) const {
  move_log_values(row, points, &p, 1, ws, ws.values);
  const bool made = ws.made[0] != 0;
  if (made) out = arma::rowvec(ws.values.memptr(), ws.values.n_rows);
  return made;
}

double MoveModel::log_soft_fill() const {
  double sum = 0.0;
  for (const double d2 : nearest_) sum += sixteenth_power(d2 / fill_scale_);
  return log_soft_fill_from(sum, nearest_.size(), fill_scale_);
}

double MoveModel::log_soft_fill_after(arma::uword row, const arma::mat& points,
                                      arma::uword p) const {
  const arma::mat& qmc = factor_.qmc();
  double sum = 0.0;
  for (arma::uword u = 0; u < qmc.n_rows; ++u) {
    const double without = (nearest_row_[u] == row) ? second_[u] : nearest_[u];
    const double d2 = std::min(without, squared_distance(points, p, qmc, u));
    sum += sixteenth_power(d2 / fill_scale_);
  }
  return log_soft_fill_from(sum, qmc.n_rows, fill_scale_);
}

double MoveModel::fill_distance() const {
  return std::sqrt(*std::max_element(nearest_.begin(), nearest_.end()));
}

double MoveModel::smallest_squared_after(arma::uword row, const arma::mat& points,
                                         arma::uword p) const {
  const arma::mat& X = factor_.design();
  // The closest pair of the rows that stay (the closest pair of all rows, unless
  // `row` is one of its two), then the new point against them.
  double smallest =
      (row != closest_.i && row != closest_.j)
          ? closest_.squared
          : closest_pair(
                X.n_rows,
                [&](arma::uword i, arma::uword j) { return squared_distance(X, i, j); },
                [&](arma::uword i, arma::uword j) {
                  return i != row && j != row && counts(i, j);
                })
                .squared;
  for (arma::uword k = 0; k < X.n_rows; ++k) {
    if (k != row) smallest = std::min(smallest, squared_distance(points, p, X, k));
  }
  return smallest;
}

void MoveModel::move(arma::uword row, const arma::mat& points, arma::uword p) {
  factor_.set_row(row, points.row(p));
}

}  // namespace vorka
