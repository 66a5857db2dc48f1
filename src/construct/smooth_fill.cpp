// The smoothed fill distance: see construct/smooth_fill.h.
#include "construct/smooth_fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/errors.h"

namespace vorka {

namespace {

// The number of squarings that raise a squared distance to power / 2.
int squarings_of(int power) {
  if (!valid_fill_power(power)) fail("The fill power must be 2^k with k at least 1.");
  int squarings = 0;
  while ((2 << squarings) < power) ++squarings;
  return squarings;
}

}  // namespace

bool valid_fill_power(int power) { return power >= 2 && (power & (power - 1)) == 0; }

double smooth_fill(const double* squared, arma::uword m, int power) {
  const int squarings = squarings_of(power);
  const double largest = *std::max_element(squared, squared + m);
  if (!(largest > 0.0)) return 0.0;
  // The reciprocal of a subnormal largest value overflows: divide then.
  const double inverse = 1.0 / largest;
  const bool divide = !std::isfinite(inverse);
  double sum = 0.0;
  for (arma::uword u = 0; u < m; ++u) {
    double x = divide ? squared[u] / largest : squared[u] * inverse;
    for (int k = 0; k < squarings; ++k) x *= x;
    sum += x;
  }
  return std::sqrt(largest) * std::pow(sum / static_cast<double>(m), 1.0 / power);
}

void tried_smooth_fills(const arma::mat& fill_points, const arma::mat& tries,
                        const arma::vec& others, int power, arma::vec& out) {
  const arma::uword m = fill_points.n_rows;
  if (others.n_elem != m || tries.n_cols != fill_points.n_cols) {
    fail("BUG: tried fills with mismatched point sets.");
  }
  out.set_size(tries.n_rows);
  std::vector<double> squared(m);
  for (arma::uword t = 0; t < tries.n_rows; ++t) {
    // Column by column, so that the fill points are read in memory order.
    std::fill(squared.begin(), squared.end(), 0.0);
    for (arma::uword c = 0; c < fill_points.n_cols; ++c) {
      const double* column = fill_points.colptr(c);
      const double at = tries.at(t, c);
      for (arma::uword u = 0; u < m; ++u) {
        const double diff = column[u] - at;
        squared[u] += diff * diff;
      }
    }
    for (arma::uword u = 0; u < m; ++u) squared[u] = std::min(others[u], squared[u]);
    out[t] = smooth_fill(squared.data(), m, power);
  }
}

}  // namespace vorka
