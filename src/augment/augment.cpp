// The augmentation loop: the greedy choice of the worst-explained eligible qmc
// point, found lazily, and the growth of the factor by it or setting it aside.
#include "augment/augment.h"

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

#include "augment/deferred_columns.h"
#include "base/block_copy.h"
#include "base/errors.h"
#include "engine/factor_growth.h"
#include "engine/search_state.h"
#include "engine/start.h"
#include "kernel/log_values.h"

namespace vorka {

namespace {

// A point's log value never falls as the design grows, so a value computed some
// rows ago, less what rounding could take off since, bounds the point's value
// now from below. The allowance is generous: it covers the rounding of every
// rescaling, kernel product and logarithm over all the rows the state can hold.
double rounding_allowance(double log_value, double log_scale, const SearchState& state) {
  const double steps =
      static_cast<double>(state.capacity) + static_cast<double>(state.qmc->n_cols) + 8.0;
  return 64.0 * DBL_EPSILON * steps *
         (1.0 + std::fabs(log_value) + 2.0 * std::fabs(log_scale));
}

// Whether `point` (1 x d) equals one of the first `rows` rows of `design` in
// every coordinate. Without a nugget such a copy makes the correlation matrix
// singular, yet rounding in the grown factor can leave its pivot a hair above
// zero, which the factorisation would take; it is set aside by its coordinates.
bool copies_a_row(const arma::mat& design, arma::uword rows, const arma::mat& point) {
  for (arma::uword i = 0; i < rows; ++i) {
    arma::uword c = 0;
    while (c < point.n_cols && design.at(i, c) == point.at(0, c)) ++c;
    if (c == point.n_cols) return true;
  }
  return false;
}

// (value, index): ordered by value, ties by the lower index, as a scan in index
// order that keeps the first smallest value would choose.
using Ranked = std::pair<double, arma::uword>;
constexpr arma::uword kLanes = DeferredColumns::kLanes;
// No point: the index of an empty choice.
constexpr arma::uword kNone = std::numeric_limits<arma::uword>::max();

// The eligible points, filed by their groups of DeferredColumns (which catch up
// as one): a group is in `stale`, a heap of lower bounds of its points' values,
// or in `fresh`, a heap of exact values of groups level with the design, each
// time under its smallest (value, index) pair. A group with a point whose last
// value was not finite (NaN or infinite) is also `unscored`: it is looked at
// again before every choice, as a full rescan would.
class WorstPointSearch {
 public:
  WorstPointSearch(const SearchState& state, DeferredColumns& columns)
      : state_(state),
        columns_(columns),
        eligible_(state.qmc->n_rows, 1),
        in_fresh_(columns.groups(), 0),
        fresh_key_(columns.groups(), Ranked(0.0, kNone)),
        in_unscored_(columns.groups(), 0) {
    // The first bounds are heaped in one pass rather than pushed one by one.
    std::vector<Ranked> bounds;
    bounds.reserve(columns.groups());
    for (arma::uword g = 0; g < columns.groups(); ++g) {
      const Ranked lowest = lowest_bound(g);
      if (lowest.second != kNone) bounds.push_back(lowest);
    }
    stale_ = LowestFirst(std::greater<Ranked>(), std::move(bounds));
  }

  // The eligible point with the smallest finite log value now, or kNone when
  // there is none; it leaves the eligible points. Only groups whose bound could
  // beat the best exact value found so far are brought up to date.
  arma::uword take_worst() {
    for (arma::uword g : std::exchange(unscored_, {})) {
      in_unscored_[g] = 0;
      refresh(g);
    }
    drop_outdated_fresh();
    while (!stale_.empty() && (fresh_.empty() || !(fresh_.top() < stale_.top()))) {
      const arma::uword g = stale_.top().second / kLanes;
      stale_.pop();
      // A group filed twice (once more through the unscored ones) counts once.
      if (!in_fresh_[g]) refresh(g);
      drop_outdated_fresh();
    }
    if (fresh_.empty()) return kNone;
    const arma::uword chosen = fresh_.top().second;
    fresh_.pop();
    eligible_[chosen] = 0;
    const arma::uword g = chosen / kLanes;
    in_fresh_[g] = 0;
    refresh(g);  // the group's other points, still exact
    return chosen;
  }

