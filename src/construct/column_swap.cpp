// Free rows, the random stream and the swap trace: see construct/column_swap.h.
#include "construct/column_swap.h"

#include "base/errors.h"

namespace vorka {

FreeRows::FreeRows(const arma::uvec& rows, arma::uword n_rows, arma::uword least)
    : rows_(rows), is_free_(n_rows, false) {
  const char* too_few = least == 1 ? "`free_rows` must name at least one row of the design."
                                   : "`free_rows` must name at least two rows of the design.";
  if (rows.n_elem < least) fail(too_few);
  // Every entry is range-checked before the next loop, because `is_free_[r]` there is unchecked
  // indexing; an out-of-range row is therefore reported ahead of a repeated one.
  for (const arma::uword r : rows) {
    if (r >= n_rows) fail(too_few);
  }
  for (const arma::uword r : rows) {
    if (is_free_[r]) fail("`free_rows` must not name a row twice.");
    is_free_[r] = true;
  }
}

arma::uword SwapStream::below(arma::uword k) {
  if (k == 0) fail("BUG: a random draw among no choices.");
  // The standard fixes the engine's output sequence but not that of its distributions, so a plain
  // remainder keeps draws reproducible across libraries.
  return static_cast<arma::uword>(engine_() % k);
}

arma::uword SwapStream::other_row(const FreeRows& rows, arma::uword row) {
  arma::uword other = row;
  while (other == row) other = rows[below(rows.size())];
  return other;
}

void SwapTrace::add(const ColumnSwap& swap, std::initializer_list<double> values) {
  entries_.push_back(static_cast<double>(swap.column));
  entries_.push_back(static_cast<double>(swap.row_a));
  entries_.push_back(static_cast<double>(swap.row_b));
  entries_.insert(entries_.end(), values.begin(), values.end());
}

arma::mat SwapTrace::matrix() const {
  const arma::uword rows = entries_.size() / width_;
  arma::mat trace(rows, width_);
  for (arma::uword r = 0; r < rows; ++r) {
    // Entries lie row after row while Armadillo stores columns: with width 6, entry (1, 2) comes
    // from index 8.
    for (arma::uword c = 0; c < width_; ++c) trace.at(r, c) = entries_[r * width_ + c];
  }
  return trace;
}

}  // namespace vorka
