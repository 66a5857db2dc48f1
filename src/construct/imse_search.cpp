// The integrated-error search loop: see construct/imse_search.h. Candidates are
// scored in batches on several threads and decided in order; those after an
// accepted one are scored again against the new design, so the search makes the
// decisions of a one-by-one loop. An accepted swap updates the inverse in O(n^2);
// a refactorisation every `refresh_every` accepted swaps and at the end keeps
// rounding from accumulating.
#include "construct/imse_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "base/parallel_batch.h"
#include "construct/column_swap.h"
#include "construct/imse_model.h"
#include "construct/pair_distance.h"
#include "kernel/log_values.h"

namespace vorka {

namespace {

// Accepted swaps between refactorisations: at least 100, and about n, so that a
// refactorisation's O(n^3) costs about as much as the updates it follows.
int refresh_interval(arma::uword n) { return std::max(100, static_cast<int>(n)); }
// A swap must lower the unexplained variance by this fraction to be kept, so
// that rounding cannot keep swaps that change nothing.
constexpr double relative_gain = 1e-12;
// Candidates scored together: one per thread after an accepted swap, since those
// after it are scored again, then twice as many per thread after each batch
// without one that took less than `short_batch` seconds, up to this many. The
// threads meet once per batch, so when swaps are cheap and seldom kept they meet
// rarely, which matters most when they share their cores with other work; when
// swaps are dear, larger batches would only score more in vain.
constexpr std::size_t most_per_thread = 16;
constexpr double short_batch = 1e-3;
// More threads than this would mostly score in vain.
constexpr int most_threads = 64;

// The count of pairs farther apart than a threshold, kept up to date in O(n) per
// swap. A Gaussian process fitted by maximum likelihood often bounds its
// length-scales by the design's large pairwise distances; a search that drew
// every pair to middling distances would lower that bound.
class FarPairs {
 public:
  FarPairs(const arma::mat& design, double quantile)
      : n_(design.n_rows), squared_(n_, n_, arma::fill::zeros) {
    std::vector<double> all;
    for (arma::uword i = 0; i < n_; ++i) {
      for (arma::uword j = 0; j < i; ++j) {
        squared_.at(i, j) = squared_.at(j, i) = squared_distance(design, i, j);
        all.push_back(squared_.at(i, j));
      }
    }
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    threshold_ = all[static_cast<std::size_t>(std::floor(quantile * (all.size() - 1)))];
    for (const double v : all) count_ += v > threshold_;
    floor_ = count_;
  }

  // The count after `swap` of design X (not yet made).
  long count_after(const arma::mat& X, const ColumnSwap& swap) const {
    long count = count_;
    for_each_change(X, swap, [&](arma::uword r, arma::uword k, double after) {
      count += (after > threshold_) - (squared_.at(r, k) > threshold_);
    });
    return count;
  }
  bool allows(long count) const { return count >= floor_; }

  // Raises the count towards `boost` times the start's by swaps among `rows` of
  // X drawn from `stream`, making each that raises it, for at most `most_draws`
  // draws; the floor becomes the count reached (at most the target). Returns the
  // number of swaps made.
  int raise(arma::mat& X, const FreeRows& rows, SwapStream& stream, double boost,
            int most_draws, InterruptCheck check_interrupt) {
    const long target = static_cast<long>(std::ceil(boost * static_cast<double>(floor_)));
    int made = 0;
    for (int draw = 0; draw < most_draws && count_ < target; ++draw) {
      if (draw % 4096 == 0) check_interrupt();
      const arma::uword a = rows[stream.below(rows.size())];
      const ColumnSwap swap{stream.below(X.n_cols), a, stream.other_row(rows, a)};
      const long count = count_after(X, swap);
      if (count <= count_) continue;
      apply(X, swap, count);
      apply_swap(X, swap);
      ++made;
    }
    floor_ = std::min(count_, target);
    return made;
  }

  // Records `swap` of X (not yet made) with its count.
  void apply(const arma::mat& X, const ColumnSwap& swap, long count) {
    for_each_change(X, swap, [&](arma::uword r, arma::uword k, double after) {
      squared_.at(r, k) = squared_.at(k, r) = after;
    });
    count_ = count;
  }

 private:
  // Calls f(row, other row, squared distance after the swap) for each pair that
  // the swap changes (rows a and b keep their distance to each other).
  template <class F>
  void for_each_change(const arma::mat& X, const ColumnSwap& swap, F f) const {
    const arma::uword c = swap.column, a = swap.row_a, b = swap.row_b;
    const double xa = X.at(a, c), xb = X.at(b, c);
    for (arma::uword k = 0; k < n_; ++k) {
      if (k == a || k == b) continue;
      const double xk = X.at(k, c);
      const double shift = (xb - xk) * (xb - xk) - (xa - xk) * (xa - xk);
      f(a, k, squared_.at(a, k) + shift);
      f(b, k, squared_.at(b, k) - shift);
    }
  }

