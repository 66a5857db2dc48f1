// Glue to R for the routines behind the exported R functions' richer results:
// the augmentation with the rows it added and its log Q, and the optimisation
// with the improved design itself and its number of exchanges.
#include <cstdint>

#include "augment/augment.h"
#include "base/vorka_arma.h"
#include "glue_progress.h"
#include "optimise/optimise.h"

// [[Rcpp::depends(RcppArmadillo)]]

// `progress` is an R function of the number of points added so far, or NULL.
// [[Rcpp::export]]
Rcpp::List augment_design_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                   int n_add, double beta, double nugget, SEXP progress) {
  glue::ThrottledProgress throttled(progress);
  const vorka::AugmentResult result = vorka::augment_design_report(
      design, qmc, n_add, beta, nugget, &Rcpp::checkUserInterrupt, throttled.report());
  Rcpp::IntegerVector added(result.added.size());
  for (std::size_t k = 0; k < result.added.size(); ++k) {
    added[k] = static_cast<int>(result.added[k]) + 1;  // R's 1-based rows
  }
  return Rcpp::List::create(
      Rcpp::Named("design") = result.design, Rcpp::Named("added") = added,
      Rcpp::Named("log_values") = result.log_values.t().eval(),
      Rcpp::Named("log_Q") = result.log_q, Rcpp::Named("device") = "CPU");
}

// The arguments of soft_opt_cpu_rcpp, in its order.
// [[Rcpp::export]]
Rcpp::List optimize_design_cpu_rcpp(const arma::mat& qmc, const arma::mat& design,
                                    int n_shifts, int n_points, double shift,
                                    int swap_width, int swap_block,
                                    const std::string& mode, const double nugget) {
  const vorka::OptimisationReport report =
      vorka::soft_opt_report(qmc, design, n_shifts, n_points, shift, swap_width,
                             swap_block, mode, nugget, &Rcpp::checkUserInterrupt);
  return Rcpp::List::create(
      Rcpp::Named("design") = report.design, Rcpp::Named("expanded") = report.best.design,
      Rcpp::Named("log_Q") = report.best.score,
      Rcpp::Named("exchanges") = static_cast<double>(report.exchanges),
      Rcpp::Named("device") = "CPU");
}
