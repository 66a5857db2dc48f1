// Kept block kernels of the strict mode: see engine/block_kernel_cache.h.
#include "engine/block_kernel_cache.h"

#include <new>

namespace vorka {

std::size_t BlockKernelCache::kept_doubles() const {
  std::size_t total = 0;
  for (const KeptKernels& entry : entries_) total += entry.doubles();
  return total;
}

const arma::mat* BlockKernelCache::kernels(std::size_t position, const arma::mat& block) {
  const arma::uword m = qmc_.n_rows;
  KeptKernels* entry = nullptr;
  try {
    if (entries_.size() <= position) entries_.resize(position + 1);
    entry = &entries_[position];
    if (!entry->fits(block, m)) {
      // Released before the count below, so this position's old matrices do not weigh against the
      // limit.
      entry->release();
      const std::size_t needed =
          std::size_t(block.n_rows) * (std::size_t(block.n_cols) + m);
      const std::size_t kept = kept_doubles();
      // Testing needed first keeps the subtraction from wrapping; with a limit of 100 and needed
      // 30, kept 70 passes and 71 is refused.
      if (needed > most_doubles_ || kept > most_doubles_ - needed) return nullptr;
      entry->reshape(block, m);
    }
    row_.set_size(m);
  } catch (const std::bad_alloc&) {
    // entry is still null when growing entries_ itself ran out of memory.
    if (entry != nullptr) entry->release();
    return nullptr;
  }
  entry->update(qmc_, block, 1.0 / beta_, row_.memptr());
  // Points into entries_, which a later call with a larger position may reallocate.
  return &entry->kernels();
}

}  // namespace vorka
