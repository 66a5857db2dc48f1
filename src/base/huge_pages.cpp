// Huge-page advice: see base/huge_pages.h.
#include "base/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorka {

// Rounds the matrix's start up and its end down to 2 MiB boundaries, so memory from 3 to 9 MiB is
// advised from 4 to 8.
void advise_huge_pages(arma::mat& M) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = std::uintptr_t(1) << 21;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(M.memptr());
  const std::uintptr_t end = begin + M.n_elem * sizeof(double);
  const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = end & ~(huge - 1);
  // Without a whole aligned page, last can fall below first and the unsigned length would wrap.
  if (M.n_elem > 0 && last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint
  }
#else
  (void)M;
#endif
}

}  // namespace vorka
