// The move loop: candidate choice, fast scoring, confirmation by the updated factor.
// A row is offered the allowed points nearest to it (small moves that polish),
// and those nearest to the qmc points worst explained and farthest from the
// design (jumps into the gaps), so that the search attacks both the tail of the
// log values and the fill distance.
#include "construct/move_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "base/parallel_batch.h"
#include "base/smallest.h"
#include "construct/column_swap.h"
#include "construct/move_model.h"
#include "construct/pair_distance.h"
#include "kernel/q_score.h"

namespace vorka {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Targets per kind (worst explained, farthest from the design) and the allowed
// points offered per target.
constexpr arma::uword kTargets = 6;
constexpr arma::uword kPerTarget = 2;
// Smallest predicted gain in the objective worth a confirmation.
constexpr double kMinGain = 1e-6;
// Most threads a search runs on, whatever is asked.
constexpr arma::uword kMostThreads = 256;
// Tried points scored in one pass over H K, in a model that stays in cache.
constexpr arma::uword kMoveGroup = 4;

// One thread's working memory for scoring tried points.
struct ScoringLane {
  MoveWorkspace ws;
  MoveWorkspace group_ws;   // a group's scores (construct/move_model.h)
  arma::mat group_values;
  arma::rowvec full_values;
  std::vector<double> sorted;  // a tried point's log values, ranked for its tail
};

// The indices of the `count` allowed points nearest to row r of `points`.
void nearest_allowed(const arma::mat& allowed, const arma::mat& points, arma::uword r,
                     arma::uword count, std::vector<double>& distances,
                     std::vector<std::pair<double, arma::uword>>& ranked,
                     std::vector<arma::uword>& out) {
  distances.resize(allowed.n_rows);
  for (arma::uword p = 0; p < allowed.n_rows; ++p)
    distances[p] = squared_distance(points, r, allowed, p);
  smallest_indices(distances.data(), distances.size(), count, ranked, out);
}

class MoveObjective {
 public:
  MoveObjective(const MoveSettings& settings, arma::uword m)
      : tail_(static_cast<arma::uword>(std::max(1, settings.tail_points))),
        integrated_(settings.integrated),
        fill_weight_(settings.fill_weight),
        distance_weight_(settings.distance_weight),
        m_(m) {}

  // The objective from its three parts; a zero weight drops its part.
  double combine(double first, double log_fill, double smallest_squared) const {
    double value = first;
    if (fill_weight_ != 0.0) value -= fill_weight_ * log_fill;
    if (distance_weight_ != 0.0)
      value += distance_weight_ * 0.5 * std::log(smallest_squared);
    return value;
  }

  double exact(const MoveModel& model) {
    return combine(first_part(model.log_values().memptr(), scratch_),
                   fill_weight_ != 0.0 ? model.log_soft_fill() : 0.0,
                   model.smallest_squared());
  }

  // The mean of the tail's smallest of the m log values (a NaN the smallest of all),
  // summed in increasing order: the same values in any order give the same mean.
  // `scratch` is the caller's, one per thread.
  double tail_of(const double* values, std::vector<double>& scratch) const {
    scratch.resize(m_);
    for (arma::uword u = 0; u < m_; ++u) scratch[u] = ranked_value(values[u]);
    return sorted_tail(scratch);
  }

  // The objective's first part from all m log values: the tail, or -log of the
  // integrated variance.
  double first_part(const double* values, std::vector<double>& scratch) const {
    return integrated_ ? integrated_of(values) : tail_of(values, scratch);
  }

  // -log of the mean of 1 - exp(v) over the m log values v: of the kriging
  // variance integrated over the qmc points (NaN if a value is). Summed in the
  // points' order, so the same design gives the same value on any thread. A mean
  // that rounding leaves at 0 or below counts as the smallest positive one.
  double integrated_of(const double* values) const {
    double sum = 0.0;
    for (arma::uword u = 0; u < m_; ++u) sum -= std::expm1(values[u]);
    const double mean = sum / static_cast<double>(m_);
    if (std::isnan(mean)) return mean;
    return -std::log(std::max(mean, std::numeric_limits<double>::min()));
  }

