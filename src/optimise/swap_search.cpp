// The swap search and the values derived from its arguments: see optimise/swap_search.h.
#include "optimise/swap_search.h"

#include <climits>
#include <cmath>
#include <limits>
#include <utility>

#include "base/errors.h"
#include "construct/column_swap.h"

namespace vorka {

namespace {

// Any base or column above the 32-bit int range is beyond every design.
constexpr std::int64_t kBeyondIntRange = std::int64_t(INT_MAX) + 1;

// n! * swap_block for swap_block > 0, computed exactly in 64 bits. The factorial
// is an integer product rather than a truncated gamma function: glibc's
// tgamma(13) lies just below 12!, and truncating it would give 12! - 1.
std::int64_t window_base(int n_points, int swap_block) {
  if (swap_block <= 0) return 0;  // a zero factor gives 0 whatever n! is
  if (n_points < 0 || n_points > 12) return kBeyondIntRange;  // 13! > INT_MAX
  std::int64_t factorial = 1;
  for (int p = 2; p <= n_points; ++p) factorial *= p;
  const std::int64_t base = factorial * swap_block;  // < 2^29 * 2^31: no overflow
  return base > INT_MAX ? kBeyondIntRange : base;
}

}  // namespace

double optimisation_score(const double* log_values, arma::uword m) {
  double lowest = std::numeric_limits<double>::infinity();
  for (arma::uword j = 0; j < m; ++j) {
    if (std::isnan(log_values[j]))
      fail("CPU optimization criterion is NaN for some qmc point.");
    if (lowest > log_values[j]) lowest = log_values[j];
  }
  return lowest;
}

double optimisation_beta(int n_points) {
  const double t = static_cast<double>(n_points) + static_cast<double>(n_points);
  return 1.0 / (t * t);
}

SwapWindow swap_window(int n_shifts, int n_points, int swap_width, int swap_block) {
  SwapWindow window;
  window.width = (swap_width < 0) ? n_shifts : swap_width;
  window.base = window_base(n_points, swap_block);
  return window;
}

arma::uword window_column(const SwapWindow& window, std::int64_t k) {
  const std::int64_t column = window.base + k;
  if (column > INT_MAX) return std::numeric_limits<arma::uword>::max();
  return arma::uword(column);
}

std::int64_t swap_search(arma::mat& current, ScoredDesign& best, int n_points,
                         const SwapWindow& window, const DesignScorer& score,
                         InterruptCheck check_interrupt) {
  std::int64_t accepted = 0;
  if (window.width < 2 || n_points < 2) return accepted;
  arma::mat candidate;
  for (int i = 0; i + 1 < n_points; ++i) {
    for (int j = i + 1; j < n_points; ++j) {
      for (std::int64_t k = 1; k < window.width; ++k) {
        check_interrupt();
        const ColumnSwap swap{window_column(window, k), arma::uword(i), arma::uword(j)};
        candidate = current;
        apply_swap(candidate, swap);  // a row or column outside the design raises here
        ScoredDesign scored = score(candidate);
        if (scored.score > best.score) {
          current.swap(candidate);  // candidate's memory is reused next time
          best = std::move(scored);
          ++accepted;
        }
      }
    }
  }
  return accepted;
}

}  // namespace vorka
