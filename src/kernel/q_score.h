// The Q score of a design: every qmc point's log(k(u)' R^-1 k(u)), their minimum
// log Q, Q and the normalised Q. Arguments are validated here, in a fixed order.
#ifndef VORKA_KERNEL_Q_SCORE_H
#define VORKA_KERNEL_Q_SCORE_H

#include "base/interrupt.h"
#include "base/vorka_arma.h"

namespace vorka {

struct QScore {
  arma::vec log_values;  // m values, one per qmc row
  double log_Q;
  double Q;
  double normalized_Q;  // exp(log_Q / d)
};

// The checks of a scoring call's inputs, in this order, the first failure
// raised: "design must be a nonempty matrix.", "qmc must be nonempty and have the
// same column count as design.", "design and qmc must contain only finite
// values.", then alpha, beta (positive and finite) and nugget (nonnegative and
// finite), each named in its sentence.
void validate_score_inputs(const arma::mat& qmc, const arma::mat& design, double alpha,
                           double beta, double nugget);

// qmc is m x d, design n x d; both are read only. `check_interrupt` runs between
// the steps of the evaluation (see evaluate_log_values) and may throw to end it.
// `threads` solve panels of qmc points side by side; the score is the same for
// any number of them.
QScore q_score(const arma::mat& qmc, const arma::mat& design, double alpha, double beta,
               double nugget, InterruptCheck check_interrupt = never_interrupted,
               int threads = 1);

}  // namespace vorka

#endif
