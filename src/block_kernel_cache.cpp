// Kept block kernels of the strict mode: see block_kernel_cache.h.
#include "block_kernel_cache.h"

#include <new>

#include "kernel.h"
#include "same_rows.h"

namespace vorka {

// Keeps, per block position, a block's rows and their kernels against the qmc points, so that a
// repeat call recomputes just the rows whose bits changed. An entry of another shape is emptied
// and rebuilt if the budget of doubles allows. A null result means that no kernels are held for
// that position.
std::size_t BlockKernelCache::kept_doubles() const {
  std::size_t total = 0;
  for (const Entry& entry : entries_) total += entry.rows.n_elem + entry.kernels.n_elem;
  return total;
}

const arma::mat* BlockKernelCache::kernels(std::size_t position, const arma::mat& block) {
  const arma::uword m = qmc_.n_rows;
  const arma::uword B = block.n_rows;
  Entry* entry = nullptr;
  bool reusable = false;
  try {
    if (entries_.size() <= position) entries_.resize(position + 1);
    entry = &entries_[position];
    reusable = entry->rows.n_rows == B && entry->rows.n_cols == block.n_cols &&
               entry->kernels.n_rows == B && entry->kernels.n_cols == m;
    if (!reusable) {
      entry->rows.reset();
      entry->kernels.reset();
      const std::size_t needed = std::size_t(B) * (std::size_t(block.n_cols) + m);
      const std::size_t kept = kept_doubles();
      // The old entry was emptied first, so it does not count here; testing needed alone first
      // keeps the unsigned subtraction from wrapping.
      if (needed > most_doubles_ || kept > most_doubles_ - needed) return nullptr;
      entry->rows = block;
      entry->kernels.set_size(B, m);
    }
    row_.set_size(m);
  } catch (const std::bad_alloc&) {
    // If row_ failed to grow, a new entry would already have matching shapes and rows but unfilled
    // kernels, and the next call would reuse them.
    if (entry != nullptr) {
      entry->rows.reset();
      entry->kernels.reset();
    }
    return nullptr;
  }
  if (m == 0) return &entry->kernels;  // no row has an element to point at
  const double r = 1.0 / beta_;
  double* row = row_.memptr();
  for (arma::uword l = 0; l < B; ++l) {
    // A new entry's rows already equal the block, so without the reusable test every row would be
    // skipped.
    if (reusable && same_row(block, entry->rows, l)) continue;
    product_kernel_column(qmc_, block, l, r, row);
    for (arma::uword j = 0; j < m; ++j) entry->kernels.at(l, j) = row[j];
    for (arma::uword k = 0; k < block.n_cols; ++k) entry->rows.at(l, k) = block.at(l, k);
  }
  return &entry->kernels;
}

}  // namespace vorka
