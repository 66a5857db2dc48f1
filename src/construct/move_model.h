// A design factorised against a qmc set for single-point moves: the rank-one
// update that scores moving one row to a new point in O(n m) without
// refactorising, and the geometry of the move (the qmc points' nearest design
// rows and the design's smallest pairwise distance).
#ifndef VORKA_CONSTRUCT_MOVE_MODEL_H
#define VORKA_CONSTRUCT_MOVE_MODEL_H

#include <algorithm>
#include <vector>

#include "base/vorka_arma.h"
#include "construct/exchange_model.h"
#include "construct/pair_distance.h"

namespace vorka {

// Working vectors of the move evaluations, reused across candidates.
struct MoveWorkspace {
  arma::mat cross;          // n x count: k(design row k, candidate t), 0 on the moved row
  arma::mat inverse_cross;  // n x count: H * cross
  arma::vec gain;           // the dot products, candidate by candidate: cross' H
                            // (count x n), then cross' H K (count x m)
  std::vector<double> removed_weight;  // per candidate: (H r)_i / H_ii
  std::vector<double> schur;           // per candidate: the Schur complement
  std::vector<char> made;              // per candidate: positive definite after it
  arma::mat values;         // m x 1: one candidate's log values
  arma::vec accepted_cross;  // n: the cross kernels of a move being made
};

// Whether H K (n x m) of an n-row design on m qmc points outgrows a core's cache
// (from 2^19 entries, 4 MB), so that the tried points of a move are best scored
// in one pass over it for all of them; and the threads for the O(n m) work of a
// single move (its scores, its update): one below that size, where waking them
// does not pay, and above it one per 2^17 entries, at most `threads` (past that
// the waits between the steps cost more than the threads bring).
inline bool large_move_model(arma::uword n, arma::uword m) {
  return n * m >= (arma::uword(1) << 19);
}
inline int single_move_threads(arma::uword n, arma::uword m, int threads) {
  if (!large_move_model(n, m)) return 1;
  return static_cast<int>(std::min<arma::uword>(std::max(1, threads), (n * m) >> 17));
}

// Kernel exponent 1 throughout, as in ExchangeModel, whose exact factorisation
// this model extends.
class MoveModel {
 public:
  MoveModel(const arma::mat& design, const arma::mat& qmc, double beta, double nugget);

  // Recomputes everything from the current design exactly, its O(n^2 m)
  // product on `threads` threads (the result does not depend on their number).
  // Returns false when the correlation matrix cannot be factorised (the model is
  // then unusable).
  bool refactorise(int threads = 1);

  // The m log values after moving `row` to each of the rows p[0], ...,
  // p[count - 1] of `points` by the rank-one update, in one pass over H and one
  // over H K for all of them (column_dots_blocked()), on `threads` threads:
  // column t of `out` (resized to m x count) for p[t]. ws.made[t] is 0, and
  // column t unset, when that moved design's correlation matrix would not be
  // positive definite (for example a point already there). With `limits` (m
  // values), qmc point u's log value is computed only where its squared length
  // after the move is below limits[u] (or NaN), and is +Inf elsewhere. The
  // values do not depend on `count` or `threads`.
  void move_log_values(arma::uword row, const arma::mat& points, const arma::uword* p,
                       arma::uword count, MoveWorkspace& ws, arma::mat& out,
                       const double* limits = nullptr, int threads = 1) const;
  // The same for row p alone, into `out` (resized); false when not positive definite.
  bool move_log_values(arma::uword row, const arma::mat& points, arma::uword p,
                       MoveWorkspace& ws, arma::rowvec& out) const;

  // The log of the soft fill distance (mean over the qmc points of their squared
  // distance to the nearest design row to the power 16, to the power 1/32): the
  // fill distance, smoothed so that every qmc point counts a little. Now, and
  // after moving `row` to row p of `points`.
  double log_soft_fill() const;
  double log_soft_fill_after(arma::uword row, const arma::mat& points,
                             arma::uword p) const;
  // The largest distance from a qmc point to its nearest design row.
  double fill_distance() const;

  // Which rows may move (empty, the default: all). Pairs of two fixed rows cannot
  // change, and may even coincide (a run given twice): the smallest distance
  // leaves them out. refactorise() must follow.
  void set_free_rows(const std::vector<bool>& is_free) { is_free_ = is_free; }

  // The smallest squared distance between two design rows of which at least one
  // is free, now and after the move.
  double smallest_squared() const { return closest_.squared; }
  double smallest_squared_after(arma::uword row, const arma::mat& points,
                                arma::uword p) const;

  // Moves `row` to row p of `points` in the design only; refactorise() must follow.
  void move(arma::uword row, const arma::mat& points, arma::uword p);

  // Moves `row` to row p of `points` and brings the model up to date by the
  // rank-two update (construct/exchange_model.h), in O(n^2 + n m) for the factor
  // and O(n m d) for the geometry, the factor's qmc columns on `threads` threads.
  // Returns false (and changes nothing) when the moved design's correlation
  // matrix would not be positive definite.
  bool accept_move(arma::uword row, const arma::mat& points, arma::uword p,
                   MoveWorkspace& ws, int threads = 1);

  const ExchangeModel& factor() const { return factor_; }
  const arma::mat& design() const { return factor_.design(); }
  const arma::vec& log_values() const { return factor_.log_values(); }
  // The qmc points' squared distance to their nearest design row.
  const std::vector<double>& nearest() const { return nearest_; }

 private:
  // k(design row k, row p of points) for every row k, 0 on `row`, into the n
  // values at `cross`.
  void cross_kernels(arma::uword row, const arma::mat& points, arma::uword p,
                     double* cross) const;
  // Row p of `points`' kernel value with qmc point u, in the column's scaled units.
  double scaled_kernel_of(const arma::mat& points, arma::uword p, arma::uword u) const;
  // q_S(u), how well the design without `row` explains qmc point u, formed from the
  // other rows' kernels alone; `w` (n values) gets R_SS^-1 k_S(u), 0 on `row`.
  double explained_without(arma::uword row, arma::uword u, double* w) const;
  // The qmc points' nearest rows and the closest pair, from the design.
  void measure_geometry();
  // The same after `row` alone has moved: only the qmc points whose nearest or
  // second nearest row it was are measured against every row.
  void update_geometry(arma::uword row);
  // Qmc point u's two nearest rows, scanning every row from the values held
  // (+Inf for a fresh scan).
  void measure_nearest(arma::uword u);
  // Row k, at squared distance d2 from qmc point u, as one of u's two nearest if
  // it is nearer than they are (ties keep the row held).
  void offer_nearest(arma::uword u, arma::uword k, double d2);
  void measure_fill_scale();
  // The closest pair of rows that counts, over all rows.
  void measure_closest_pair();

  ExchangeModel factor_;
  arma::rowvec column_scale_;             // exp of each qmc column's log scale
  std::vector<double> nearest_;           // per qmc point: squared distance to its
  std::vector<double> second_;            // nearest design row and second nearest,
  std::vector<arma::uword> nearest_row_;  // and which rows they are
  std::vector<arma::uword> second_row_;
  double fill_scale_ = 1.0;         // the largest of nearest_ (> 0), a normaliser
  ClosestPair closest_{0.0, 0, 1};  // the closest pair of rows that counts
  std::vector<bool> is_free_;       // per row, or empty: every row free
  // Whether the distance between rows i and j counts in the smallest distance.
  bool counts(arma::uword i, arma::uword j) const {
    return is_free_.empty() || is_free_[i] || is_free_[j];
  }
};

}  // namespace vorka

#endif