  arma::uword n_;
  arma::mat squared_;
  double threshold_ = 0.0;
  long count_ = 0, floor_ = 0;
};

}  // namespace

ImseOutcome imse_search(const arma::mat& design, const arma::uvec& free_rows,
                        const arma::vec& widths, double nugget,
                        const ImseSettings& settings, InterruptCheck check_interrupt,
                        const ProgressReport& report) {
  const FreeRows rows(free_rows, design.n_rows);
  if (design.n_cols == 0) fail("design must be a nonempty matrix.");
  if (!all_finite(design.memptr(), design.n_elem)) {
    fail("design must contain only finite values.");
  }
  if (widths.n_elem != design.n_cols ||
      !std::all_of(widths.begin(), widths.end(),
                   [](double w) { return w > 0.0 && is_finite_value(w); })) {
    fail("`beta` must hold one positive finite width per column.");
  }
  if (!(nugget >= 0.0) || !is_finite_value(nugget)) {
    fail("nugget must be nonnegative and finite.");
  }
  if (!(settings.far_quantile >= 0.0 && settings.far_quantile <= 1.0)) {
    fail("`far_quantile` must be between 0 and 1.");
  }
  if (!(settings.far_boost >= 1.0) || !is_finite_value(settings.far_boost)) {
    fail("`far_boost` must be at least 1.");
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  SwapStream stream(settings.seed);
  const bool guarded = settings.far_quantile > 0.0;
  FarPairs far =
      guarded ? FarPairs(design, settings.far_quantile) : FarPairs(arma::mat(), 0);
  arma::mat spread = design;
  const int spread_swaps =
      guarded && settings.far_boost > 1.0
          ? far.raise(spread, rows, stream, settings.far_boost, settings.candidates,
                      check_interrupt)
          : 0;
  ImseModel model(spread, widths, nugget);
  if (!model.refactorise()) fail("The design's correlation matrix cannot be factorised.");

  const int threads = std::max(1, std::min(settings.threads, most_threads));
  std::size_t per_thread = 1;
  ThreadChoice choice(threads);
  const int refresh_every = refresh_interval(design.n_rows);
  SwapTrace trace(5);
  const double not_scored = std::numeric_limits<double>::quiet_NaN();
  // What scoring a candidate leaves for its decision.
  struct Scored {
    ColumnSwap swap;
    long far_count = 0;
    bool allowed = false, usable = false;
    double explained = 0.0;
    ImseSwapParts parts;
  };
  std::vector<Scored> batch;
  int accepted = 0, decided = 0;
  bool out_of_time = false;
  while (decided < settings.candidates) {
    check_interrupt();
    if (!(std::chrono::duration<double>(Clock::now() - started).count() <
          settings.seconds)) {
      out_of_time = true;
      break;
    }
    // Draws stay on this thread, in one order; candidates left over from the last
    // batch keep their place at its head.
    const std::size_t wanted =
        std::min<std::size_t>(per_thread * static_cast<std::size_t>(choice.threads()),
                              static_cast<std::size_t>(settings.candidates - decided));
    while (batch.size() < wanted) {
      const arma::uword a = rows[stream.below(rows.size())];
      const arma::uword b = stream.other_row(rows, a);
      Scored next;
      next.swap = ColumnSwap{stream.below(design.n_cols), a, b};
      batch.push_back(std::move(next));
    }
    const std::size_t count = batch.size();
    choice.batch_started();
    score_batch(count, choice.threads(), [&](std::size_t i, int) {
      Scored& c = batch[i];
      c.far_count = guarded ? far.count_after(model.design(), c.swap) : 0;
      c.allowed = !guarded || far.allows(c.far_count);
      c.usable = c.allowed && model.swap_explained(c.swap, c.parts, c.explained);
    });
    choice.batch_ended(count);

    std::size_t used = 0;
    bool kept = false;
    while (used < count && !kept) {
      const Scored& c = batch[used++];
      ++decided;
      if (!c.usable) {
        trace.add(c.swap, {not_scored, 0.0});
        continue;
      }
      kept = 1.0 - c.explained < (1.0 - model.explained()) * (1.0 - relative_gain);
      trace.add(c.swap, {log_imse(c.explained), kept ? 1.0 : 0.0});
      if (!kept) continue;
      if (guarded) far.apply(model.design(), c.swap, c.far_count);
      model.apply(c.swap, c.parts);
      if (++accepted % refresh_every == 0 && !model.refactorise()) {
        fail("BUG: a design that factorised no longer does.");
      }
    }
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(used));
    // One thread gains nothing from larger batches and would score in vain.
    per_thread = kept || choice.threads() == 1 || choice.last_seconds() >= short_batch
                     ? 1
                     : std::min(2 * per_thread, most_per_thread);
    if (report) report(decided);
  }
  if (!model.refactorise()) fail("BUG: a design that factorised no longer does.");

  ImseOutcome outcome;
  outcome.design = model.design();
  outcome.log_imse = log_imse(model.explained());
  outcome.accepted = accepted;
  outcome.spread_swaps = spread_swaps;
  outcome.out_of_time = out_of_time;
  outcome.trace = trace.matrix();
  return outcome;
}

}  // namespace vorka
