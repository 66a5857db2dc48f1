// The closed form behind kernel_product_integral: see kernel/kernel_integral.h.
//
// With p = u - a, q = u - b, delta = b - a and s^2 = beta, partial fractions give
//   1 / ((p^2 + s^2)(q^2 + s^2)) = (A p + B) / (p^2 + s^2) + (B - A q) / (q^2 + s^2),
// A = 2 / (delta (delta^2 + 4 s^2)), B = 1 / (delta^2 + 4 s^2), whose primitive is
//   [log((p^2 + s^2) / (q^2 + s^2)) / delta + (atan(p / s) + atan(q / s)) / s] * B.
// The logarithm is taken as log1p(delta (p + q) / (q^2 + s^2)), so that the
// division by delta cancels exactly; at delta = 0 its limit (p + q) / (q^2 + s^2)
// is used. The integrand is beta^2 times the fraction.
#include "kernel/kernel_integral.h"

#include <cmath>

namespace vorka {

namespace {

// log(1 + delta x) / delta, and its limit x at delta = 0.
double log1p_over(double delta, double x) {
  return delta == 0.0 ? x : std::log1p(delta * x) / delta;
}

}  // namespace

double kernel_product_integral(double a, double b, double beta) {
  const double s = std::sqrt(beta);
  const double delta = b - a;
  // The primitive's two parts at u = 1 minus at u = 0.
  const double p1 = 1.0 - a, q1 = 1.0 - b, p0 = -a, q0 = -b;
  const double logs = log1p_over(delta, (p1 + q1) / (q1 * q1 + beta)) -
                      log1p_over(delta, (p0 + q0) / (q0 * q0 + beta));
  const double angles =
      (std::atan(p1 / s) - std::atan(p0 / s)) + (std::atan(q1 / s) - std::atan(q0 / s));
  return beta * beta * (logs + angles / s) / (delta * delta + 4.0 * beta);
}

}  // namespace vorka
