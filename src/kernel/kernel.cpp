// Kernel evaluations. The alpha == 1 branches are the hot paths of design
// construction: they take one division per coordinate and no logarithm. Column
// loops run over design rows innermost, following the column-major layout.
#include "kernel/kernel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "base/lane_ops.h"
#include "base/lanes.h"

namespace vorka {

namespace {

// Only coordinates that are read must exist: with no columns nothing is read.
void check_row_pair(const arma::mat& X, arma::uword i, const arma::mat& Y,
                    arma::uword j) {
  if (X.n_cols == 0) return;
  if (i >= X.n_rows || j >= Y.n_rows || Y.n_cols < X.n_cols) fail_index_out_of_bounds();
}

// prod_k 1 / (t_k + 1), ascending k; 1 for no coordinates.
double reciprocal_product(const arma::mat& X, arma::uword i, const arma::mat& Y,
                          arma::uword j, double r) {
  double p = 1.0;
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    p = p * (1.0 / (scaled_sq_diff(X.at(i, k), Y.at(j, k), r) + 1.0));
  }
  return p;
}

// log1p(t) for t = scaled_sq_diff(x, y, r). A t that overflowed (a point far
// outside the others' range, or a tiny beta) is log(t) = 2 log|x - y| + log r in
// parts, the difference halved where it overflows too; an r of +Inf (beta below
// 1 / DBL_MAX) still gives +Inf.
inline double log1p_term(double x, double y, double r) {
  const double t = scaled_sq_diff(x, y, r);
  if (t <= DBL_MAX) return std::log1p(t);
  const double diff = x - y;
  const double log_distance = is_finite_value(diff)
                                  ? std::log(std::fabs(diff))
                                  : std::log(std::fabs(0.5 * x - 0.5 * y)) + std::log(2.0);
  return 2.0 * log_distance + std::log(r);
}

// sum_k log1p(t_k) * neg_alpha, ascending k; 0 for no coordinates.
double log1p_sum(const arma::mat& X, arma::uword i, const arma::mat& Y, arma::uword j,
                 double neg_alpha, double r) {
  double S = 0.0;
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    S = S + log1p_term(X.at(i, k), Y.at(j, k), r) * neg_alpha;
  }
  return S;
}

double unchecked_log_kernel(const arma::mat& X, arma::uword i, const arma::mat& Y,
                            arma::uword j, double alpha, double r) {
  if (alpha == 1.0) {
    if (X.n_cols == 0) return 0.0;
    const double p = reciprocal_product(X, i, Y, j, r);
    if (normal_product(p)) return std::log(p);
    // Below the normal range (or NaN): the log1p sum stays finite and exact for
    // distant points.
    return log1p_sum(X, i, Y, j, -1.0, r);
  }
  return log1p_sum(X, i, Y, j, -alpha, r);
}

double unchecked_kernel_value(const arma::mat& X, arma::uword i, const arma::mat& Y,
                              arma::uword j, double alpha, double r) {
  if (alpha == 1.0) return reciprocal_product(X, i, Y, j, r);
  return std::exp(log1p_sum(X, i, Y, j, -alpha, r));
}

// Kj[i] = k(X row i, Y row j) for alpha == 1, as a product of reciprocals. The
// coordinate loop is outside the row loop, but each entry still multiplies its
// factors in ascending coordinate order. The first coordinate stores its factor
// (1 * f is f exactly), which spares filling the column with ones. V is the
// vector type of the lanes (double for none).
template <typename V>
__attribute__((always_inline)) inline void product_column_lanes(const arma::mat& X,
                                                                arma::uword n,
                                                                const arma::mat& Y,
                                                                arma::uword j, double r,
                                                                double* Kj) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  // With a finite r, (d * d) * r is already 0 for d * d == 0, so the guard of
  // scaled_sq_diff is not needed and lanes of rows can share each operation.
  const bool lanes = L > 1 && std::isfinite(r);
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    const double* xk = X.colptr(k);
    const double yk = Y.at(j, k);
    const bool first = k == 0;
    arma::uword i = 0;
    if (lanes) {
      for (; i + L <= n; i += L) {
        V x;
        load_lanes(xk + i, x);
        const V diff = x - yk;
        const V square_scaled = (diff * diff) * r;
        const V factor = 1.0 / (square_scaled + 1.0);
        if (first) {
          store_lanes<V>(Kj + i, factor);
        } else {
          V product;
          load_lanes(Kj + i, product);
          store_lanes<V>(Kj + i, product * factor);
        }
      }
    }
    for (; i < n; ++i) {
      const double factor = 1.0 / (scaled_sq_diff(xk[i], yk, r) + 1.0);
      Kj[i] = first ? factor : Kj[i] * factor;
    }
  }
}

VORKA_WITH_LANES(void, product_column_with_lanes,
                 (const arma::mat& X, arma::uword n, const arma::mat& Y, arma::uword j,
                  double r, double* Kj),
                 (X, n, Y, j, r, Kj), product_column_lanes,
                 product_column_lanes<double>(X, n, Y, j, r, Kj))

// Kj[i] = sum_k log1p(t_k) * neg_alpha, in the same order as log1p_sum.
void log1p_column(const arma::mat& X, const arma::mat& Y, arma::uword j, double neg_alpha,
                  double r, double* Kj) {
  const arma::uword n = X.n_rows;
  std::fill(Kj, Kj + n, 0.0);
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    const double* xk = X.colptr(k);
    const double yk = Y.at(j, k);
    for (arma::uword i = 0; i < n; ++i) {
      Kj[i] = Kj[i] + log1p_term(xk[i], yk, r) * neg_alpha;
    }
  }
}