  // The limits on a move's squared lengths (MoveModel::move_log_values) under
  // which a qmc point's log value may reach the tail: those whose log value now is
  // at most the kLimitDepth-th smallest, `threshold_`, with a margin. A move
  // changes most log values little, so few points pass, and the tail (most often)
  // is found among them, without the log and the selection of every point.
  void set_limits(const MoveModel& model) {
    if (integrated_) return;  // every point counts: no limits
    const arma::vec& values = model.log_values();
    scratch_.resize(m_);
    for (arma::uword u = 0; u < m_; ++u) scratch_[u] = ranked_value(values[u]);
    const std::size_t depth =
        select_smallest(scratch_, kLimitDepth * tail_, std::less<double>());
    threshold_ =
        depth == 0 ? -std::numeric_limits<double>::infinity() : scratch_[depth - 1];
    const arma::rowvec& log_scale = model.factor().log_scale();
    limits_.resize(m_);
    for (arma::uword u = 0; u < m_; ++u)
      limits_[u] = std::exp(threshold_ + kLimitMargin - 2.0 * log_scale[u]);
  }
  const double* limits() const { return integrated_ ? nullptr : limits_.data(); }

  // The first part from values scored under the limits (+Inf where a point did
  // not pass): the tail is exact when at least the tail's count of them are at
  // most the threshold, since every point that did not pass lies above it. False
  // otherwise: the move must be scored in full. The integrated variance has no
  // limits: its values are always scored in full.
  bool first_part_under_limits(const double* values, std::vector<double>& scratch,
                               double& part) const {
    if (integrated_) {
      part = integrated_of(values);
      return true;
    }
    scratch.clear();
    arma::uword at_most_threshold = 0;
    for (arma::uword u = 0; u < m_; ++u) {
      if (values[u] == std::numeric_limits<double>::infinity()) continue;
      const double v = ranked_value(values[u]);
      scratch.push_back(v);
      if (v <= threshold_) ++at_most_threshold;
    }
    if (at_most_threshold < std::min<arma::uword>(tail_, m_)) return false;
    part = sorted_tail(scratch);
    return true;
  }

  bool uses_fill() const { return fill_weight_ != 0.0; }
  bool uses_distance() const { return distance_weight_ != 0.0; }

 private:
  // Points whose log value now is at most this many times the tail's count deep
  // set the threshold; the margin (in log units) covers the rounding of the
  // limits' exp and the moves' logs.
  static constexpr arma::uword kLimitDepth = 4;
  static constexpr double kLimitMargin = 1e-6;

  // The tail of the values in `scratch`, which it reorders.
  double sorted_tail(std::vector<double>& scratch) const {
    const std::size_t count = sort_smallest(scratch, tail_, std::less<double>());
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    double sum = scratch[0];
    for (std::size_t k = 1; k < count; ++k) sum += scratch[k];
    return count == 1 ? sum : sum / static_cast<double>(count);
  }

  arma::uword tail_;
  bool integrated_;
  double fill_weight_;
  double distance_weight_;
  arma::uword m_;
  std::vector<double> scratch_;  // for exact() and set_limits()
  double threshold_ = 0.0;
  std::vector<double> limits_;
};

}  // namespace

