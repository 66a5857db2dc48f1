// "The k smallest" of a set of items, in the one shape every search uses: a
// selection that moves them to the front, then, where their order matters, a
// sort of those k alone.
#ifndef VORKA_BASE_SMALLEST_H
#define VORKA_BASE_SMALLEST_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "base/vorka_arma.h"

namespace vorka {

// Moves the `count` smallest of `items` under `less` (a strict weak order) to
// its front (updated in place): the count-th smallest at position count - 1,
// the smaller ones before it in no particular order. `count` is taken between
// 1 and the number of items (0 without items) and returned.
template <typename T, typename Less>
std::size_t select_smallest(std::vector<T>& items, std::size_t count, Less less) {
  if (items.empty()) return 0;
  count = std::min(std::max<std::size_t>(count, 1), items.size());
  std::nth_element(items.begin(), items.begin() + (count - 1), items.end(), less);
  return count;
}

// The same, with the `count` smallest then in increasing order.
template <typename T, typename Less>
std::size_t sort_smallest(std::vector<T>& items, std::size_t count, Less less) {
  count = select_smallest(items, count, less);
  std::sort(items.begin(), items.begin() + count, less);
  return count;
}

// A value as the selections rank it: a NaN counts as -Inf, the worst of all.
inline double ranked_value(double v) {
  return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
}

// The indices of the `count` smallest of n values (all when fewer), ordered by
// value and then by index, as a stable sort orders them; values ranked by
// ranked_value. `ranked` is scratch; `out` is overwritten. A few of many (the
// allowed points nearest to one point, among a million candidates) are kept in
// one pass, sorted as they come: most values lose against the last of those kept
// in a single comparison, where a selection over all n would first copy and
// shuffle every one. Either way the same indices come out in the same order.
inline void smallest_indices(const double* values, std::size_t n, std::size_t count,
                             std::vector<std::pair<double, arma::uword>>& ranked,
                             std::vector<arma::uword>& out) {
  using Ranked = std::pair<double, arma::uword>;
  constexpr std::size_t kFewKept = 64;
  if (n > 0 && count <= kFewKept && count < n / 16) {
    count = std::max<std::size_t>(count, 1);
    ranked.clear();
    for (std::size_t j = 0; j < n; ++j) {
      const Ranked item{ranked_value(values[j]), arma::uword(j)};
      if (ranked.size() == count) {
        if (!(item < ranked.back())) continue;
        ranked.pop_back();
      }
      ranked.insert(std::upper_bound(ranked.begin(), ranked.end(), item), item);
    }
  } else {
    ranked.resize(n);
    for (std::size_t j = 0; j < n; ++j)
      ranked[j] = {ranked_value(values[j]), arma::uword(j)};
    count = sort_smallest(ranked, count, std::less<Ranked>());
  }
  out.resize(count);
  for (std::size_t k = 0; k < count; ++k) out[k] = ranked[k].second;
}

}  // namespace vorka

#endif