// Scales a column of log kernels by its largest entry: s = max, K = exp(l - s).
// A point with no non-zero kernel even in logs (every entry -Inf) is unexplained:
// its column is zero and its log scale -Inf, instead of exp(-Inf - -Inf) = NaN.
double scale_log_column(double* Kj, arma::uword n) {
  const double minus_inf = -std::numeric_limits<double>::infinity();
  double largest = minus_inf;
  for (arma::uword i = 0; i < n; ++i) {
    if (Kj[i] > largest) largest = Kj[i];
  }
  if (largest == minus_inf) {
    for (arma::uword i = 0; i < n; ++i) {
      if (Kj[i] == minus_inf) Kj[i] = 0.0;  // a NaN entry stays NaN
    }
    return largest;
  }
  for (arma::uword i = 0; i < n; ++i) Kj[i] = std::exp(Kj[i] - largest);
  return largest;
}

}  // namespace

void product_kernel_column(const arma::mat& X, arma::uword rows, const arma::mat& Y,
                           arma::uword j, double r, double* out) {
  if (X.n_cols == 0) {
    std::fill(out, out + rows, 1.0);
    return;
  }
  product_column_with_lanes(X, rows, Y, j, r, out);
}

void product_kernel_column(const arma::mat& X, const arma::mat& Y, arma::uword j,
                           double r, double* out) {
  product_kernel_column(X, X.n_rows, Y, j, r, out);
}

double log_kernel(const arma::mat& X, arma::uword i, const arma::mat& Y, arma::uword j,
                  double alpha, double beta) {
  check_row_pair(X, i, Y, j);
  return unchecked_log_kernel(X, i, Y, j, alpha, 1.0 / beta);
}

double kernel_value(const arma::mat& X, arma::uword i, const arma::mat& Y, arma::uword j,
                    double alpha, double beta) {
  check_row_pair(X, i, Y, j);
  return unchecked_kernel_value(X, i, Y, j, alpha, 1.0 / beta);
}

void correlation_matrix(const arma::mat& X, double alpha, double beta, double nugget,
                        arma::mat& R) {
  const arma::uword n = X.n_rows;
  const double r = 1.0 / beta;
  if (alpha == 1.0) {
    // Column j is the kernel column of row j, which holds the value of each pair
    // in either order ((a - b)^2 == (b - a)^2): exactly symmetric.
    R.set_size(n, n);
    for (arma::uword j = 0; j < n; ++j) {
      product_kernel_column(X, X, j, r, R.colptr(j));
      R.at(j, j) = 1.0;
    }
  } else {
    R.zeros(n, n);
    R.diag().ones();
    for (arma::uword i = 0; i + 1 < n; ++i) {
      for (arma::uword j = i + 1; j < n; ++j) {
        const double v = unchecked_kernel_value(X, i, X, j, alpha, r);
        R.at(i, j) = v;
        R.at(j, i) = v;
      }
    }
  }
  R.diag() += nugget;
}

double scale_product_column(const arma::mat& X, const arma::mat& Y, arma::uword j,
                            double r, const double* products, double* out) {
  const arma::uword n = X.n_rows;
  bool has_zero = false;
  const double largest = largest_value(products, n, &has_zero);
  if (!has_zero && normal_product(largest)) {
    divide_values(products, n, largest, out);
    return std::log(largest);
  }
  // Some kernel underflowed to 0, or even the largest is subnormal: redo the
  // column in logs. Each entry is the value log_kernel would recompute.
  for (arma::uword i = 0; i < n; ++i) {
    out[i] = normal_product(products[i]) ? std::log(products[i])
                                         : log1p_sum(X, i, Y, j, -1.0, r);
  }
  return scale_log_column(out, n);
}

void scaled_rhs_panel(const arma::mat& X, const arma::mat& Y, double alpha, double beta,
                      arma::uword first, arma::uword count, double* K, double* s) {
  const arma::uword n = X.n_rows;
  if (count == 0) return;
  if (n == 0) {
    std::fill(s, s + count, -std::numeric_limits<double>::infinity());  // log(0)
    return;
  }
  if (X.n_cols > 0 && Y.n_cols < X.n_cols) fail_index_out_of_bounds();

  const double r = 1.0 / beta;
  for (arma::uword c = 0; c < count; ++c) {
    const arma::uword j = first + c;
    double* Kj = K + c * n;
    if (alpha == 1.0) {
      product_kernel_column(X, Y, j, r, Kj);
      s[c] = scale_product_column(X, Y, j, r, Kj, Kj);
    } else {
      log1p_column(X, Y, j, -alpha, r, Kj);
      s[c] = scale_log_column(Kj, n);
    }
  }
}

void scaled_rhs_fast(const arma::mat& X, const arma::mat& Y, double alpha, double beta,
                     arma::mat& K, arma::rowvec& s) {
  K.set_size(X.n_rows, Y.n_rows);
  s.set_size(Y.n_rows);
  if (Y.n_rows == 0) return;
  scaled_rhs_panel(X, Y, alpha, beta, 0, Y.n_rows, K.memptr(), s.memptr());
}

}  // namespace vorka