  // The design grew: exact values become bounds.
  void design_grew() {
    for (drop_outdated_fresh(); !fresh_.empty(); drop_outdated_fresh()) {
      const arma::uword g = fresh_.top().second / kLanes;
      fresh_.pop();
      in_fresh_[g] = 0;
      const Ranked lowest = lowest_bound(g);
      if (lowest.second != kNone) stale_.push(lowest);
    }
  }

 private:
  // Brings group g up to date and files it under its smallest exact value; an
  // entry it had in `fresh` before is outdated from then on.
  void refresh(arma::uword g) {
    columns_.catch_up_group(state_, g);
    Ranked lowest(0.0, kNone);
    scan(g, [&](double value, arma::uword j) {
      const Ranked entry(value, j);
      if (lowest.second == kNone || entry < lowest) lowest = entry;
    });
    const bool filed = in_fresh_[g];
    in_fresh_[g] = lowest.second != kNone;
    if (in_fresh_[g] && (!filed || fresh_key_[g] != lowest)) {
      fresh_key_[g] = lowest;
      fresh_.push(lowest);
    }
  }

  // Pops entries of `fresh` that no longer stand for their group.
  void drop_outdated_fresh() {
    while (!fresh_.empty()) {
      const Ranked& top = fresh_.top();
      const arma::uword g = top.second / kLanes;
      if (in_fresh_[g] && fresh_key_[g] == top) return;
      fresh_.pop();
    }
  }

  // The smallest lower bound of group g's points, kNone as index when it has no
  // eligible point with a finite value.
  Ranked lowest_bound(arma::uword g) {
    Ranked lowest(0.0, kNone);
    scan(g, [&](double value, arma::uword j) {
      const Ranked entry(value - rounding_allowance(value, columns_.log_scale(j), state_),
                         j);
      if (lowest.second == kNone || entry < lowest) lowest = entry;
    });
    return lowest;
  }

  // Calls visit(value, j) for every eligible point j of group g with a finite
  // last value, and marks the group unscored when it has an eligible point
  // without one.
  template <typename Visit>
  void scan(arma::uword g, Visit visit) {
    const arma::uword first = g * kLanes;
    const arma::uword last = std::min<arma::uword>(first + kLanes, eligible_.size());
    for (arma::uword j = first; j < last; ++j) {
      if (!eligible_[j]) continue;
      const double value = columns_.log_value(j);
      if (is_finite_value(value)) {
        visit(value, j);
      } else if (!in_unscored_[g]) {
        in_unscored_[g] = 1;
        unscored_.push_back(g);
      }
    }
  }

  using LowestFirst =
      std::priority_queue<Ranked, std::vector<Ranked>, std::greater<Ranked>>;
  const SearchState& state_;
  DeferredColumns& columns_;
  std::vector<char> eligible_;     // per point
  std::vector<char> in_fresh_;     // per group
  std::vector<Ranked> fresh_key_;  // per group: its entry in fresh_, if in_fresh_
  std::vector<char> in_unscored_;  // per group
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
    if (chosen == kNone) {
      fail("No numerically eligible CPU candidate remains.");
    }
    candidate = qmc.row(chosen);
    if (nugget == 0.0 && copies_a_row(state.design, state.size, candidate)) continue;
    if (evaluate_factor_growth(state, candidate, 0)) {
      grow_factor(state, 0);
      search.design_grew();
      result.added.push_back(chosen);
      ++added;
      if (progress) progress(added);
    }
  }

  result.design = first_rows(state.design, state.size);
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
