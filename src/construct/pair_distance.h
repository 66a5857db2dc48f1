// Squared Euclidean distances between design rows and the scan for the closest
// pair of rows, shared by the exchange search's distance rule and the maximin
// search.
#ifndef VORKA_CONSTRUCT_PAIR_DISTANCE_H
#define VORKA_CONSTRUCT_PAIR_DISTANCE_H

#include <limits>

#include "base/vorka_arma.h"

namespace vorka {

// The squared distance between row i of A and row j of B over A's columns (B has
// at least as many; unchecked), summed in column order.
inline double squared_distance(const arma::mat& A, arma::uword i, const arma::mat& B,
                               arma::uword j) {
  double sum = 0.0;
  for (arma::uword c = 0; c < A.n_cols; ++c) {
    const double diff = A.at(i, c) - B.at(j, c);
    sum += diff * diff;
  }
  return sum;
}

// The same between two rows of one matrix.
inline double squared_distance(const arma::mat& X, arma::uword i, arma::uword j) {
  return squared_distance(X, i, X, j);
}

// A pair of rows i > j and their squared distance.
struct ClosestPair {
  double squared;
  arma::uword i;
  arma::uword j;
};

// The closest of the pairs of n rows that `counts(i, j)` admits, by
// `squared(i, j)`. Pairs are visited for i = 1, ..., n - 1 and j = 0, ..., i - 1;
// a tie keeps the pair visited first and a NaN distance is never the closest.
// {+Inf, 0, 1} when no pair is admitted.
template <typename Squared, typename Counts>
ClosestPair closest_pair(arma::uword n, Squared squared, Counts counts) {
  ClosestPair closest{std::numeric_limits<double>::infinity(), 0, 1};
  for (arma::uword i = 1; i < n; ++i) {
    for (arma::uword j = 0; j < i; ++j) {
      if (!counts(i, j)) continue;
      const double value = squared(i, j);
      if (value < closest.squared) closest = {value, i, j};
    }
  }
  return closest;
}

// The smallest squared distance between two rows of X; +Inf for fewer than two.
inline double smallest_squared_distance(const arma::mat& X) {
  return closest_pair(
             X.n_rows,
             [&](arma::uword i, arma::uword j) { return squared_distance(X, i, j); },
             [](arma::uword, arma::uword) { return true; })
      .squared;
}

}  // namespace vorka

#endif
