// Solved columns that fall behind the design on purpose: the greedy augmentation
// needs only the values of the points it is about to try, so every qmc point's
// solved column, scale and log value catch up with the design only when asked
// for, by replaying the one-row growth steps they missed.
#ifndef VORKA_AUGMENT_DEFERRED_COLUMNS_H
#define VORKA_AUGMENT_DEFERRED_COLUMNS_H

#include <vector>

#include "base/interrupt.h"
#include "base/vorka_arma.h"
#include "engine/search_state.h"

namespace vorka {

// The solved columns of every qmc point, moved out of a SearchState and held in
// groups of kLanes consecutive points whose entries are interleaved row by row,
// so that a group replays each step in vector lanes. A group catches up as one:
// all its points always hold the same number of design rows. The points' scales,
// squared lengths and log values move here too, laid out the same way, and go
// back to the state with store(); the state keeps the design and the factor,
// which grow_factor (engine/factor_growth.h) extends.
class DeferredColumns {
 public:
  static constexpr arma::uword kLanes = 16;

  // Takes over the solved columns of `state`, which has just loaded its start
  // design (only the start's rows of state.solved_rhs are read), and frees them
  // there. Every large allocation happens here.
  explicit DeferredColumns(SearchState& state);

  // Brings the group `group` (points kLanes group, ... up to kLanes more) level
  // with the design (state.size rows): their solved columns, scales, squared
  // lengths and log values become what evaluating and accepting every missed
  // row as a one-row block would have made them, entry for entry.
  void catch_up_group(const SearchState& state, arma::uword group);

  arma::uword groups() const { return absorbed_.size(); }

  // Brings every point level with the design; `check_interrupt` runs between
  // groups.
  void catch_up_all(const SearchState& state, InterruptCheck check_interrupt);

  // Point j's log value and log scale as last brought up to date.
  double log_value(arma::uword j) const { return log_value_[j]; }
  double log_scale(arma::uword j) const { return log_scale_[j]; }

  // Writes every point's scale, squared length and log value back into `state`.
  void store(SearchState& state) const;

 private:
  // Copies the factor's rows that are not yet packed (row u holds its u entries
  // left of the diagonal, after rows 0, ..., u - 1), so that each is contiguous.
  void pack_factor_rows(const SearchState& state);

  arma::uword capacity_;
  std::vector<arma::uword> absorbed_;  // design rows held by each group
  arma::mat columns_;  // kLanes capacity_ x groups: group g's entry of row i,
                       // lane l, at (g * capacity_ + i) * kLanes + l; rows a
                       // group has not absorbed are never read
  arma::mat points_;   // kLanes max(d, 1) x groups: each group's qmc rows as a
                       // kLanes x d matrix (lanes past the last point repeat it)
  std::vector<double> factor_rows_;  // the factor's rows, packed
  arma::uword packed_rows_ = 0;      // rows in factor_rows_
  // Per point, padded to whole groups (padding: scale 1, length 0).
  std::vector<double> scale_, log_scale_, log_of_scale_, sum_sq_, log_value_;

  // One step's kernels, products and results for a group.
  struct Step {
    double kernel[kLanes], dot[kLanes], new_scale[kLanes], z[kLanes];
    double new_sum_sq[kLanes], carry[kLanes];
  };
  Step step_;
};

}  // namespace vorka

#endif