MoveOutcome move_search(const arma::mat& design, const arma::mat& allowed,
                        const arma::mat& qmc, const arma::uvec& free_rows, double beta,
                        double nugget, const MoveSettings& settings,
                        InterruptCheck check_interrupt) {
  // A design of one row has no pair of rows to keep apart.
  if (design.n_rows < 2) fail("The move search needs a design of at least two rows.");
  const FreeRows rows(free_rows, design.n_rows, 1);
  validate_score_inputs(qmc, design, 1.0, beta, nugget);
  if (allowed.n_rows == 0 || allowed.n_cols != design.n_cols || !allowed.is_finite()) {
    fail(
        "`allowed` must be a matrix of finite points with one column per design column.");
  }
  // The refactorisations' product and the scoring run on every thread asked for.
  const int threads = static_cast<int>(std::min<arma::uword>(
      static_cast<arma::uword>(std::max(1, settings.threads)), kMostThreads));
  MoveModel model(design, qmc, beta, nugget);
  model.set_free_rows(rows.is_free());
  if (!model.refactorise(threads)) {
    fail("The design's correlation matrix cannot be factorised.");
  }

  MoveObjective objective(settings, qmc.n_rows);
  double current = objective.exact(model);
  objective.set_limits(model);
  SwapStream stream(settings.seed);
  MoveWorkspace ws;
  // A row's tried points are scored on `threads` threads, each with its own lane
  // (below); the best is chosen afterwards in the points' order, so the search
  // does not depend on the thread count.
  const arma::uword nearby = static_cast<arma::uword>(std::max(0, settings.nearby));
  std::vector<ScoringLane> lanes(static_cast<std::size_t>(threads));
  ThreadChoice choice(threads);
  MoveWorkspace tried_ws;
  arma::mat tried_log_values;
  std::vector<double> tried_values;
  std::vector<double> trace;
  std::vector<double> distances;
  std::vector<std::pair<double, arma::uword>> ranked;
  std::vector<arma::uword> targets, aimed, candidates, tried;
  std::vector<arma::uword> order(rows.size());

  // The allowed points nearest to the qmc points worst explained and farthest
  // from the design; recomputed after every accepted move. The points nearest to
  // a qmc point do not change: each is found once.
  std::vector<std::vector<arma::uword>> nearest_to_qmc(qmc.n_rows);
  const auto find_aimed = [&] {
    aimed.clear();
    smallest_indices(model.log_values().memptr(), qmc.n_rows, kTargets, ranked, targets);
    std::vector<double> negated(model.nearest().size());
    for (std::size_t u = 0; u < negated.size(); ++u) negated[u] = -model.nearest()[u];
    std::vector<arma::uword> farthest;
    smallest_indices(negated.data(), negated.size(), kTargets, ranked, farthest);
    targets.insert(targets.end(), farthest.begin(), farthest.end());
    for (const arma::uword u : targets) {
      std::vector<arma::uword>& nearest = nearest_to_qmc[u];
      if (nearest.empty())
        nearest_allowed(allowed, qmc, u, kPerTarget, distances, ranked, nearest);
      aimed.insert(aimed.end(), nearest.begin(), nearest.end());
    }
  };
  find_aimed();
  // The allowed points nearest to each row, found again only after the row moves.
  std::vector<std::vector<arma::uword>> nearest_to_row(design.n_rows);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  const auto out_of_seconds = [&] {
    return !(std::chrono::duration<double>(Clock::now() - started).count() <
             settings.seconds);
  };
  bool out_of_time = false;
  int accepted = 0;
  int passes = 0;
  int since_refactorised = 0;
  for (int pass = 0; pass < settings.passes && !out_of_time; ++pass) {
    ++passes;
    for (arma::uword k = 0; k < order.size(); ++k) order[k] = rows[k];
    for (arma::uword k = order.size() - 1; k > 0; --k)
      std::swap(order[k], order[stream.below(k + 1)]);
    int moved = 0;
    for (const arma::uword row : order) {
      check_interrupt();
      if (out_of_seconds()) {
        out_of_time = true;
        break;
      }
      candidates = aimed;
      if (nearby > 0) {
        std::vector<arma::uword>& near_row = nearest_to_row[row];
        if (near_row.empty()) {
          nearest_allowed(allowed, model.design(), row, nearby, distances, ranked,
                          near_row);
        }
        candidates.insert(candidates.end(), near_row.begin(), near_row.end());
      }
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()),
                       candidates.end());

      // A point already in the design would repeat a row (or not move it).
      tried.clear();
      for (const arma::uword p : candidates) {
        bool taken = false;
        for (arma::uword r = 0; r < design.n_rows && !taken; ++r)
          taken = squared_distance(allowed, p, model.design(), r) == 0.0;
        if (!taken) tried.push_back(p);
      }
      tried_values.assign(tried.size(), -std::numeric_limits<double>::infinity());
      choice.batch_started();
      const int row_threads = choice.threads();
      // The objective of tried point t from its log values (under the limits).
      const auto score_tried = [&](std::size_t t, const double* values, ScoringLane& lane) {
        const arma::uword p = tried[t];
        double part;
        if (!objective.first_part_under_limits(values, lane.sorted, part)) {
          model.move_log_values(row, allowed, p, lane.ws, lane.full_values);
          part = objective.first_part(lane.full_values.memptr(), lane.sorted);
        }
        tried_values[t] = objective.combine(
            part,
            objective.uses_fill() ? model.log_soft_fill_after(row, allowed, p) : 0.0,
            objective.uses_distance() ? model.smallest_squared_after(row, allowed, p) : 1.0);
      };
      const int column_threads = single_move_threads(design.n_rows, qmc.n_rows, row_threads);
      if (large_move_model(design.n_rows, qmc.n_rows)) {
        // H K is larger than a core's cache: one pass over it for all the points,
        // its columns on the threads, then the points' objectives side by side.
        model.move_log_values(row, allowed, tried.data(), tried.size(), tried_ws,
                              tried_log_values, objective.limits(), column_threads);
        score_batch(tried.size(),
                    std::min<int>(column_threads, static_cast<int>(tried.size())),
                    [&](std::size_t t, int thread) {
          if (tried_ws.made[t]) {
            score_tried(t, tried_log_values.colptr(t), lanes[static_cast<std::size_t>(thread)]);
          }
        });
      } else {
        // Groups of points side by side, each in one pass over H K.
        const std::size_t groups = (tried.size() + kMoveGroup - 1) / kMoveGroup;
        score_batch(groups, std::min<int>(row_threads, static_cast<int>(groups)),
                    [&](std::size_t g, int thread) {
          ScoringLane& lane = lanes[static_cast<std::size_t>(thread)];
          const std::size_t first = g * kMoveGroup;
          const arma::uword count = std::min<arma::uword>(kMoveGroup, tried.size() - first);
          model.move_log_values(row, allowed, &tried[first], count, lane.group_ws,
                                lane.group_values, objective.limits());
          for (arma::uword t = 0; t < count; ++t) {
            if (lane.group_ws.made[t]) score_tried(first + t, lane.group_values.colptr(t), lane);
          }
        });
      }
      choice.batch_ended(tried.size());
      double best = -std::numeric_limits<double>::infinity();
      arma::uword best_point = 0;
      for (std::size_t k = 0; k < tried.size(); ++k) {
        if (tried_values[k] > best) {
          best = tried_values[k];
          best_point = tried[k];
        }
      }
      if (!(best > current + kMinGain)) continue;

      // The update brings the model to the moved design at O(n^2 + n m) instead of
      // a refactorisation's O(n^2 m); the confirmation is the objective recomputed
      // from it, and a move it does not confirm is taken back exactly.
      const arma::rowvec previous = model.design().row(row);
      const bool updated_model = model.accept_move(row, allowed, best_point, ws,
                                                   column_threads);
      const double confirmed = updated_model ? objective.exact(model) : kNaN;
      const bool kept = updated_model && confirmed > current;
      if (kept) {
        ++accepted;
        ++moved;
        current = confirmed;
        nearest_to_row[row].clear();
        if (++since_refactorised == kAcceptsBetweenRefactorisations) {
          since_refactorised = 0;
          if (!model.refactorise(threads)) {
            fail("BUG: a design that factorised no longer does.");
          }
          current = objective.exact(model);
        }
        objective.set_limits(model);
        find_aimed();
      } else if (updated_model) {
        model.move(row, arma::mat(previous), 0);
        if (!model.refactorise(threads)) {
          fail("BUG: a design that factorised no longer does.");
        }
        objective.set_limits(model);
      }
      trace.insert(trace.end(),
                   {double(row), double(best_point), best, confirmed, kept ? 1.0 : 0.0});
    }
    if (moved == 0) break;
  }

  MoveOutcome outcome;
  outcome.design = model.design();
  outcome.objective = current;
  outcome.log_Q = model.factor().log_Q();
  outcome.fill = model.fill_distance();
  outcome.min_distance = std::sqrt(model.smallest_squared());
  outcome.accepted = accepted;
  outcome.passes = passes;
  outcome.out_of_time = out_of_time;
  outcome.trace.set_size(trace.size() / 5, 5);
  for (arma::uword r = 0; r < outcome.trace.n_rows; ++r) {
    for (arma::uword c = 0; c < 5; ++c) outcome.trace.at(r, c) = trace[5 * r + c];
  }
  return outcome;
}

}  // namespace vorka
