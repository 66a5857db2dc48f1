// Glue to R for the routines behind the exported R functions' richer results:
// the augmentation with the rows it added and its log Q, and the optimisation
// with the improved design itself and its number of exchanges.
#include <chrono>
#include <cstdint>

#include "augment/augment.h"
#include "base/vorka_arma.h"
#include "optimise/optimise.h"

// [[Rcpp::depends(RcppArmadillo)]]

namespace {

// Calls an R function with the number of steps done: after the first step, so
// that a bar learns the work has begun however fast it is, then at most every
// 0.2 s (and never when the caller gave none), so that a progress bar costs
// nothing. A value that is neither NULL nor a function is refused at once.
class ThrottledProgress {
 public:
  explicit ThrottledProgress(SEXP callback) : callback_(checked_callback(callback)) {}

  vorka::ProgressReport report() {
    if (Rf_isNull(callback_)) return {};
    return [this](int done) {
      const auto now = std::chrono::steady_clock::now();
      if (reported_ && now - last_ < std::chrono::milliseconds(200)) return;
      reported_ = true;
      last_ = now;
      Rcpp::Function call(callback_);
      call(done);
    };
  }

 private:
  // Converting to Rcpp::Function raises Rcpp's not_compatible for a non-function.
  static SEXP checked_callback(SEXP callback) {
    if (Rf_isNull(callback)) return R_NilValue;
    return Rcpp::Function(callback);
  }

  Rcpp::RObject callback_;
  bool reported_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

// `progress` is an R function of the number of points added so far, or NULL.
// [[Rcpp::export]]
Rcpp::List augment_design_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                   int n_add, double beta, double nugget, SEXP progress) {
  ThrottledProgress throttled(progress);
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
