// The design optimisation: one swap-search pass over a starting design, scored in
// the standard mode (dense refactorisation of every candidate) or in the strict
// mode (selected by the mode string "strict").
#ifndef VORKA_OPTIMISE_OPTIMISE_H
#define VORKA_OPTIMISE_OPTIMISE_H

#include <cstdint>
#include <string>

#include "base/vorka_arma.h"
#include "optimise/swap_search.h"

namespace vorka {

// True only for the six bytes "strict": any other string, including "Strict",
// "strict " and "", selects the standard mode.
bool is_strict_mode(const std::string& mode);

// What one optimisation did: the mode's scored design (for instance the
// expanded design) with its log Q, the n x d design itself after the accepted
// exchanges, and how many exchanges were accepted.
struct OptimisationReport {
  ScoredDesign best;
  arma::mat design;
  std::int64_t exchanges = 0;
};

// Scores the starting design `current`, then runs the swap search with `score`.
// Returns the best scored design and the number of accepted exchanges; `current`
// is updated in place and ends as the design after the accepted exchanges.
OptimisationReport optimise_with(arma::mat& current, int n_points,
                                 const SwapWindow& window, const DesignScorer& score,
                                 InterruptCheck check_interrupt);

// Optimises `design` (n x d) against `qmc` (m x d), both read only: beta =
// 1 / (2 n_points)^2, alpha = 1. Returns the best design the mode reports (in the
// standard mode the expanded design of the final design, (n_shifts + 1) n x d) and
// its log Q. Nothing is validated; bad sizes surface as the matrix library's
// errors. `check_interrupt` runs before every scored candidate and between the
// steps of its scoring.
ScoredDesign soft_opt(const arma::mat& qmc, const arma::mat& design, int n_shifts,
                      int n_points, double shift, int swap_width, int swap_block,
                      const std::string& mode, double nugget,
                      InterruptCheck check_interrupt = never_interrupted);

// The same optimisation, also returning the improved n x d design (in either
// mode the design whose expanded or chained design `best` holds) and the number
// of accepted exchanges.
OptimisationReport soft_opt_report(const arma::mat& qmc, const arma::mat& design,
                                   int n_shifts, int n_points, double shift,
                                   int swap_width, int swap_block,
                                   const std::string& mode, double nugget,
                                   InterruptCheck check_interrupt);

}  // namespace vorka

#endif
