#include "base/forked_child.h"

#include <atomic>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace vorka {

namespace {

std::atomic<bool> forked{false};

#if !defined(_WIN32)
extern "C" void mark_forked_child() { forked.store(true); }

// Registered when the library is loaded; the handler runs in every child forked
// after that (and the flag is inherited by the child's own children).
const int fork_handler_registered = pthread_atfork(nullptr, nullptr, mark_forked_child);
#endif

}  // namespace

bool in_forked_child() { return forked.load(std::memory_order_relaxed); }

}  // namespace vorka
