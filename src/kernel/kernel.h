// The product kernel k(x, y) = prod_c (1 + (x_c - y_c)^2 / beta)^(-alpha) and the
// matrices built from it. Pure functions of their inputs: callers validate alpha,
// beta and nugget; only index errors are raised here.
#ifndef VORKA_KERNEL_KERNEL_H
#define VORKA_KERNEL_KERNEL_H

#include "base/vorka_arma.h"
#include "kernel/log_values.h"

namespace vorka {

// A product kernel below the smallest normal double has lost relative precision
// (a subnormal keeps fewer bits, down to one; 0 keeps none): its logarithm is
// taken from the log1p sum instead. A point whose scale (its largest kernel) is
// such a value, or whose kernels include a 0, is scaled in logs; smaller kernels
// beside a normal scale are exact enough as they are, to within d units of the
// scale's last place.
inline bool normal_product(double v) { return v >= kSmallestNormal; }

// The per-coordinate quantity t = ((x - y) * (x - y)) * r with r = 1 / beta:
// difference, square, then scale. A square that is exactly 0 (equal coordinates,
// or a difference whose square underflows) gives t = 0 whatever r is, so an r
// that overflowed to +Inf (a tiny beta) cannot turn 0 * Inf into NaN.
inline double scaled_sq_diff(double x, double y, double r) {
  const double diff = x - y;
  const double square = diff * diff;
  return (square == 0.0) ? 0.0 : square * r;
}

// log k(X row i, Y row j) over the first X.n_cols coordinates. Stays finite and
// accurate when the kernel itself underflows: with alpha == 1 a product below the
// normal range falls back to a sum of log1p terms.
double log_kernel(const arma::mat& X, arma::uword i, const arma::mat& Y, arma::uword j,
                  double alpha, double beta);

// k(X row i, Y row j); an underflow is returned as 0.
double kernel_value(const arma::mat& X, arma::uword i, const arma::mat& Y, arma::uword j,
                    double alpha, double beta);

// The n x n correlation matrix of X's rows with 1 + nugget on the diagonal,
// exactly symmetric. `R` is overwritten (resized to n x n), so callers can reuse it.
void correlation_matrix(const arma::mat& X, double alpha, double beta, double nugget,
                        arma::mat& R);

// out[i] = k(X row i, Y row j) for alpha == 1 and every row i of X, with r =
// 1 / beta: the product-of-reciprocals loop behind every cross kernel. `out` holds
// X.n_rows values; Y must have a row j and at least X.n_cols columns (unchecked).
void product_kernel_column(const arma::mat& X, const arma::mat& Y, arma::uword j,
                           double r, double* out);

// The same for the first `rows` rows of X only (rows <= X.n_rows, unchecked): out
// holds `rows` values, each equal to kernel_value(X, i, Y, j, 1, beta).
void product_kernel_column(const arma::mat& X, arma::uword rows, const arma::mat& Y,
                           arma::uword j, double r, double* out);

// Cross kernel between the design rows X (n x d) and the qmc rows Y (m x d), each
// column divided by its maximum: k(X row i, Y row j) = exp(s(j)) * K(i, j).
// K and s are outputs, resized to n x m and 1 x m; their old contents are ignored.
void scaled_rhs_fast(const arma::mat& X, const arma::mat& Y, double alpha, double beta,
                     arma::mat& K, arma::rowvec& s);

// The columns first, ..., first + count - 1 of scaled_rhs_fast's K and s, written
// to K (n x count, contiguous columns) and s (count values). Y must hold those rows.
void scaled_rhs_panel(const arma::mat& X, const arma::mat& Y, double alpha, double beta,
                      arma::uword first, arma::uword count, double* K, double* s);

// Finishes one column of the alpha == 1 cross kernel: `products` holds the
// X.n_rows products k(X row i, Y row j) (as product_kernel_column gives them);
// the scaled column is written to `out` (which may be `products`) and its log
// scale returned. r = 1 / beta.
double scale_product_column(const arma::mat& X, const arma::mat& Y, arma::uword j,
                            double r, const double* products, double* out);

}  // namespace vorka

#endif
