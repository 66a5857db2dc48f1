// Squared Euclidean distance between two rows of a design, shared by the
// exchange search's distance rule and the maximin search.
#ifndef VORKA_PAIR_DISTANCE_H
#define VORKA_PAIR_DISTANCE_H

#include "vorka_arma.h"

namespace vorka {

inline double squared_distance(const arma::mat& X, arma::uword i, arma::uword j) {
  double sum = 0.0;
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    const double diff = X.at(i, c) - X.at(j, c);
    sum += diff * diff;
  }
  return sum;
}

}  // namespace vorka

#endif
