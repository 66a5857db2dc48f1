// Exact factorisation and rank-two swap scoring: see construct/exchange_model.h.
//
// With H = R^-1, T = {a, b} the swapped rows, S the others and P = H_TT, the
// design without T explains a qmc point u by q_S(u) = q(u) - a_T' P^-1 a_T, where
// a = H k(u). Its inverse is R_SS^-1 = H_SS - H_ST P^-1 H_TS, so a new point z
// with padded cross kernel r (zero on T) has r' R_SS^-1 k_S(u) = r' a - (P^-1 H_T r)'
// a_T. Adding the two new points back is a 2 x 2 block Schur complement C, and q'(u) =
// q_S(u) + e' C^-1 e with e the part of k(z, u) the rows S do not explain.
#include "construct/exchange_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/parallel_batch.h"
#include "kernel/kernel.h"
#include "kernel/log_values.h"
#include "linalg/in_place.h"
#include "linalg/rank_updates.h"

namespace vorka {

namespace {

// After an accepted swap, a qmc column whose largest scaled kernel value is
// outside kScaleBand..1/kScaleBand is scaled again (see accept_swap).
constexpr double kScaleBand = 0.25;

// The product H K of a refactorisation is made in blocks of qmc columns, side by
// side, from this many design rows on.
constexpr arma::uword kBlockedProductRows = 64;
constexpr arma::uword kProductColumns = 256;
// The inverse H = L^-T L^-1 is made in blocks of this many columns, side by
// side, from two blocks on.
constexpr arma::uword kInverseColumns = 64;

// The first and last columns of block b of `blocks` blocks of `width` columns
// over `total` columns, the last block taking the remainder.
std::pair<arma::uword, arma::uword> column_block(std::size_t b, arma::uword blocks,
                                                 arma::uword width, arma::uword total) {
  const arma::uword first = b * width;
  return {first, b + 1 == blocks ? total - 1 : first + width - 1};
}

// Inverse of a symmetric 2 x 2 matrix; false unless it is positive definite.
bool invert_spd_2x2(double p00, double p01, double p11, arma::mat22& inverse) {
  const double det = p00 * p11 - p01 * p01;
  if (!(p00 > 0.0) || !(det > 0.0) || !std::isfinite(det)) return false;
  inverse(0, 0) = p11 / det;
  inverse(1, 1) = p00 / det;
  inverse(0, 1) = inverse(1, 0) = -p01 / det;
  return true;
}

}  // namespace

ExchangeModel::ExchangeModel(const arma::mat& design, const arma::mat& qmc, double beta,
                             double nugget)
    : design_(design), qmc_(qmc), beta_(beta), nugget_(nugget) {}

void ExchangeModel::multiply_inverse_by_rhs(int threads) {
  const arma::uword n = design_.n_rows;
  const arma::uword m = qmc_.n_rows;
  // Below these sizes the product is cheap, and one call keeps the matrix
  // library's own small-matrix arithmetic.
  if (n < kBlockedProductRows || m < 2 * kProductColumns) {
    inverse_times_rhs_ = inverse_ * rhs_;
    return;
  }
  // Blocks of at least kProductColumns columns, the last taking the remainder,
  // whatever the thread count: each column's products are the same as in one call.
  const arma::uword blocks = m / kProductColumns;
  inverse_times_rhs_.set_size(n, m);
  score_batch(blocks, std::max(1, std::min(threads, static_cast<int>(blocks))),
              [&](std::size_t b, int) {
                const auto cols = column_block(b, blocks, kProductColumns, m);
                inverse_times_rhs_.cols(cols.first, cols.second) =
                    inverse_ * rhs_.cols(cols.first, cols.second);
              });
}

void ExchangeModel::invert_factor(int threads) {
  const arma::uword n = design_.n_rows;
  arma::mat factor_inverse(n, n, arma::fill::eye);
  if (n < 2 * kInverseColumns) {
    solve_lower_in_place(work_.factor, factor_inverse);
    inverse_ = factor_inverse.t() * factor_inverse;
    return;
  }
  // L^-1 and then L^-T L^-1 in blocks of columns, the last taking the remainder,
  // whatever the thread count: each column is solved and multiplied as in one call.
  const arma::uword blocks = n / kInverseColumns;
  const int used = std::max(1, std::min(threads, static_cast<int>(blocks)));
  score_batch(blocks, used, [&](std::size_t b, int) {
    const auto cols = column_block(b, blocks, kInverseColumns, n);
    lower_solve_block(work_.factor.memptr(), n, n, factor_inverse.colptr(cols.first), n,
                      cols.second - cols.first + 1);
  });
  inverse_.set_size(n, n);
  score_batch(blocks, used, [&](std::size_t b, int) {
    const auto cols = column_block(b, blocks, kInverseColumns, n);
    inverse_.cols(cols.first, cols.second) =
        factor_inverse.t() * factor_inverse.cols(cols.first, cols.second);
  });
}

bool ExchangeModel::refactorise(int threads) {
  const arma::uword n = design_.n_rows;
  const arma::uword m = qmc_.n_rows;
  correlation_matrix(design_, 1.0, beta_, nugget_, work_.correlation);
  if (!arma::chol(work_.factor, work_.correlation, "lower")) return false;

  // H = L^-T L^-1 costs O(n^3); then one O(n^2 m) product gives H k for every
  // qmc point, and q = k' H k.
  invert_factor(threads);
  scaled_rhs_fast(design_, qmc_, 1.0, beta_, rhs_, work_.log_scale);
  multiply_inverse_by_rhs(threads);
  work_.sum_sq.set_size(m);
  log_values_.set_size(m);
  for (arma::uword u = 0; u < m; ++u) {
    work_.sum_sq[u] =
        arma::op_dot::direct_dot(n, rhs_.colptr(u), inverse_times_rhs_.colptr(u));
    log_values_[u] = point_log_value(work_.sum_sq[u], work_.log_scale[u]);
  }
  return true;
}

bool ExchangeModel::prepare_swap(const ColumnSwap& swap, SwapWorkspace& ws) const {
  const arma::uword n = design_.n_rows;
  const arma::uword m = qmc_.n_rows;
  const arma::uword a = swap.row_a;
  const arma::uword b = swap.row_b;
  const arma::uword c = swap.column;

  arma::mat new_points(2, design_.n_cols);
  new_points.row(0) = design_.row(a);
  new_points.row(1) = design_.row(b);
  new_points.at(0, c) = design_.at(b, c);
  new_points.at(1, c) = design_.at(a, c);

  if (!invert_spd_2x2(inverse_.at(a, a), inverse_.at(a, b), inverse_.at(b, b),
                      ws.removed_inverse)) {
    return false;
  }

  ws.padded_cross.set_size(n, 2);
  for (arma::uword t = 0; t < 2; ++t) {
    for (arma::uword k = 0; k < n; ++k) {
      ws.padded_cross.at(k, t) =
          (k == a || k == b) ? 0.0 : kernel_value(design_, k, new_points, t, 1.0, beta_);
    }
  }
  ws.inverse_cross = inverse_ * ws.padded_cross;  // n x 2: H r
  arma::mat22 cross_on_removed;                   // H_T r
  cross_on_removed.row(0) = ws.inverse_cross.row(a);
  cross_on_removed.row(1) = ws.inverse_cross.row(b);
  ws.removed_weights = ws.removed_inverse * cross_on_removed;
  // r' R_SS^-1 r, the part of the new points' own correlation the rows S explain.
  const arma::mat22 explained =
      ws.padded_cross.t() * ws.inverse_cross - cross_on_removed.t() * ws.removed_weights;
  const double k_new = kernel_value(new_points, 0, new_points, 1, 1.0, beta_);
  if (!invert_spd_2x2(1.0 + nugget_ - explained(0, 0), k_new - explained(0, 1),
                      1.0 + nugget_ - explained(1, 1), ws.schur_inverse)) {
    return false;
  }

  // The new points' kernel columns in the scaled units of each qmc column: only
  // coordinate c changed, so one factor of the old row's kernel is replaced.
  const double r = 1.0 / beta_;
  ws.new_rhs.set_size(2, m);
  for (arma::uword u = 0; u < m; ++u) {
    const double y = qmc_.at(u, c);
    const double old_a = 1.0 + scaled_sq_diff(design_.at(a, c), y, r);
    const double old_b = 1.0 + scaled_sq_diff(design_.at(b, c), y, r);
    const double rhs_a = rhs_.at(a, u);
    const double rhs_b = rhs_.at(b, u);
    ws.new_rhs.at(0, u) = (rhs_a > 0.0)
                              ? rhs_a * (old_a / old_b)
                              : std::exp(log_kernel(new_points, 0, qmc_, u, 1.0, beta_) -
                                         work_.log_scale[u]);
    ws.new_rhs.at(1, u) = (rhs_b > 0.0)
                              ? rhs_b * (old_b / old_a)
                              : std::exp(log_kernel(new_points, 1, qmc_, u, 1.0, beta_) -
                                         work_.log_scale[u]);
  }

  ws.gain.set_size(2, m);  // padded_cross' * H K, the O(n m) step
  column_dots(inverse_times_rhs_.memptr(), n, n, m, ws.padded_cross.memptr(), n, 2,
              ws.gain.memptr());
  return true;
}

double ExchangeModel::swapped_sum_sq(arma::uword u, arma::uword a, arma::uword b,
                                     const SwapWorkspace& ws, double& e0,
                                     double& e1) const {
  const arma::mat22& p = ws.removed_inverse;
  const arma::mat22& w = ws.removed_weights;
  const arma::mat22& c = ws.schur_inverse;
  const double ha = inverse_times_rhs_.at(a, u);
  const double hb = inverse_times_rhs_.at(b, u);
  const double without =
      work_.sum_sq[u] - (p(0, 0) * ha * ha + 2.0 * p(0, 1) * ha * hb + p(1, 1) * hb * hb);
  e0 = ws.new_rhs.at(0, u) - (ws.gain.at(0, u) - w(0, 0) * ha - w(1, 0) * hb);
  e1 = ws.new_rhs.at(1, u) - (ws.gain.at(1, u) - w(0, 1) * ha - w(1, 1) * hb);
  return without + (c(0, 0) * e0 * e0 + 2.0 * c(0, 1) * e0 * e1 + c(1, 1) * e1 * e1);
}

bool ExchangeModel::swap_log_values(const ColumnSwap& swap, SwapWorkspace& ws,
                                    arma::rowvec& out) const {
  const arma::uword m = qmc_.n_rows;
  out.set_size(m);
  if (design_.at(swap.row_a, swap.column) == design_.at(swap.row_b, swap.column)) {
    for (arma::uword u = 0; u < m; ++u) out[u] = log_values_[u];  // nothing changes
    return true;
  }
  if (!prepare_swap(swap, ws)) return false;
  double e0, e1;
  for (arma::uword u = 0; u < m; ++u) {
    const double q = swapped_sum_sq(u, swap.row_a, swap.row_b, ws, e0, e1);
    out[u] = point_log_value(q, work_.log_scale[u]);
  }
  return true;
}

// With V = [w - e_a, w - e_b], w = R_SS^-1 r (zero on T): the new inverse is
// H - H_T P^-1 H_T' + V C^-1 V', and the new H K is H K - H_T P^-1 (H K)_T - V C^-1 E,
// E the 2 x m unexplained parts, whose rows T are C^-1 E.
bool ExchangeModel::accept_swap(const ColumnSwap& swap, SwapWorkspace& ws) {
  const arma::uword n = design_.n_rows;
  const arma::uword m = qmc_.n_rows;
  const arma::uword a = swap.row_a;
  const arma::uword b = swap.row_b;
  if (design_.at(a, swap.column) == design_.at(b, swap.column)) return true;
  if (!prepare_swap(swap, ws)) return false;

  arma::mat unexplained(2, m);
  for (arma::uword u = 0; u < m; ++u) {
    const double q =
        swapped_sum_sq(u, a, b, ws, unexplained.at(0, u), unexplained.at(1, u));
    work_.sum_sq[u] = q;
  }
  arma::mat removed_rows(2, m);  // (H K)_T
  removed_rows.row(0) = inverse_times_rhs_.row(a);
  removed_rows.row(1) = inverse_times_rhs_.row(b);
  arma::mat removed_cols(n, 2);  // H_T
  removed_cols.col(0) = inverse_.col(a);
  removed_cols.col(1) = inverse_.col(b);

  // w = H r - H_T P^-1 H_T r, exactly zero on T.
  arma::mat explained_by_rest = ws.inverse_cross - removed_cols * ws.removed_weights;
  explained_by_rest.row(a).zeros();
  explained_by_rest.row(b).zeros();

  const arma::mat weighted_unexplained = ws.schur_inverse * unexplained;  // C^-1 E
  const arma::mat schur_cols = explained_by_rest * ws.schur_inverse;      // w C^-1
  // Both rank-four changes are made in place: products of the full size as
  // temporaries would allocate n x m and n x n blocks at every accepted swap.
  // H K -= [H_T, w] [P^-1 (H K)_T; C^-1 E].
  ws.update_left = arma::join_rows(removed_cols, explained_by_rest);
  ws.update_right =
      arma::join_cols(ws.removed_inverse * removed_rows, weighted_unexplained);
  subtract_low_rank(inverse_times_rhs_.memptr(), n, n, m, ws.update_left.memptr(), n,
                    ws.update_right.memptr(), 4);
  inverse_times_rhs_.row(a) = weighted_unexplained.row(0);
  inverse_times_rhs_.row(b) = weighted_unexplained.row(1);

  // H -= [H_T P^-1, -w C^-1] [H_T, w]'.
  ws.update_left = arma::join_rows(removed_cols * ws.removed_inverse, -schur_cols);
  ws.update_right = arma::join_rows(removed_cols, explained_by_rest).t();
  subtract_low_rank(inverse_.memptr(), n, n, n, ws.update_left.memptr(), n,
                    ws.update_right.memptr(), 4);
  for (arma::uword t = 0; t < 2; ++t) {
    const arma::uword row = t == 0 ? a : b;
    inverse_.row(row) = -schur_cols.col(t).t();
    inverse_.col(row) = -schur_cols.col(t);
  }
  inverse_.at(a, a) = ws.schur_inverse(0, 0);
  inverse_.at(b, b) = ws.schur_inverse(1, 1);
  inverse_.at(a, b) = inverse_.at(b, a) = ws.schur_inverse(0, 1);

  rhs_.row(a) = ws.new_rhs.row(0);
  rhs_.row(b) = ws.new_rhs.row(1);
  vorka::apply_swap(design_, swap);
  rescale_and_score();
  return true;
}

// With w = R_SS^-1 r (zero on row i) and s the Schur complement: the new inverse
// is H - H_i H_i' / H_ii + v v' / s with v = w - e_i, and the new H K is
// H K - H_i (H K)_i / H_ii - v e / s, e the 1 x m unexplained parts. Each qmc
// column of H K changes on its own: the columns are brought up to date in
// blocks, which run on `threads` threads and read H K once.
bool ExchangeModel::accept_row(arma::uword i, const arma::rowvec& point,
                               const arma::vec& cross, const arma::rowvec& new_rhs,
                               int threads) {
  const arma::uword n = design_.n_rows;
  const arma::uword m = qmc_.n_rows;
  const double h_ii = inverse_.at(i, i);
  if (!(h_ii > 0.0)) return false;
  const arma::vec inverse_cross = inverse_ * cross;  // H r
  const double removed_weight = inverse_cross[i] / h_ii;
  const double schur = 1.0 + nugget_ - (arma::dot(cross, inverse_cross) -
                                        inverse_cross[i] * removed_weight);
  if (!(schur > 0.0) || !std::isfinite(schur)) return false;

  const arma::vec removed_col = inverse_.col(i);                // H_i
  const arma::rowvec removed_row = inverse_times_rhs_.row(i);   // (H K)_i
  arma::vec explained_by_rest = inverse_cross - removed_col * removed_weight;  // w
  explained_by_rest[i] = 0.0;

  // H -= [H_i / H_ii, -w / s] [H_i, w]'; row and column i become -w / s, 1 / s
  // on the diagonal.
  arma::mat left = arma::join_rows(removed_col / h_ii, -explained_by_rest / schur);
  const arma::mat right = arma::join_rows(removed_col, explained_by_rest).t();
  subtract_low_rank(inverse_.memptr(), n, n, n, left.memptr(), n, right.memptr(), 2);
  inverse_.col(i) = -explained_by_rest / schur;
  inverse_.row(i) = inverse_.col(i).t();
  inverse_.at(i, i) = 1.0 / schur;
  rhs_.row(i) = new_rhs;
  design_.row(i) = point;

  // Per column u: the gain r' (H K)_u, e_u, k' H k; H K -= [H_i, w] [(H K)_i /
  // H_ii; e / s], row i becoming e / s; then the column's scale and log value.
  left = arma::join_rows(removed_col, explained_by_rest);
  arma::rowvec gain(m);
  arma::mat factors(2, m);
  const std::size_t blocks = (m + kProductColumns - 1) / kProductColumns;
  score_batch(blocks, std::max(1, std::min(threads, static_cast<int>(blocks))),
              [&](std::size_t b, int) {
    const arma::uword first = b * kProductColumns;
    const arma::uword count = std::min<arma::uword>(kProductColumns, m - first);
    double* block = inverse_times_rhs_.colptr(first);
    column_dots(block, n, n, count, cross.memptr(), n, 1, gain.memptr() + first);
    for (arma::uword u = first; u < first + count; ++u) {
      const double a_i = removed_row[u];
      const double unexplained = new_rhs[u] - (gain[u] - removed_weight * a_i);
      work_.sum_sq[u] += unexplained * unexplained / schur - a_i * a_i / h_ii;
      factors.at(0, u) = a_i / h_ii;
      factors.at(1, u) = unexplained / schur;
    }
    subtract_low_rank(block, n, n, count, left.memptr(), n, factors.colptr(first), 2);
    for (arma::uword u = first; u < first + count; ++u) {
      inverse_times_rhs_.at(i, u) = factors.at(1, u);
      rescale_and_score(u);
    }
  });
  return true;
}

void ExchangeModel::rescale_and_score() {
  for (arma::uword u = 0; u < qmc_.n_rows; ++u) rescale_and_score(u);
}

void ExchangeModel::rescale_and_score(arma::uword u) {
  const arma::uword n = design_.n_rows;
  // Every column keeps its largest scaled kernel between kScaleBand and its
  // inverse. When a moved row explained a point almost alone, the update
  // subtracted nearly all of its k' R^-1 k and left rounding of the old size:
  // its column is scaled and solved afresh. A column that grew is scaled down,
  // which is exact.
  const double* column = rhs_.colptr(u);
  const double largest = *std::max_element(column, column + n);
  if (largest < kScaleBand) {
    rescale_column(u);
  } else if (largest > 1.0 / kScaleBand) {
    const double factor = 1.0 / largest;
    rhs_.col(u) *= factor;
    inverse_times_rhs_.col(u) *= factor;
    work_.sum_sq[u] *= factor * factor;
    work_.log_scale[u] += std::log(largest);
  }
  log_values_[u] = point_log_value(work_.sum_sq[u], work_.log_scale[u]);
}

void ExchangeModel::rescale_column(arma::uword u) {
  const arma::uword n = design_.n_rows;
  double* column = rhs_.colptr(u);
  double largest = -std::numeric_limits<double>::infinity();
  for (arma::uword i = 0; i < n; ++i) {
    column[i] = log_kernel(design_, i, qmc_, u, 1.0, beta_);
    largest = std::max(largest, column[i]);
  }
  for (arma::uword i = 0; i < n; ++i) column[i] = std::exp(column[i] - largest);
  work_.log_scale[u] = largest;
  inverse_times_rhs_.col(u) = inverse_ * rhs_.col(u);
  work_.sum_sq[u] = arma::op_dot::direct_dot(n, column, inverse_times_rhs_.colptr(u));
}

void ExchangeModel::apply_swap(const ColumnSwap& swap) {
  vorka::apply_swap(design_, swap);
}

double ExchangeModel::log_Q() const {
  return min_skipping_nan(log_values_.memptr(),
                          static_cast<unsigned int>(log_values_.n_elem));
}

}  // namespace vorka
