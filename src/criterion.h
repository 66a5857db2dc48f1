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
  arma::mat scaled_rhs;    // N x m column-scaled cross kernel
  arma::mat solved_rhs;    // factor^-1 * scaled_rhs
  arma::rowvec log_scale;  // 1 x m log scale of each column of scaled_rhs
  arma::rowvec sum_sq;     // 1 x m squared length of each column of solved_rhs
};

// Fills `ws` (updated in place) for `design` against `qmc` and writes the m log
// values into `log_values`. Returns false, leaving the rest undone, when the
// correlation matrix cannot be factorised. A failed triangular solve raises
// "solve(): solution not found".
bool evaluate_log_values(const arma::mat& qmc, const arma::mat& design, double alpha,
                         double beta, double nugget, CriterionWorkspace& ws,
                         arma::vec& log_values);

}  // namespace vorka

#endif
