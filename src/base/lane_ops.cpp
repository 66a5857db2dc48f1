// Generic loops over columns of doubles, run in lanes: see base/lane_ops.h.
#include "base/lane_ops.h"

#include "base/lanes.h"

namespace vorka {

namespace {

// out[i] = values[i] / by (Divide) or values[i] * by. A division stays a
// division, not a product with the reciprocal.
template <typename V, bool Divide>
__attribute__((always_inline)) inline void scale_column_lanes(const double* values,
                                                              arma::uword n, double by,
                                                              double* out) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  arma::uword i = 0;
  if (L > 1) {
    for (; i + L <= n; i += L) {
      V v;
      load_lanes(values + i, v);
      store_lanes<V>(out + i, Divide ? v / by : v * by);
    }
  }
  for (; i < n; ++i) out[i] = Divide ? values[i] / by : values[i] * by;
}

template <typename V>
__attribute__((always_inline)) inline void divide_column_lanes(const double* values,
                                                               arma::uword n, double by,
                                                               double* out) {
  scale_column_lanes<V, true>(values, n, by, out);
}

template <typename V>
__attribute__((always_inline)) inline void multiply_column_lanes(const double* values,
                                                                 arma::uword n, double by,
                                                                 double* out) {
  scale_column_lanes<V, false>(values, n, by, out);
}

// The largest of the values i, ..., n - 1 and `largest` and whether one of them
// is 0, in the comparisons of a scalar loop (a NaN never becomes the largest).
inline double largest_from(const double* Kj, arma::uword i, arma::uword n, double largest,
                           bool* has_zero) {
  for (; i < n; ++i) {
    if (Kj[i] > largest) largest = Kj[i];
    if (Kj[i] == 0.0) *has_zero = true;
  }
  return largest;
}

#ifdef VORKA_LANE_LOOPS
// The same over all n values (starting from 0), lane by lane: the maximum does
// not depend on the order in which the values are compared.
template <typename V>
__attribute__((always_inline)) inline double largest_lanes(const double* Kj,
                                                           arma::uword n,
                                                           bool* has_zero) {
  constexpr arma::uword L = sizeof(V) / sizeof(double);
  double largest = 0.0;
  *has_zero = false;
  arma::uword i = 0;
  if (n >= L) {
    V best;
    for (arma::uword l = 0; l < L; ++l) best[l] = 0.0;
    auto zeros = best != best;  // all false
    for (; i + L <= n; i += L) {
      V v;
      load_lanes(Kj + i, v);
      best = (v > best) ? v : best;
      zeros |= (v == 0.0);
    }
    for (arma::uword l = 0; l < L; ++l) {
      if (best[l] > largest) largest = best[l];
      if (zeros[l]) *has_zero = true;
    }
  }
  return largest_from(Kj, i, n, largest, has_zero);
}
#endif

// The largest value and the division over `count` columns of `rows` values each, column c
// at K + c * rows. A column holding a 0 gets largest -1, which no largest value from 0
// can be.
template <typename V>
__attribute__((always_inline)) inline void largest_columns_lanes(const double* K,
                                                                 arma::uword rows,
                                                                 arma::uword count,
                                                                 double* largest) {
  for (arma::uword c = 0; c < count; ++c) {
    bool has_zero = false;
#ifdef VORKA_LANE_LOOPS
    const double value = largest_lanes<V>(K + c * rows, rows, &has_zero);
#else
    const double value = largest_from(K + c * rows, 0, rows, 0.0, &has_zero);
#endif
    largest[c] = has_zero ? -1.0 : value;
  }
}

template <typename V>
__attribute__((always_inline)) inline void divide_columns_lanes(const double* K,
                                                                arma::uword rows,
                                                                arma::uword count,
                                                                const double* divisors,
                                                                double* out) {
  for (arma::uword c = 0; c < count; ++c) {
    divide_column_lanes<V>(K + c * rows, rows, divisors[c], out + c * rows);
  }
}

}  // namespace

VORKA_WITH_LANES(double, largest_value,
                 (const double* values, arma::uword n, bool* has_zero),
                 (values, n, has_zero), largest_lanes,
                 (*has_zero = false, largest_from(values, 0, n, 0.0, has_zero)))
VORKA_WITH_LANES(void, divide_values,
                 (const double* values, arma::uword n, double divisor, double* out),
                 (values, n, divisor, out), divide_column_lanes,
                 divide_column_lanes<double>(values, n, divisor, out))
VORKA_WITH_LANES(void, multiply_values,
                 (const double* values, arma::uword n, double factor, double* out),
                 (values, n, factor, out), multiply_column_lanes,
                 multiply_column_lanes<double>(values, n, factor, out))
VORKA_WITH_LANES(void, largest_per_column,
                 (const double* K, arma::uword rows, arma::uword count, double* largest),
                 (K, rows, count, largest), largest_columns_lanes,
                 largest_columns_lanes<double>(K, rows, count, largest))
VORKA_WITH_LANES(void, divide_per_column,
                 (const double* K, arma::uword rows, arma::uword count,
                  const double* divisors, double* out),
                 (K, rows, count, divisors, out), divide_columns_lanes,
                 divide_columns_lanes<double>(K, rows, count, divisors, out))

}  // namespace vorka
