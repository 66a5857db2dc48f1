// The maximin search: swaps of one column's entries between two rows that push
// the closest rows of a design apart, scored by the phi_p criterion on pairwise
// distances in O(n) per swap. Swaps keep every column's set of values.
#ifndef VORKA_CONSTRUCT_MAXIMIN_SEARCH_H
#define VORKA_CONSTRUCT_MAXIMIN_SEARCH_H

#include <cstdint>
#include <vector>

#include "base/interrupt.h"
#include "base/vorka_arma.h"

namespace vorka {

struct MaximinSettings {
  int candidates;      // swaps scored in this call
  double power;        // p of phi_p = (sum over pairs of distance^-p)^(1/p)
  std::uint64_t seed;  // of the candidate stream
};

struct MaximinOutcome {
  arma::mat design;
  double
      phi;  // phi_p of the returned design (pairs with a free row), from its coordinates
  int accepted;
  // One row per scored candidate: column, row a, row b (0-based), the change in
  // the sum of distance^-p over pairs with a free row, in units of the
  // start's smallest such distance^-p, and 1 if accepted.
  arma::mat trace;
};

// phi_p over the pairs of rows of `design` of which at least one is free, from
// its coordinates; +Inf when two such rows coincide.
double phi_p(const arma::mat& design, const std::vector<bool>& is_free, double power);

// Only rows listed in `free_rows` (0-based, at least two distinct) change; a swap
// is kept when it lowers phi_p over the pairs with a free row (pairs of two fixed
// rows never change). Half of the candidates move a row of the closest such pair.
// Raises the errors of FreeRows, then "design must be a nonempty matrix.",
// "design must contain only finite values.", "power must be positive and
// finite." and "The design's rows must be distinct." `check_interrupt` runs
// before every candidate.
MaximinOutcome maximin_search(const arma::mat& design, const arma::uvec& free_rows,
                              const MaximinSettings& settings,
                              InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
