// Scoring a batch of independent candidates (or solving panels of points, or
// blocks of a product) on several threads (OpenMP where R was built with it, one
// thread otherwise). The caller decides in the batch's order afterwards, so its
// results do not depend on the number of threads.
#ifndef VORKA_BASE_PARALLEL_BATCH_H
#define VORKA_BASE_PARALLEL_BATCH_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>

#include "base/forked_child.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vorka {

// Calls score(i, thread) for i = 0, ..., count - 1 on `threads` threads, `thread`
// being the calling thread's index below `threads` (on one, in order on the
// calling thread; always on one in a forked child). An exception cannot leave the
// parallel region: the first one caught there ends the other calls early and is
// raised again after it, so that a failed allocation is still reported as one.
template <typename Score>
void score_batch(std::size_t count, int threads, Score score) {
  // One thread: no team to wake (OpenMP takes no count of 0 either).
  if (threads <= 1 || in_forked_child()) {
    for (std::size_t i = 0; i < count; ++i) score(i, 0);
    return;
  }
  std::exception_ptr first_failure;
  bool failed = false;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t i = 0; i < count; ++i) {
    bool skip;
#pragma omp atomic read
    skip = failed;
    if (skip) continue;
    try {
#ifdef _OPENMP
      score(i, omp_get_thread_num());
#else
      score(i, 0);
#endif
    } catch (...) {
#pragma omp critical(vorka_batch_failure)
      {
        if (!first_failure) first_failure = std::current_exception();
      }
#pragma omp atomic write
      failed = true;
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

// How many threads score the next batch: all of them, or one. Threads pay only
// when a batch's work outweighs waking them, and on a machine whose cores are
// busy with other work a wake-up can take milliseconds, so that several threads
// can be many times slower than one. The choice times batches both ways in turn
// and keeps the faster way (candidates scored per second) for a stretch
// `kept_for` times as long as the trials, then tries again. The searches'
// decisions do not depend on it.
class ThreadChoice {
 public:
  explicit ThreadChoice(int threads) : most_(std::max(1, threads)) {}

  // How long the last batch took to score.
  double last_seconds() const { return last_seconds_; }

  int threads() const {
    return stage_ == Stage::one ? 1 : stage_ == Stage::kept ? kept_ : most_;
  }

  // Around each batch: `scored` candidates were scored in it.
  void batch_started() { batch_started_ = Clock::now(); }
  void batch_ended(std::size_t scored) {
    const double seconds =
        std::chrono::duration<double>(Clock::now() - batch_started_).count();
    last_seconds_ = seconds;
    if (most_ == 1) return;
    if (stage_ == Stage::kept) {
      kept_seconds_ += seconds;
      if (kept_seconds_ >= kept_for * (many_.seconds + one_.seconds)) start_trials();
      return;
    }
    Trial& trial = stage_ == Stage::many ? many_ : one_;
    trial.seconds += seconds;
    trial.scored += static_cast<double>(scored);
    if (trial.seconds < trial_seconds) return;
    if (stage_ == Stage::many) {
      stage_ = Stage::one;
      return;
    }
    kept_ = many_.scored / many_.seconds > one_.scored / one_.seconds ? most_ : 1;
    stage_ = Stage::kept;
    kept_seconds_ = 0.0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Stage { many, one, kept };
  struct Trial {
    double seconds = 0.0, scored = 0.0;
  };
  // Each trial runs batches for at least this long; the faster way is then kept
  // for `kept_for` times the two trials' time.
  static constexpr double trial_seconds = 0.02;
  static constexpr double kept_for = 20.0;

  void start_trials() {
    many_ = Trial();
    one_ = Trial();
    stage_ = Stage::many;
  }

  int most_;
  int kept_ = 1;
  Stage stage_ = Stage::many;
  Trial many_, one_;
  double kept_seconds_ = 0.0;
  double last_seconds_ = 0.0;
  Clock::time_point batch_started_;
};

}  // namespace vorka

#endif
