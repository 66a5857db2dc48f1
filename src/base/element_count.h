// Element counts of workspaces whose size is a product. Armadillo indexes with a
// 32-bit word here, so a product past its range would wrap and allocate a buffer
// far too short for the writes that follow: such a count is refused as the
// allocation failure it stands for.
#ifndef VORKA_BASE_ELEMENT_COUNT_H
#define VORKA_BASE_ELEMENT_COUNT_H

#include <cstdint>
#include <limits>
#include <new>

#include "base/vorka_arma.h"

namespace vorka {

inline arma::uword element_count(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t limit = std::numeric_limits<arma::uword>::max();
  if (a != 0 && b > limit / a) throw std::bad_alloc();
  return static_cast<arma::uword>(a * b);
}

}  // namespace vorka

#endif
