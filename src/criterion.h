// The dense evaluation of a design's per-point log values: correlation matrix,
// Cholesky factor, scaled cross kernel and triangular solve. Shared by the Q
// score and the standard optimisation, which differ in what a failed
// factorisation means and so report it themselves.
#ifndef VORKA_CRITERION_H
#define VORKA_CRITERION_H

#include "vorka_arma.h"

namespace vorka {

// Working matrices of one evaluation; reused (resized, not reallocated when the
// size is unchanged) across evaluations of designs of the same size.
struct CriterionWorkspace {
  arma::mat correlation;   // N x N correlation matrix of the design
  arma::mat factor;        // its lower Cholesky factor
  arma::mat solved_rhs;    // N x m: the column-scaled cross kernel, then, solved in
                           // place, factor^-1 times it
  arma::rowvec log_scale;  // 1 x m log scale of each cross-kernel column
  arma::rowvec sum_sq;     // 1 x m squared length of each column of solved_rhs
};

// Solves L X = B for X by forward substitution, overwriting B with X (no copy, no
// condition estimate, and no fallback to an approximate solution). Raises
// "solve(): solution not found" when a diagonal entry of L is exactly zero.
void solve_lower_in_place(const arma::mat& L, arma::mat& B);

// Fills `ws` (updated in place) for `design` against `qmc` and writes the m log
// values into `log_values`. Returns false, leaving the rest undone, when the
// correlation matrix cannot be factorised. A failed triangular solve raises
// "solve(): solution not found".
bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values);

}  // namespace vorka

#endif
