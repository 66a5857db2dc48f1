// The augmentation loop: a linear scan for the worst-explained eligible qmc
// point, a one-row evaluation, and acceptance or setting the point aside.
#include "augment.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "errors.h"
#include "log_values.h"
#include "search_state.h"

namespace vorka {

namespace {

// One flag per qmc row, packed in 32-bit words; a point leaves the set once it
// has been tried, accepted or not.
class EligibleSet {
 public:
  explicit EligibleSet(arma::uword count) : words_((count + 31) / 32, ~0u) {}
  bool contains(arma::uword i) const { return (words_[i / 32] >> (i % 32)) & 1u; }
  void remove(arma::uword i) { words_[i / 32] &= ~(1u << (i % 32)); }

 private:
  std::vector<std::uint32_t> words_;
};

constexpr arma::uword kNone = std::numeric_limits<arma::uword>::max();

// The eligible point with the smallest finite log value; ties keep the lowest
// index. kNone when no eligible point has a finite log value.
arma::uword worst_eligible(const arma::rowvec& log_values, const EligibleSet& eligible) {
  double best = std::numeric_limits<double>::infinity();
  arma::uword chosen = kNone;
  for (arma::uword i = 0; i < log_values.n_elem; ++i) {
    const double value = log_values[i];
    if (!eligible.contains(i) || !is_finite_value(value)) continue;
    if (best > value) {
      best = value;
      chosen = i;
    }
  }
  return chosen;
}

}  // namespace

AugmentResult augment_design_report(const arma::mat& design, const arma::mat& qmc,
                                    int n_add, double beta, double nugget,
                                    InterruptCheck check_interrupt,
                                    const ProgressReport& progress) {
  // An NA n_add arrives as INT_MIN; the sum is checked in 64 bits before it
  // sizes anything.
  const std::int64_t total =
      static_cast<std::int64_t>(design.n_rows) + static_cast<std::int64_t>(n_add);
  if (total < 0 || total > INT_MAX) fail("n + n_add must be between 0 and 2147483647.");

  // Every point is tried at most once, so no more than m points can be added:
  // asking for more ends with "No numerically eligible CPU candidate remains."
  // after m additions at the latest, and a state sized beyond n + m would only
  // claim memory that is never used (a mistyped n_add could claim gigabytes).
  const std::int64_t capacity =
      static_cast<std::int64_t>(design.n_rows) +
      std::min<std::int64_t>(n_add, static_cast<std::int64_t>(qmc.n_rows));
  SearchState state;
  init_search_state(state, qmc, beta, nugget, static_cast<int>(capacity), 1);
  incremental_init(state, design, check_interrupt);  // also when nothing is to be added

  const arma::uword m = qmc.n_rows;
  EligibleSet eligible(m);
  arma::mat candidate(1, qmc.n_cols);
  AugmentResult result;
  int added = 0;
  while (added < n_add) {
    check_interrupt();
    const arma::uword chosen = worst_eligible(state.log_values, eligible);
    if (chosen == kNone) fail("No numerically eligible CPU candidate remains.");
    candidate = qmc.row(chosen);
    const bool fits = evaluate_candidates(state, candidate, 0);
    eligible.remove(chosen);
    if (fits) {
      accept_candidate(state, 0);
      result.added.push_back(chosen);
      ++added;
      if (progress) progress(added);
    }
  }

  result.design = state.design.rows(0, state.size - 1);
  result.log_values = state.log_values;
  result.log_q = min_skipping_nan(state.log_values.memptr(), state.log_values.n_elem);
  release_search_state(state);
  return result;
}

arma::mat augment_design(const arma::mat& design, const arma::mat& qmc, int n_add,
                         double beta, double nugget, InterruptCheck check_interrupt) {
  return augment_design_report(design, qmc, n_add, beta, nugget, check_interrupt, {})
      .design;
}

}  // namespace vorka
