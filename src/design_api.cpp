// Glue to R for design construction: converts and forwards to the exchange
// search and its rank-two swap scoring and to the maximin search, and packs
// results into named lists.
// Rows and columns are 1-based on the R side and 0-based in the core.
#include "exchange_model.h"
#include "exchange_search.h"
#include "maximin_search.h"
#include "vorka_arma.h"

// [[Rcpp::depends(RcppArmadillo)]]

// The exchange search polls R for a user interrupt before every candidate.
// `seed` is a whole number in [0, 2^31) drawn from R's generator by the caller.
// [[Rcpp::export]]
Rcpp::List design_exchange_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                    const arma::uvec& free_rows, const double beta,
                                    const double nugget, const int candidates,
                                    const int tail_points, const double min_gain,
                                    const bool keep_min_distance, const double seed) {
  const vorka::ExchangeSettings settings{candidates, tail_points, min_gain, keep_min_distance,
                                         static_cast<std::uint64_t>(seed)};
  const vorka::ExchangeOutcome outcome =
      vorka::exchange_search(design, qmc, free_rows - 1, beta, nugget, settings,
                             &Rcpp::checkUserInterrupt);
  arma::mat trace = outcome.trace;
  trace.cols(0, 2) += 1.0;
  return Rcpp::List::create(Rcpp::Named("design") = outcome.design,
                            Rcpp::Named("log_Q") = outcome.log_Q,
                            Rcpp::Named("objective") = outcome.objective,
                            Rcpp::Named("accepted") = outcome.accepted,
                            Rcpp::Named("trace") = trace);
}

// The m log values of `design` after swapping design[row_a, column] and
// design[row_b, column], by the rank-two update (NULL when its 2 x 2 systems
// are not positive definite).
// [[Rcpp::export]]
SEXP design_swap_log_values_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                     const double beta, const double nugget,
                                     const int column, const int row_a, const int row_b) {
  vorka::ExchangeModel model(design, qmc, beta, nugget);
  if (!model.refactorise()) Rcpp::stop("The design's correlation matrix cannot be factorised.");
  const arma::uword c = column - 1, a = row_a - 1, b = row_b - 1;
  if (c >= design.n_cols || a >= design.n_rows || b >= design.n_rows || a == b) {
    Rcpp::stop("The swap must name a column and two different rows of the design.");
  }
  vorka::SwapWorkspace ws;
  arma::rowvec values;
  if (!model.swap_log_values({c, a, b}, ws, values)) return R_NilValue;
  return Rcpp::wrap(values);
}

// The maximin search polls R for a user interrupt before every candidate.
// `seed` is a whole number in [0, 2^31) drawn from R's generator by the caller.
// [[Rcpp::export]]
Rcpp::List design_maximin_cpu_rcpp(const arma::mat& design, const arma::uvec& free_rows,
                                   const int candidates, const double power,
                                   const double seed) {
  const vorka::MaximinSettings settings{candidates, power, static_cast<std::uint64_t>(seed)};
  const vorka::MaximinOutcome outcome =
      vorka::maximin_search(design, free_rows - 1, settings, &Rcpp::checkUserInterrupt);
  arma::mat trace = outcome.trace;
  trace.cols(0, 2) += 1.0;
  return Rcpp::List::create(Rcpp::Named("design") = outcome.design,
                            Rcpp::Named("phi") = outcome.phi,
                            Rcpp::Named("accepted") = outcome.accepted,
                            Rcpp::Named("trace") = trace);
}
