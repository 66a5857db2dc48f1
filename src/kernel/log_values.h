// The per-point log value log(max(q, DBL_MIN)) + 2 s shared by the Q score, the
// incremental engine and the standard optimisation, and the NaN-skipping minimum
// that turns the log values into log Q.
#ifndef VORKA_KERNEL_LOG_VALUES_H
#define VORKA_KERNEL_LOG_VALUES_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vorka {

// The smallest positive normal double, the floor of a squared length.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// A squared length q in scaled units and its point's log scale s give the point's
// log value. A q below the floor counts as the floor; a NaN q stays NaN.
inline double point_log_value(double sum_sq, double log_scale) {
  const double floored = (sum_sq < kSmallestNormal) ? kSmallestNormal : sum_sq;
  return std::log(floored) + (log_scale + log_scale);
}

// |v| <= DBL_MAX: false for NaN and both infinities.
inline bool is_finite_value(double v) { return std::fabs(v) <= DBL_MAX; }

// Each of the n values is finite.
inline bool all_finite(const double* values, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_finite_value(values[k])) return false;
  }
  return true;
}

// Minimum over n values, starting at +Inf; a NaN never replaces the running minimum.
inline double min_skipping_nan(const double* values, unsigned int n) {
  double lowest = std::numeric_limits<double>::infinity();
  for (unsigned int j = 0; j < n; ++j) {
    if (lowest > values[j]) lowest = values[j];
  }
  return lowest;
}

}  // namespace vorka

#endif
