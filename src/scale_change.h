// Moving a qmc point's solved column between two scales held as logarithms, in
// evaluation and acceptance alike. A point that no design row or candidate
// reaches (every kernel -Inf in logs) keeps a zero column and log scale -Inf:
// nothing about it changes, instead of exp(-Inf - -Inf) turning it into NaN.
#ifndef VORKA_SCALE_CHANGE_H
#define VORKA_SCALE_CHANGE_H

#include <cmath>
#include <limits>

namespace vorka {

// Old scale / new scale; 1 when the scales are equal, including both -Inf.
inline double scale_ratio(double old_log_scale, double new_log_scale) {
  if (old_log_scale == new_log_scale) return 1.0;
  return std::exp(old_log_scale - new_log_scale);
}

// A kernel given as a logarithm, divided by the scale exp(log_scale); a kernel of
// exactly 0 (-Inf) stays 0 whatever the scale.
inline double divide_by_scale(double log_kernel, double log_scale) {
  if (log_kernel == -std::numeric_limits<double>::infinity()) return 0.0;
  return std::exp(log_kernel - log_scale);
}

}  // namespace vorka

#endif
