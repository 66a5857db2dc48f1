// A swap of one column's entries between two rows of a design, and what the
// searches built on such swaps share: the set of rows they may change (validated
// once, with the library's messages), their random stream and the trace of the
// swaps they scored. A swap keeps every column's set of values.
#ifndef VORKA_CONSTRUCT_COLUMN_SWAP_H
#define VORKA_CONSTRUCT_COLUMN_SWAP_H

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "base/vorka_arma.h"

namespace vorka {

// Exchanging X(row_a, column) and X(row_b, column).
struct ColumnSwap {
  arma::uword column;
  arma::uword row_a;
  arma::uword row_b;
};

// Applies `swap` to X (updated in place) through checked element access: a row
// or column outside X raises "Mat::operator(): index out of bounds". A swap
// undoes itself.
inline void apply_swap(arma::mat& X, const ColumnSwap& swap) {
  std::swap(X(swap.row_a, swap.column), X(swap.row_b, swap.column));
}

// The rows of a design that a search may change: at least two distinct rows
// (`least`: a search that moves one row at a time needs only one), 0-based, so
// that no search draws a row that does not exist or waits for a second row that
// the set does not hold.
class FreeRows {
 public:
  // Raises "`free_rows` must name at least two rows of the design." (with
  // `least` 1, "at least one row") when `rows` holds fewer than `least` entries or
  // one of n_rows or more, and "`free_rows` must not name a row twice." when an
  // entry repeats.
  FreeRows(const arma::uvec& rows, arma::uword n_rows, arma::uword least = 2);

  arma::uword size() const { return rows_.n_elem; }
  arma::uword operator[](arma::uword k) const { return rows_[k]; }
  // Per design row: whether it is free.
  const std::vector<bool>& is_free() const { return is_free_; }

 private:
  arma::uvec rows_;
  std::vector<bool> is_free_;
};

// The random draws of a search, from a 64-bit Mersenne twister started at `seed`:
// the same seed gives the same draws on every platform.
class SwapStream {
 public:
  explicit SwapStream(std::uint64_t seed) : engine_(seed) {}

  // One of 0, ..., k - 1, by the remainder of the next 64-bit draw.
  arma::uword below(arma::uword k);
  // A row of `rows` other than `row`, drawn uniformly by redrawing.
  arma::uword other_row(const FreeRows& rows, arma::uword row);

 private:
  std::mt19937_64 engine_;
};

// One row per scored swap: its column and two rows (0-based) and `width` - 3
// values the search records about it.
class SwapTrace {
 public:
  explicit SwapTrace(arma::uword width) : width_(width) {}

  // Appends a row: `values` holds width - 3 entries.
  void add(const ColumnSwap& swap, std::initializer_list<double> values);

  // The rows so far as a matrix (rows x width; 0 x width before any).
  arma::mat matrix() const;

 private:
  arma::uword width_;
  std::vector<double> entries_;  // row after row
};

}  // namespace vorka

#endif
