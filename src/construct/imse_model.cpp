// The integrated error model: see construct/imse_model.h.
#include "construct/imse_model.h"

#include <cmath>
#include <limits>
#include <utility>

#include "kernel/kernel_integral.h"
#include "linalg/rank_updates.h"

namespace vorka {

ImseModel::ImseModel(const arma::mat& design, const arma::vec& widths, double nugget)
    : design_(design), nugget_(nugget), ids_(design.n_cols, design.n_rows) {
  const arma::uword n = design.n_rows, d = design.n_cols;
  // Each column's values in increasing order; a row refers to its value by its
  // position there. Columns with the same values and width share their tables
  // (every column of a Latin hypercube without fixed rows at one width shares one).
  std::vector<arma::vec> sorted_values;
  for (arma::uword c = 0; c < d; ++c) {
    const arma::uvec order = arma::stable_sort_index(design.col(c));
    for (arma::uword k = 0; k < n; ++k) ids_.at(c, order[k]) = k;
    sorted_values.push_back(design.col(c));
    arma::vec& values = sorted_values.back();
    values = values.elem(order);
    arma::uword same = c;
    for (arma::uword e = 0; e < c && same == c; ++e) {
      if (widths[e] == widths[c] && arma::all(sorted_values[e] == values)) same = e;
    }
    if (same != c) {
      table_.push_back(table_[same]);
      continue;
    }
    arma::mat k(n, n), m(n, n);
    for (arma::uword i = 0; i < n; ++i) {
      for (arma::uword j = 0; j <= i; ++j) {
        const double diff = values[i] - values[j];
        k.at(i, j) = k.at(j, i) = 1.0 / (1.0 + diff * diff / widths[c]);
        m.at(i, j) = m.at(j, i) =
            kernel_product_integral(values[i], values[j], widths[c]);
      }
    }
    table_.push_back(kernels_.size());
    kernels_.push_back(std::move(k));
    integrals_.push_back(std::move(m));
  }
}

void ImseModel::entry(const arma::uword* ids_x, const arma::uword* ids_y, double& k,
                      double& m) const {
  k = 1.0;
  m = 1.0;
  for (arma::uword c = 0; c < ids_.n_rows; ++c) {
    k *= kernels_[table_[c]].at(ids_x[c], ids_y[c]);
    m *= integrals_[table_[c]].at(ids_x[c], ids_y[c]);
  }
}

bool ImseModel::refactorise() {
  const arma::uword n = design_.n_rows;
  R_.set_size(n, n);
  M_.set_size(n, n);
  for (arma::uword i = 0; i < n; ++i) {
    for (arma::uword j = 0; j <= i; ++j) {
      double k, m;
      entry(ids_.colptr(i), ids_.colptr(j), k, m);
      R_.at(i, j) = R_.at(j, i) = k;
      M_.at(i, j) = M_.at(j, i) = m;
    }
    R_.at(i, i) += nugget_;
  }
  arma::mat lower;
  if (!arma::chol(lower, R_, "lower")) return false;
  arma::mat inverse_lower;
  if (!arma::inv(inverse_lower, arma::trimatl(lower))) return false;
  H_ = inverse_lower.t() * inverse_lower;
  update_row_sums();
  return true;
}

void ImseModel::update_row_sums() {
  // Column sums, which equal the row sums of the symmetric product.
  const arma::uword n = H_.n_rows;
  row_sums_.set_size(n);
  for (arma::uword j = 0; j < n; ++j) {
    row_sums_[j] = arma::op_dot::direct_dot(n, H_.colptr(j), M_.colptr(j));
  }
  explained_ = arma::accu(row_sums_);
}

bool ImseModel::swap_explained(const ColumnSwap& swap, ImseSwapParts& parts,
                               double& explained) const {
  const arma::uword n = design_.n_rows;
  const arma::uword a = swap.row_a, b = swap.row_b, c = swap.column;
  // The value indices of rows a and b after the swap.
  arma::uvec new_a = ids_.col(a), new_b = ids_.col(b);
  std::swap(new_a[c], new_b[c]);

  parts.k_a.zeros(n);
  parts.k_b.zeros(n);
  parts.m_a.zeros(n);
  parts.m_b.zeros(n);
  // Only column c's factor of rows a and b changes: each entry against another
  // row is the current one with that factor replaced (from the product afresh
  // where the old factor underflowed to 0).
  const arma::mat& kernel_c = kernels_[table_[c]];
  const arma::mat& integral_c = integrals_[table_[c]];
  const arma::uword old_a = ids_.at(c, a), old_b = ids_.at(c, b);
  for (arma::uword j = 0; j < n; ++j) {
    if (j == a || j == b) continue;
    const arma::uword v = ids_.at(c, j);
    const double ka = kernel_c.at(v, old_a), kb = kernel_c.at(v, old_b);
    const double ma = integral_c.at(v, old_a), mb = integral_c.at(v, old_b);
    if (ka > 0.0 && kb > 0.0 && ma > 0.0 && mb > 0.0) {
      parts.k_a[j] = R_.at(j, a) / ka * kb;
      parts.k_b[j] = R_.at(j, b) / kb * ka;
      parts.m_a[j] = M_.at(j, a) / ma * mb;
      parts.m_b[j] = M_.at(j, b) / mb * ma;
    } else {
      entry(new_a.memptr(), ids_.colptr(j), parts.k_a[j], parts.m_a[j]);
      entry(new_b.memptr(), ids_.colptr(j), parts.k_b[j], parts.m_b[j]);
    }
  }
  double unit;
  entry(new_a.memptr(), new_a.memptr(), unit, parts.m_aa);
  entry(new_b.memptr(), new_b.memptr(), unit, parts.m_bb);
  entry(new_a.memptr(), new_b.memptr(), parts.k_ab, parts.m_ab);

  // R_SS^-1 = H_SS - H_ST P^-1 H_TS with P = H_TT, T = {a, b}.
  const double p_aa = H_.at(a, a), p_ab = H_.at(a, b), p_bb = H_.at(b, b);
  const double p_det = p_aa * p_bb - p_ab * p_ab;
  const double i_aa = p_bb / p_det, i_bb = p_aa / p_det, i_ab = -p_ab / p_det;
  // H k for both new rows in one pass over H (symmetric, so by its columns).
  arma::mat kernels = arma::join_rows(parts.k_a, parts.k_b);
  arma::mat products(2, n);
  column_dots(H_.memptr(), n, n, n, kernels.memptr(), n, 2, products.memptr());
  const arma::vec hk_a = products.row(0).t(), hk_b = products.row(1).t();
  const double t_a0 = i_aa * hk_a[a] + i_ab * hk_a[b],
               t_b0 = i_ab * hk_a[a] + i_bb * hk_a[b];
  const double t_a1 = i_aa * hk_b[a] + i_ab * hk_b[b],
               t_b1 = i_ab * hk_b[a] + i_bb * hk_b[b];
  // Columns: W = R_SS^-1 k for both new rows, then Y = H_ST (all zero at a and b).
  arma::mat work(n, 4);
  for (arma::uword j = 0; j < n; ++j) {
    if (j == a || j == b) {
      work.at(j, 0) = work.at(j, 1) = work.at(j, 2) = work.at(j, 3) = 0.0;
      continue;
    }
    work.at(j, 0) = hk_a[j] - H_.at(j, a) * t_a0 - H_.at(j, b) * t_b0;
    work.at(j, 1) = hk_b[j] - H_.at(j, a) * t_a1 - H_.at(j, b) * t_b1;
    work.at(j, 2) = H_.at(j, a);
    work.at(j, 3) = H_.at(j, b);
  }
  parts.w_a = work.col(0);
  parts.w_b = work.col(1);

  // The Schur complement of R_SS in the new R, and its inverse.
  const double s_aa = 1.0 + nugget_ - arma::dot(parts.k_a, parts.w_a);
  const double s_bb = 1.0 + nugget_ - arma::dot(parts.k_b, parts.w_b);
  const double s_ab = parts.k_ab - arma::dot(parts.k_a, parts.w_b);
  const double s_det = s_aa * s_bb - s_ab * s_ab;
  if (!(s_aa > 0.0) || !(s_det > 0.0)) return false;
  parts.s_aa = s_bb / s_det;
  parts.s_bb = s_aa / s_det;
  parts.s_ab = -s_ab / s_det;

  // M_SS [W, Y]: rows a and b of the product are never read.
  arma::mat mw_t(4, n);
  column_dots(M_.memptr(), n, n, n, work.memptr(), n, 4, mw_t.memptr());
  const arma::mat mw = mw_t.t();
  const arma::vec y_a = work.col(2), y_b = work.col(3);
  // tr(H_SS M_SS), then tr(R_SS^-1 M_SS) = that minus tr(P^-1 Y' M_SS Y).
  const double trace_ss = explained_ - 2.0 * (row_sums_[a] + row_sums_[b]) +
                          H_.at(a, a) * M_.at(a, a) + 2.0 * H_.at(a, b) * M_.at(a, b) +
                          H_.at(b, b) * M_.at(b, b);
  const double trace_kept = trace_ss - (i_aa * arma::dot(y_a, mw.col(2)) +
                                        2.0 * i_ab * arma::dot(y_a, mw.col(3)) +
                                        i_bb * arma::dot(y_b, mw.col(3)));
  // The bordered inverse [R_SS^-1 + W S^-1 W', -W S^-1; ., S^-1] against the new M.
  const double wmw = parts.s_aa * arma::dot(parts.w_a, mw.col(0)) +
                     2.0 * parts.s_ab * arma::dot(parts.w_a, mw.col(1)) +
                     parts.s_bb * arma::dot(parts.w_b, mw.col(1));
  const double wm =
      parts.s_aa * arma::dot(parts.w_a, parts.m_a) +
      parts.s_ab * (arma::dot(parts.w_a, parts.m_b) + arma::dot(parts.w_b, parts.m_a)) +
      parts.s_bb * arma::dot(parts.w_b, parts.m_b);
  const double corner =
      parts.s_aa * parts.m_aa + 2.0 * parts.s_ab * parts.m_ab + parts.s_bb * parts.m_bb;
  explained = trace_kept + wmw - 2.0 * wm + corner;
  return true;
}

void ImseModel::apply(const ColumnSwap& swap, const ImseSwapParts& parts) {
  const arma::uword n = design_.n_rows;
  const arma::uword a = swap.row_a, b = swap.row_b;
  const double p_aa = H_.at(a, a), p_ab = H_.at(a, b), p_bb = H_.at(b, b);
  const double p_det = p_aa * p_bb - p_ab * p_ab;
  const double i_aa = p_bb / p_det, i_bb = p_aa / p_det, i_ab = -p_ab / p_det;
  arma::vec h_a = H_.col(a), h_b = H_.col(b);
  h_a[a] = h_a[b] = h_b[a] = h_b[b] = 0.0;
  // H_SS - H_ST P^-1 H_TS + W S^-1 W' on S; -W S^-1 and S^-1 on the new rows.
  const arma::vec u_a = i_aa * h_a + i_ab * h_b, u_b = i_ab * h_a + i_bb * h_b;
  const arma::vec v_a = parts.s_aa * parts.w_a + parts.s_ab * parts.w_b;
  const arma::vec v_b = parts.s_ab * parts.w_a + parts.s_bb * parts.w_b;
  // In place: products of the full size as temporaries would allocate n x n
  // blocks at every accepted swap.
  update_left_ = arma::join_rows(arma::join_rows(u_a, u_b), arma::join_rows(-v_a, -v_b));
  update_right_ =
      arma::join_rows(arma::join_rows(h_a, h_b), arma::join_rows(parts.w_a, parts.w_b))
          .t();
  subtract_low_rank(H_.memptr(), n, n, n, update_left_.memptr(), n,
                    update_right_.memptr(), 4);
  for (arma::uword j = 0; j < n; ++j) {
    if (j == a || j == b) continue;
    H_.at(j, a) = H_.at(a, j) = -v_a[j];
    H_.at(j, b) = H_.at(b, j) = -v_b[j];
    R_.at(j, a) = R_.at(a, j) = parts.k_a[j];
    R_.at(j, b) = R_.at(b, j) = parts.k_b[j];
    M_.at(j, a) = M_.at(a, j) = parts.m_a[j];
    M_.at(j, b) = M_.at(b, j) = parts.m_b[j];
  }
  H_.at(a, a) = parts.s_aa;
  H_.at(b, b) = parts.s_bb;
  H_.at(a, b) = H_.at(b, a) = parts.s_ab;
  R_.at(a, b) = R_.at(b, a) = parts.k_ab;
  M_.at(a, a) = parts.m_aa;
  M_.at(b, b) = parts.m_bb;
  M_.at(a, b) = M_.at(b, a) = parts.m_ab;
  std::swap(ids_.at(swap.column, a), ids_.at(swap.column, b));
  apply_swap(design_, swap);
  update_row_sums();
}

double log_imse(double explained) {
  const double unexplained = 1.0 - explained;
  return unexplained > 0.0 ? std::log(unexplained)
                           : -std::numeric_limits<double>::infinity();
}

}  // namespace vorka
