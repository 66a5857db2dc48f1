// The augmentation loop: the greedy choice of the worst-explained eligible qmc
// point, found lazily, and the growth of the factor by it or setting it aside.
#include "augment.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "criterion.h"
#include "deferred_columns.h"
#include "errors.h"
#include "log_values.h"
#include "search_state.h"

namespace vorka {

namespace {

// A point's log value never falls as the design grows, so a value computed some
// rows ago, less what rounding could take off since, bounds the point's value
// now from below. The allowance is generous: it covers the rounding of every
// rescaling, kernel product and logarithm over all the rows the state can hold.
double rounding_allowance(double log_value, double log_scale, const SearchState& state) {
  const double steps = static_cast<double>(state.capacity) +
                       static_cast<double>(state.qmc->n_cols) + 8.0;
  return 64.0 * DBL_EPSILON * steps *
         (1.0 + std::fabs(log_value) + 2.0 * std::fabs(log_scale));
}

// (value, index): ordered by value, ties by the lower index, as a scan in index
// order that keeps the first smallest value would choose.
using Ranked = std::pair<double, arma::uword>;

// The eligible points, each in one of three places: `stale`, a heap of lower
// bounds of their values; `fresh`, exact values for the design as it is now;
// `unscored`, points whose last value was not finite (NaN or infinite), which
// are looked at again after every growth, as a full rescan would.
class WorstPointSearch {
 public:
  WorstPointSearch(const SearchState& state, DeferredColumns& columns)
      : state_(state), columns_(columns) {
    // The first bounds are heaped in one pass rather than pushed one by one.
    std::vector<Ranked> bounds;
    bounds.reserve(state.qmc->n_rows);
    for (arma::uword j = 0; j < state.qmc->n_rows; ++j) {
      const double value = columns_.log_value(j);
      if (is_finite_value(value)) {
        bounds.emplace_back(lower_bound(value, j), j);
      } else {
        unscored_.push_back(j);
      }
    }
    stale_ = LowestFirst(std::greater<Ranked>(), std::move(bounds));
  }

  // The eligible point with the smallest finite log value now, or m when there
  // is none; it leaves the eligible points. Only points whose bound could beat
  // the best exact value found so far are brought up to date.
  arma::uword take_worst() {
    for (arma::uword j : std::exchange(unscored_, {})) refresh(j);
    while (!stale_.empty() && (fresh_.empty() || !(fresh_.top() < stale_.top()))) {
      const arma::uword j = stale_.top().second;
      stale_.pop();
      refresh(j);
    }
    if (fresh_.empty()) return state_.qmc->n_rows;
    const arma::uword chosen = fresh_.top().second;
    fresh_.pop();
    return chosen;
  }

  // The design grew: exact values become bounds.
  void design_grew() {
    for (; !fresh_.empty(); fresh_.pop()) file(fresh_.top().second);
  }

 private:
  // Brings point j up to date and files it by its exact value.
  void refresh(arma::uword j) {
    columns_.catch_up_point(state_, j);
    const double value = columns_.log_value(j);
    if (is_finite_value(value)) {
      fresh_.emplace(value, j);
    } else {
      unscored_.push_back(j);
    }
  }

  // Files point j, level with the design or behind it, by its last value.
  void file(arma::uword j) {
    const double value = columns_.log_value(j);
    if (is_finite_value(value)) {
      stale_.emplace(lower_bound(value, j), j);
    } else {
      unscored_.push_back(j);
    }
  }

  // What point j's value, computed as `value`, can be at least later on.
  double lower_bound(double value, arma::uword j) const {
    return value - rounding_allowance(value, columns_.log_scale(j), state_);
  }

  const SearchState& state_;
  DeferredColumns& columns_;
  using LowestFirst = std::priority_queue<Ranked, std::vector<Ranked>, std::greater<Ranked>>;
  LowestFirst stale_;
  LowestFirst fresh_;
  std::vector<arma::uword> unscored_;
};

// The augmentation itself; the per-point rows are brought level with the grown
// design only when `with_log_values` asks for them.
AugmentResult augment(const arma::mat& design, const arma::mat& qmc, int n_add,
                      double beta, double nugget, InterruptCheck check_interrupt,
                      const ProgressReport& progress, bool with_log_values) {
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
  // The solved columns move into `columns` once the start is loaded, so the
  // state needs room for the start's rows of them only.
  init_search_state(state, qmc, beta, nugget, static_cast<int>(capacity), 1,
                    static_cast<int>(design.n_rows));
  incremental_init(state, design, check_interrupt);  // also when nothing is to be added

  DeferredColumns columns(state);
  WorstPointSearch search(state, columns);
  arma::mat candidate(1, qmc.n_cols);
  AugmentResult result;
  int added = 0;
  while (added < n_add) {
    check_interrupt();
    const arma::uword chosen = search.take_worst();
    if (chosen == qmc.n_rows) fail("No numerically eligible CPU candidate remains.");
    candidate = qmc.row(chosen);
    if (evaluate_factor_growth(state, candidate, 0)) {
      grow_factor(state, 0);
      search.design_grew();
      result.added.push_back(chosen);
      ++added;
      if (progress) progress(added);
    }
  }

  result.design = state.design.rows(0, state.size - 1);
  if (with_log_values) {
    columns.catch_up_all(state, check_interrupt);
    columns.store(state);
    result.log_values = state.log_values;
    result.log_q = min_skipping_nan(state.log_values.memptr(), state.log_values.n_elem);
  } else {
    result.log_q = std::numeric_limits<double>::quiet_NaN();
  }
  release_search_state(state);
  return result;
}

}  // namespace

AugmentResult augment_design_report(const arma::mat& design, const arma::mat& qmc,
                                    int n_add, double beta, double nugget,
                                    InterruptCheck check_interrupt,
                                    const ProgressReport& progress) {
  return augment(design, qmc, n_add, beta, nugget, check_interrupt, progress, true);
}

arma::mat augment_design(const arma::mat& design, const arma::mat& qmc, int n_add,
                         double beta, double nugget, InterruptCheck check_interrupt) {
  return augment(design, qmc, n_add, beta, nugget, check_interrupt, {}, false).design;
}

}  // namespace vorka
