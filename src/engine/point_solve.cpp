// The solve of an evaluation: see engine/point_solve.h.
#include "engine/point_solve.h"

#include <algorithm>

#include "base/lane_ops.h"
#include "kernel/criterion.h"
#include "linalg/in_place.h"
#include "linalg/lane_solve.h"

namespace vorka {

namespace {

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

}  // namespace

void solve_new_rows(SearchState& state, CandidateWorkspace& w) {
  if (state.block_size == 1) {
    solve_one_row(state, w);
  } else {
    solve_block(state, w);
  }
}

}  // namespace vorka
