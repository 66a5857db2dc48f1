// Loops over columns of doubles that run several values at a time (lanes.h):
// divisions, products and the largest value of a column. Each value gets exactly
// the IEEE operation of the scalar loop, so results are the same bit for bit at
// every lane width.
#ifndef VORKA_BASE_LANE_OPS_H
#define VORKA_BASE_LANE_OPS_H

#include "base/vorka_arma.h"

namespace vorka {

// out[i] = values[i] / divisor for n values, plain IEEE divisions run several at a
// time where the processor allows it. `out` may be `values`.
void divide_values(const double* values, arma::uword n, double divisor, double* out);

// out[i] = values[i] * factor for n values, the same way. `out` may be `values`.
void multiply_values(const double* values, arma::uword n, double factor, double* out);

// For `count` columns of `rows` values (column c at K + c * rows): largest[c] is
// the column's largest value, starting from 0 (a NaN never is), or -1 when the
// column holds a 0.
void largest_per_column(const double* K, arma::uword rows, arma::uword count,
                        double* largest);

// Column c of out (count columns of `rows` values) = column c of K / divisors[c],
// by divide_values. `out` may be `K`.
void divide_per_column(const double* K, arma::uword rows, arma::uword count,
                       const double* divisors, double* out);

// The largest of n values, starting from 0 (a NaN never is); `has_zero` is set
// to whether one of them is exactly 0.
double largest_value(const double* values, arma::uword n, bool* has_zero);

}  // namespace vorka

#endif
