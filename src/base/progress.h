// How long loops report how far they have come. The core calls a ProgressReport
// with the number of steps done; the glue passes one that updates R's progress
// bar (throttled there), so the core never depends on R.
#ifndef VORKA_BASE_PROGRESS_H
#define VORKA_BASE_PROGRESS_H

#include <functional>

namespace vorka {

using ProgressReport = std::function<void(int done)>;

}  // namespace vorka

#endif
