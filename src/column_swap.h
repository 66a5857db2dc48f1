// What the searches that swap one column's entries between two rows share: the
// set of rows they may change, validated once with the library's messages, and
// the trace of the swaps they scored.
#ifndef VORKA_COLUMN_SWAP_H
#define VORKA_COLUMN_SWAP_H

#include <initializer_list>
#include <vector>

#include "vorka_arma.h"

namespace vorka {

// The rows of a design that a search may change: at least two distinct rows,
// 0-based, so that no search draws a row that does not exist or waits for a
// second row that the set does not hold.
class FreeRows {
 public:
  // Raises "`free_rows` must name at least two rows of the design." when `rows`
  // holds fewer than two entries or one of n_rows or more, and "`free_rows` must
  // not name a row twice." when an entry repeats.
  FreeRows(const arma::uvec& rows, arma::uword n_rows);

  arma::uword size() const { return rows_.n_elem; }
  arma::uword operator[](arma::uword k) const { return rows_[k]; }
  // Per design row: whether it is free.
  const std::vector<bool>& is_free() const { return is_free_; }

 private:
  arma::uvec rows_;
  std::vector<bool> is_free_;
};

// One row per scored swap: its column and two rows (0-based) and `width` - 3
// values the search records about it.
class SwapTrace {
 public:
  explicit SwapTrace(arma::uword width) : width_(width) {}

  // Appends a row: `values` holds width - 3 entries.
  void add(arma::uword column, arma::uword row_a, arma::uword row_b,
           std::initializer_list<double> values);

  // The rows so far as a matrix (rows x width; 0 x width before any).
  arma::mat matrix() const;

 private:
  arma::uword width_;
  std::vector<double> entries_;  // row after row
};

}  // namespace vorka

#endif
