// Moving a qmc point's solved column between two scales held as logarithms, in
// evaluation, acceptance and the deferred columns' catching up alike. A point that no
// design row or candidate reaches (every kernel -Inf in logs) keeps a zero column and log
// scale -Inf: nothing about it changes, instead of exp(-Inf - -Inf) turning it into NaN.
#ifndef VORKA_KERNEL_SCALE_CHANGE_H
#define VORKA_KERNEL_SCALE_CHANGE_H

#include <cmath>
#include <cstddef>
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

// A point's step to a new scale taken in logs, where its old scale is below the
// normal range or a kernel with a new row underflowed to zero: the new log scale is
// the largest of the old one and the log kernels.
struct LogScaleStep {
  double log_scale;     // the new log scale G
  double scale;         // exp(G)
  double log_of_scale;  // log(exp(G)), which can differ from G in the last bit
  double ratio;         // old scale / new scale (scale_ratio)
};

// Takes the step for `count` log kernels, each of which is replaced (updated in
// place) by its kernel divided by the new scale (divide_by_scale).
inline LogScaleStep rescale_in_logs(double old_log_scale, double* log_kernels,
                                    std::size_t count) {
  double G = old_log_scale;
  for (std::size_t l = 0; l < count; ++l) {
    if (log_kernels[l] > G) G = log_kernels[l];
  }
  LogScaleStep step;
  step.log_scale = G;
  step.ratio = scale_ratio(old_log_scale, G);
  step.scale = std::exp(G);
  step.log_of_scale = std::log(step.scale);
  for (std::size_t l = 0; l < count; ++l)
    log_kernels[l] = divide_by_scale(log_kernels[l], G);
  return step;
}

}  // namespace vorka

#endif
