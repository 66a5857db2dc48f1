// Kernel evaluations. The alpha == 1 branches are the hot paths of design
// construction: they take one division per coordinate and no logarithm. Column
// loops run over design rows innermost, following the column-major layout.
#include "kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "errors.h"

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

// sum_k log1p(t_k) * neg_alpha, ascending k; 0 for no coordinates.
double log1p_sum(const arma::mat& X, arma::uword i, const arma::mat& Y, arma::uword j,
                 double neg_alpha, double r) {
  double S = 0.0;
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    S = S + std::log1p(scaled_sq_diff(X.at(i, k), Y.at(j, k), r)) * neg_alpha;
  }
  return S;
}

double unchecked_log_kernel(const arma::mat& X, arma::uword i, const arma::mat& Y,
                            arma::uword j, double alpha, double r) {
  if (alpha == 1.0) {
    if (X.n_cols == 0) return 0.0;
    const double p = reciprocal_product(X, i, Y, j, r);
    if (p > 0.0) return std::log(p);
    // Underflow (or NaN): the log1p sum stays finite for distant points.
    return log1p_sum(X, i, Y, j, -1.0, r);
  }
  return log1p_sum(X, i, Y, j, -alpha, r);
}

double unchecked_kernel_value(const arma::mat& X, arma::uword i, const arma::mat& Y,
                              arma::uword j, double alpha, double r) {
  if (alpha == 1.0) return reciprocal_product(X, i, Y, j, r);
  return std::exp(log1p_sum(X, i, Y, j, -alpha, r));
}

// Two doubles at a time. Each lane performs exactly the IEEE operations of the
// scalar code, in the same order, so results are bit for bit the same; the pairs
// only let the divisions, the costliest step of the kernel, run side by side.
#if defined(__GNUC__)
#define VORKA_PAIRED_LOOPS 1
typedef double double_pair __attribute__((vector_size(16)));

inline double_pair load_pair(const double* p) {
  double_pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_pair(double* p, double_pair v) { std::memcpy(p, &v, sizeof v); }
#endif

// Kj[i] = k(X row i, Y row j) for alpha == 1, as a product of reciprocals. The
// coordinate loop is outside the row loop, but each entry still multiplies its
// factors in ascending coordinate order. The first coordinate stores its factor
// (1 * f is f exactly), which spares filling the column with ones.
void product_column(const arma::mat& X, const arma::mat& Y, arma::uword j, double r,
                    double* Kj) {
  const arma::uword n = X.n_rows;
  if (X.n_cols == 0) {
    std::fill(Kj, Kj + n, 1.0);
    return;
  }
  // With a finite r, (d * d) * r is already 0 for d * d == 0, so the guard of
  // scaled_sq_diff is not needed and pairs of rows can share each operation.
  const bool paired = std::isfinite(r);
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    const double* xk = X.colptr(k);
    const double yk = Y.at(j, k);
    const bool first = k == 0;
    arma::uword i = 0;
#ifdef VORKA_PAIRED_LOOPS
    if (paired) {
      for (; i + 2 <= n; i += 2) {
        const double_pair diff = load_pair(xk + i) - yk;
        const double_pair factor = 1.0 / ((diff * diff) * r + 1.0);
        store_pair(Kj + i, first ? factor : load_pair(Kj + i) * factor);
      }
    }
#endif
    for (; i < n; ++i) {
      const double factor = 1.0 / (scaled_sq_diff(xk[i], yk, r) + 1.0);
      Kj[i] = first ? factor : Kj[i] * factor;
    }
  }
}

// Kj[i] = Kj[i] / largest: a division, not a product with the reciprocal.
void divide_column(double* Kj, arma::uword n, double largest) {
  arma::uword i = 0;
#ifdef VORKA_PAIRED_LOOPS
  for (; i + 2 <= n; i += 2) store_pair(Kj + i, load_pair(Kj + i) / largest);
#endif
  for (; i < n; ++i) Kj[i] = Kj[i] / largest;
}

// Kj[i] = sum_k log1p(t_k) * neg_alpha, in the same order as log1p_sum.
void log1p_column(const arma::mat& X, const arma::mat& Y, arma::uword j, double neg_alpha,
                  double r, double* Kj) {
  const arma::uword n = X.n_rows;
  std::fill(Kj, Kj + n, 0.0);
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    const double* xk = X.colptr(k);
    const double yk = Y.at(j, k);
    for (arma::uword i = 0; i < n; ++i) {
      Kj[i] = Kj[i] + std::log1p(scaled_sq_diff(xk[i], yk, r)) * neg_alpha;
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

void product_kernel_column(const arma::mat& X, const arma::mat& Y, arma::uword j,
                           double r, double* out) {
  product_column(X, Y, j, r, out);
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
  R.zeros(n, n);
  R.diag().ones();
  for (arma::uword i = 0; i + 1 < n; ++i) {
    for (arma::uword j = i + 1; j < n; ++j) {
      const double v = unchecked_kernel_value(X, i, X, j, alpha, r);
      R.at(i, j) = v;
      R.at(j, i) = v;
    }
  }
  R.diag() += nugget;
}

arma::mat correlation_matrix(const arma::mat& X, double alpha, double beta,
                             double nugget) {
  arma::mat R;
  correlation_matrix(X, alpha, beta, nugget, R);
  return R;
}

double scale_product_column(const arma::mat& X, const arma::mat& Y, arma::uword j,
                            double r, double* Kj) {
  const arma::uword n = X.n_rows;
  double largest = 0.0;
  bool underflow = false;
  for (arma::uword i = 0; i < n; ++i) {
    if (Kj[i] > largest) largest = Kj[i];
    if (Kj[i] == 0.0) underflow = true;
  }
  if (!underflow) {
    divide_column(Kj, n, largest);
    return std::log(largest);
  }
  // Some kernel underflowed: redo the column in logs. A positive product gives
  // the same value log_kernel would recompute.
  for (arma::uword i = 0; i < n; ++i) {
    Kj[i] = (Kj[i] > 0.0) ? std::log(Kj[i]) : log1p_sum(X, i, Y, j, -1.0, r);
  }
  return scale_log_column(Kj, n);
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
      product_column(X, Y, j, r, Kj);
      s[c] = scale_product_column(X, Y, j, r, Kj);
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
