// The exchange loop: candidate choice, scoring in parallel batches, and the
// update of the model by each accepted swap.
// Half of the candidates move a row near one of the worst-explained qmc points
// towards it, the other half are uniform, so the search both attacks the
// objective's tail and explores.
#include "construct/exchange_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "base/parallel_batch.h"
#include "base/smallest.h"
#include "construct/column_swap.h"
#include "construct/exchange_model.h"
#include "construct/pair_distance.h"
#include "kernel/q_score.h"

namespace vorka {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A focused candidate picks among this many closest rows.
constexpr arma::uword kNearest = 3;
// Candidates scored together: few after an accepted swap, since those after it
// are dropped, then doubling while none is accepted.
constexpr std::size_t kSmallestBatch = 4;
constexpr std::size_t kLargestBatch = 32;

// What one scoring thread reuses across candidates.
struct ScoringLane {
  SwapWorkspace workspace;
  arma::rowvec updated;
  std::vector<double> scratch;
};

// The smallest squared distance from row a or row b of X after `swap` to any
// other row.
double smallest_after_swap(const arma::mat& X, const ColumnSwap& swap) {
  arma::mat moved(2, X.n_cols);
  moved.row(0) = X.row(swap.row_a);
  moved.row(1) = X.row(swap.row_b);
  std::swap(moved.at(0, swap.column), moved.at(1, swap.column));
  double smallest = std::numeric_limits<double>::infinity();
  for (arma::uword t = 0; t < 2; ++t) {
    for (arma::uword k = 0; k < X.n_rows; ++k) {
      if (k == swap.row_a || k == swap.row_b) continue;
      smallest = std::min(smallest, squared_distance(moved, t, X, k));
    }
  }
  return std::min(smallest, squared_distance(moved, 0, 1));
}

class CandidateStream {
 public:
  CandidateStream(const FreeRows& free_rows, arma::uword n_cols, std::uint64_t seed)
      : free_rows_(free_rows), n_cols_(n_cols), stream_(seed) {}

  // `targets` lists the qmc points a focused candidate aims at, one drawn per call.
  ColumnSwap next(const ExchangeModel& model, const std::vector<arma::uword>& targets) {
    const bool focused = below(2) == 0;
    const arma::uword column = below(n_cols_);
    const arma::uword worst = targets[focused ? below(targets.size()) : 0];
    if (!focused) {
      const arma::uword i = below(free_rows_.size());
      arma::uword j = below(free_rows_.size() - 1);
      if (j >= i) ++j;
      return {column, free_rows_[i], free_rows_[j]};
    }
    // Row a: one of the rows that explain the worst point best; row b: one of
    // the rows whose value in this column is closest to the worst point's, so
    // that the swap moves row a towards it.
    const arma::uword a = pick_nearest(
        [&](arma::uword k) { return -model.scaled_kernel(k, worst); }, free_rows_.size());
    const double target = model.qmc_value(worst, column);
    const arma::uword b = pick_nearest(
        [&](arma::uword k) {
          return k == a ? std::numeric_limits<double>::infinity()
                        : std::abs(model.design().at(k, column) - target);
        },
        free_rows_.size());
    return {column, a, b};
  }

 private:
  // One of the kNearest free rows with the smallest key, uniformly.
  template <typename Key>
  arma::uword pick_nearest(Key key, arma::uword count) {
    order_.resize(count);
    for (arma::uword k = 0; k < count; ++k)
      order_[k] = {key(free_rows_[k]), free_rows_[k]};
    const std::size_t keep =
        sort_smallest(order_, std::min<arma::uword>(kNearest, count - 1),
                      std::less<std::pair<double, arma::uword>>());
    return order_[below(keep)].second;
  }

  arma::uword below(arma::uword k) { return stream_.below(k); }

  const FreeRows& free_rows_;
  arma::uword n_cols_;
  SwapStream stream_;
  std::vector<std::pair<double, arma::uword>> order_;
};

}  // namespace

double tail_mean(const double* values, arma::uword n, arma::uword count,
                 std::vector<double>& scratch) {
  scratch.resize(n);
  for (arma::uword j = 0; j < n; ++j) scratch[j] = ranked_value(values[j]);
  count = select_smallest(scratch, count, std::less<double>());
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  const double largest_kept = scratch[count - 1];
  double sum = largest_kept;
  for (arma::uword k = 0; k + 1 < count; ++k) sum += scratch[k];
  return count == 1 ? largest_kept : sum / static_cast<double>(count);
}

