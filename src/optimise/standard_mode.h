// The standard mode of the design optimisation: every candidate is scored by the
// dense evaluation of its expanded design (the design stacked above its
// single-column shifted copies), with alpha = 1. The kernels between expanded
// rows and qmc points are kept between candidates: an exchange changes only
// 2 (n_shifts + 1) rows, and only those are recomputed.
#ifndef VORKA_OPTIMISE_STANDARD_MODE_H
#define VORKA_OPTIMISE_STANDARD_MODE_H

#include "base/interrupt.h"
#include "base/vorka_arma.h"
#include "kernel/criterion.h"
#include "kernel/kept_kernels.h"
#include "optimise/swap_search.h"

namespace vorka {

// Everything one call of the standard mode keeps between candidates. The working
// matrices are sized by the first evaluation and then rewritten in place.
struct StandardWorkspace {
  StandardWorkspace(const arma::mat& qmc, double beta, double nugget)
      : qmc(qmc), alpha(1.0), beta(beta), nugget(nugget) {}
  StandardWorkspace(const StandardWorkspace&) = delete;
  StandardWorkspace& operator=(const StandardWorkspace&) = delete;

  const arma::mat& qmc;  // m x d, the caller's; outlives the workspace
  const double alpha;
  const double beta;
  const double nugget;
  CriterionWorkspace criterion;  // factor and solved panel
  arma::vec log_values;          // m per-point log values of the last candidate
  KeptKernels kept;              // N x m: kernels of every expanded row with every
                                 // qmc point
  arma::vec row_scratch;         // m: one row of kernels, computed contiguously
};

// The expanded design of `candidate` (n_shifts shifted copies) and its log Q,
// optimisation_score of the per-point log values (+Inf without qmc points; a NaN
// log value raises). `ws` is updated in place. A correlation matrix that cannot be
// factorised raises "CPU Cholesky failed during standard optimization.".
// `check_interrupt` runs between the steps of the evaluation.
ScoredDesign standard_score(StandardWorkspace& ws, const arma::mat& candidate,
                            int n_shifts, double shift,
                            InterruptCheck check_interrupt = never_interrupted);

}  // namespace vorka

#endif
