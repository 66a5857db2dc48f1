// Scoring a batch of independent candidates on several threads (OpenMP where R
// was built with it, one thread otherwise). The caller decides in the batch's
// order afterwards, so its results do not depend on the number of threads.
#ifndef VORKA_BASE_PARALLEL_BATCH_H
#define VORKA_BASE_PARALLEL_BATCH_H

#include <cstddef>

#include "base/errors.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vorka {

// Calls score(i, thread) for i = 0, ..., count - 1 on `threads` threads, `thread`
// being the calling thread's index below `threads`. An exception inside a call
// cannot leave the parallel region: it is reported after it as a library fault.
template <typename Score>
void score_batch(std::size_t count, int threads, Score score) {
  bool failed = false;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t i = 0; i < count; ++i) {
    try {
#ifdef _OPENMP
      score(i, omp_get_thread_num());
#else
      score(i, 0);
#endif
    } catch (...) {
#pragma omp atomic write
      failed = true;
    }
  }
  if (failed) fail("BUG: scoring a batch of candidate swaps failed.");
}

}  // namespace vorka

#endif