ExchangeOutcome exchange_search(const arma::mat& design, const arma::mat& qmc,
                                const arma::uvec& free_rows, double beta, double nugget,
                                const ExchangeSettings& settings,
                                InterruptCheck check_interrupt) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  const FreeRows rows(free_rows, design.n_rows);
  validate_score_inputs(qmc, design, 1.0, beta, nugget);
  // More threads than a batch holds would idle.
  const int threads =
      std::max(1, std::min(settings.threads, static_cast<int>(kLargestBatch)));
  ExchangeModel model(design, qmc, beta, nugget);
  if (!model.refactorise(threads)) {
    fail("The design's correlation matrix cannot be factorised.");
  }
  std::vector<ScoringLane> lanes(static_cast<std::size_t>(threads));
  CandidateStream stream(rows, design.n_cols, settings.seed);
  SwapWorkspace accept_ws;
  SwapTrace trace(6);
  std::vector<double> scratch;
  const arma::uword tail = static_cast<arma::uword>(std::max(1, settings.tail_points));
  double current = tail_mean(model.log_values().memptr(), qmc.n_rows, tail, scratch);
  std::vector<std::pair<double, arma::uword>> ranked;
  std::vector<arma::uword> targets;
  const auto find_targets = [&] {
    smallest_indices(model.log_values().memptr(), qmc.n_rows, tail, ranked, targets);
  };
  find_targets();
  double closest = smallest_squared_distance(model.design());
  int accepted = 0, since_refresh = 0, decided = 0;
  bool out_of_time = false;
  std::vector<ColumnSwap> batch;
  std::vector<double> predicted;
  std::size_t batch_size = kSmallestBatch;
  ThreadChoice choice(threads);

  while (decided < settings.candidates) {
    check_interrupt();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (!(elapsed < settings.seconds)) {
      out_of_time = true;
      break;
    }
    // Draws stay on this thread, in one order, whatever the thread count.
    const std::size_t wanted = std::min<std::size_t>(
        batch_size, static_cast<std::size_t>(settings.candidates - decided));
    while (batch.size() < wanted) batch.push_back(stream.next(model, targets));
    predicted.assign(batch.size(), kNaN);
    choice.batch_started();
    score_batch(batch.size(), choice.threads(), [&](std::size_t i, int thread) {
      ScoringLane& lane = lanes[static_cast<std::size_t>(thread)];
      const double after = settings.keep_min_distance
                               ? smallest_after_swap(model.design(), batch[i])
                               : closest;
      if (after >= closest &&
          model.swap_log_values(batch[i], lane.workspace, lane.updated)) {
        predicted[i] = tail_mean(lane.updated.memptr(), qmc.n_rows, tail, lane.scratch);
      }
    });

    choice.batch_ended(batch.size());

    // Decide in order up to the first gain. The rest were drawn for the worst
    // points before that swap, so they are dropped rather than scored again.
    std::size_t used = 0;
    bool kept = false;
    while (used < batch.size() && !kept) {
      const ColumnSwap& swap = batch[used];
      double confirmed = kNaN;
      if (predicted[used] > current + settings.min_gain &&
          model.accept_swap(swap, accept_ws)) {
        kept = true;
        confirmed = tail_mean(model.log_values().memptr(), qmc.n_rows, tail, scratch);
      }
      trace.add(swap, {predicted[used], confirmed, kept ? 1.0 : 0.0});
      ++used;
      ++decided;
    }
    batch.clear();
    if (kept) {
      ++accepted;
      if (++since_refresh == kAcceptsBetweenRefactorisations) {
        since_refresh = 0;
        if (!model.refactorise(threads)) {
          fail("BUG: a design that factorised no longer does.");
        }
      }
      current = tail_mean(model.log_values().memptr(), qmc.n_rows, tail, scratch);
      find_targets();
      closest = smallest_squared_distance(model.design());
      batch_size = kSmallestBatch;
    } else {
      batch_size = std::min(2 * batch_size, kLargestBatch);
    }
  }

  ExchangeOutcome outcome;
  outcome.design = model.design();
  outcome.log_Q = model.log_Q();
  outcome.objective = current;
  outcome.log_values = model.log_values();
  outcome.accepted = accepted;
  outcome.out_of_time = out_of_time;
  outcome.trace = trace.matrix();
  return outcome;
}

}  // namespace vorka
