// Whether this process is a child forked from the one that loaded the library.
#ifndef VORKA_BASE_FORKED_CHILD_H
#define VORKA_BASE_FORKED_CHILD_H

namespace vorka {

// True in a process forked after the library was loaded (parallel::mclapply(),
// future's multicore plan). GNU OpenMP's thread team does not survive fork(): a
// child of a process that has run a parallel region waits in its next one for
// threads that were never copied, so a child's batches run on its own thread.
bool in_forked_child();

}  // namespace vorka

#endif
