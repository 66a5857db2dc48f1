// Glue to R for the three CPU routines among the first ten: each exported
// function converts nothing itself (the generated wrapper in RcppExports.cpp
// does) and only forwards to the numeric core and packs its result into a named
// list. compileAttributes() registers routines file by file in the order of the
// file names: glue_cpu.cpp, then glue_devices.cpp, keep the ten first.
//
// Parameter declarations fix the order in which the wrapper converts arguments:
// a const or const& parameter converts where the wrapper declares it, a by-value
// parameter when the call's arguments are evaluated (right to left under g++).
#include "augment/augment.h"
#include "base/vorka_arma.h"
#include "kernel/q_score.h"
#include "optimise/optimise.h"

// [[Rcpp::depends(RcppArmadillo)]]

// The evaluation polls R for a user interrupt between panels of qmc points.
// Converts qmc, design, then alpha, beta, nugget in that order.
// [[Rcpp::export]]
Rcpp::List Q_score_cpu_rcpp(const arma::mat& qmc, const arma::mat& design,
                            const double alpha, const double beta, const double nugget) {
  const vorka::QScore score =
      vorka::q_score(qmc, design, alpha, beta, nugget, &Rcpp::checkUserInterrupt);
  return Rcpp::List::create(
      Rcpp::Named("log_values") = score.log_values, Rcpp::Named("log_Q") = score.log_Q,
      Rcpp::Named("Q") = score.Q, Rcpp::Named("normalized_Q") = score.normalized_Q);
}

// The swap search polls R for a user interrupt before every scored candidate.
// Converts qmc, design, then mode and nugget (const parameters, in declaration
// order), then the by-value swap_block, swap_width, shift, n_points, n_shifts.
// [[Rcpp::export]]
Rcpp::List soft_opt_cpu_rcpp(const arma::mat& qmc, const arma::mat& design, int n_shifts,
                             int n_points, double shift, int swap_width, int swap_block,
                             const std::string& mode, const double nugget) {
  const vorka::ScoredDesign best =
      vorka::soft_opt(qmc, design, n_shifts, n_points, shift, swap_width, swap_block,
                      mode, nugget, &Rcpp::checkUserInterrupt);
  return Rcpp::List::create(Rcpp::Named("design") = best.design,
                            Rcpp::Named("log_Q") = best.score,
                            Rcpp::Named("device") = "CPU");
}

// The greedy loop polls R for a user interrupt before every tried point.
// Converts design, qmc, then nugget, beta, n_add: by-value scalars convert as the
// call's arguments are evaluated.
// [[Rcpp::export]]
Rcpp::List soft_augment_cpu_rcpp(const arma::mat& design, const arma::mat& qmc, int n_add,
                                 double beta, double nugget) {
  const arma::mat grown =
      vorka::augment_design(design, qmc, n_add, beta, nugget, &Rcpp::checkUserInterrupt);
  return Rcpp::List::create(Rcpp::Named("design") = grown, Rcpp::Named("device") = "CPU");
}
