// The maximin search loop: see construct/maximin_search.h. Squared distances are kept for
// every pair and updated in O(n) per swap, since a swap in column c moves rows a
// and b only along c and leaves their distance to each other as it was; the
// rows of an accepted swap are recomputed from the coordinates, so no rounding
// accumulates.
#include "construct/maximin_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "construct/column_swap.h"
#include "construct/pair_distance.h"
#include "kernel/log_values.h"

namespace vorka {

namespace {

// Pairwise squared distances and the terms (distance^2 / unit)^(-p/2) of phi_p
// over the pairs with at least one free row (the others never change), in
// units of the start's smallest such squared distance, so that the terms
// neither overflow nor underflow for any p of practical use.
class PairTerms {
 public:
  PairTerms(const arma::mat& design, const std::vector<bool>& is_free, double power)
      : n_(design.n_rows),
        half_power_(power / 2.0),
        is_free_(is_free),
        squared_(n_, n_, arma::fill::zeros),
        terms_(n_, n_, arma::fill::zeros) {
    for (arma::uword i = 0; i < n_; ++i) {
      for (arma::uword j = 0; j < i; ++j) {
        squared_.at(i, j) = squared_.at(j, i) = squared_distance(design, i, j);
      }
    }
    unit_ = closest_pair().squared;
    if (!(unit_ > 0.0)) fail("The design's rows must be distinct.");
    for (arma::uword i = 0; i < n_; ++i) {
      for (arma::uword j = 0; j < i; ++j) {
        if (counts(i, j)) terms_.at(i, j) = terms_.at(j, i) = term(squared_.at(i, j));
      }
    }
  }

  // The change in the sum of terms that `swap` of two free rows makes. The two
  // rows' distance to each other does not change.
  double swap_change(const arma::mat& X, const ColumnSwap& swap) const {
    const arma::uword c = swap.column, a = swap.row_a, b = swap.row_b;
    const double xa = X.at(a, c), xb = X.at(b, c);
    double change = 0.0;
    for (arma::uword k = 0; k < n_; ++k) {
      if (k == a || k == b) continue;
      const double xk = X.at(k, c);
      const double shift = (xb - xk) * (xb - xk) - (xa - xk) * (xa - xk);
      change += term(squared_.at(a, k) + shift) + term(squared_.at(b, k) - shift) -
                terms_.at(a, k) - terms_.at(b, k);
    }
    return change;
  }

  // Takes the distances of row r afresh from the coordinates.
  void refresh_row(const arma::mat& X, arma::uword r) {
    for (arma::uword k = 0; k < n_; ++k) {
      if (k == r) continue;
      squared_.at(r, k) = squared_.at(k, r) = squared_distance(X, r, k);
      terms_.at(r, k) = terms_.at(k, r) = term(squared_.at(r, k));
    }
  }

  // The closest pair that has a free row.
  ClosestPair closest_pair() const {
    return vorka::closest_pair(
        n_, [&](arma::uword i, arma::uword j) { return squared_.at(i, j); },
        [&](arma::uword i, arma::uword j) { return counts(i, j); });
  }

 private:
  bool counts(arma::uword i, arma::uword j) const { return is_free_[i] || is_free_[j]; }
  double term(double squared) const { return std::pow(squared / unit_, -half_power_); }

  arma::uword n_;
  double half_power_;
  const std::vector<bool>& is_free_;
  double unit_;
  arma::mat squared_;
  arma::mat terms_;  // zero on pairs of two fixed rows
};

}  // namespace

double phi_p(const arma::mat& design, const std::vector<bool>& is_free, double power) {
  // With the smallest distance factored out: phi_p = (sum (d / d_min)^-p)^(1/p) / d_min.
  auto counts = [&](arma::uword i, arma::uword j) { return is_free[i] || is_free[j]; };
  const double smallest =
      closest_pair(
          design.n_rows,
          [&](arma::uword i, arma::uword j) { return squared_distance(design, i, j); },
          counts)
          .squared;
  if (!(smallest > 0.0)) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (arma::uword i = 1; i < design.n_rows; ++i) {
    for (arma::uword j = 0; j < i; ++j) {
      if (counts(i, j))
        sum += std::pow(squared_distance(design, i, j) / smallest, -power / 2.0);
    }
  }
  return std::pow(sum, 1.0 / power) / std::sqrt(smallest);
}

MaximinOutcome maximin_search(const arma::mat& design, const arma::uvec& free_rows,
                              const MaximinSettings& settings,
                              InterruptCheck check_interrupt) {
  const FreeRows rows(free_rows, design.n_rows);
  if (design.n_cols == 0) fail("design must be a nonempty matrix.");
  if (!all_finite(design.memptr(), design.n_elem)) {
    fail("design must contain only finite values.");
  }
  if (!(settings.power > 0.0) || !is_finite_value(settings.power)) {
    fail("power must be positive and finite.");
  }
  arma::mat X = design;
  const std::vector<bool>& is_free = rows.is_free();
  PairTerms pairs(X, is_free, settings.power);

  SwapStream stream(settings.seed);
  const auto below = [&stream](arma::uword k) { return stream.below(k); };
  SwapTrace trace(5);
  ClosestPair closest = pairs.closest_pair();
  int accepted = 0;

  for (int k = 0; k < settings.candidates; ++k) {
    check_interrupt();
    // Row a: half of the time a free row of the closest pair, else any free row.
    arma::uword a = rows[below(rows.size())];
    if (below(2) == 0) {
      const arma::uword pick = below(2) == 0 ? closest.i : closest.j;
      const arma::uword other = pick == closest.i ? closest.j : closest.i;
      if (is_free[pick]) {
        a = pick;
      } else if (is_free[other]) {
        a = other;
      }
    }
    const arma::uword b = stream.other_row(rows, a);
    const ColumnSwap swap{below(X.n_cols), a, b};

    const double change = pairs.swap_change(X, swap);
    const bool kept = change < 0.0;
    if (kept) {
      apply_swap(X, swap);
      pairs.refresh_row(X, a);
      pairs.refresh_row(X, b);
      closest = pairs.closest_pair();
      ++accepted;
    }
    trace.add(swap, {change, kept ? 1.0 : 0.0});
  }

  MaximinOutcome outcome;
  outcome.design = X;
  outcome.phi = phi_p(X, is_free, settings.power);
  outcome.accepted = accepted;
  outcome.trace = trace.matrix();
  return outcome;
}

}  // namespace vorka
