// The CUDA entry points of a build without CUDA: every computation reports that
// the backend is unavailable, and the information record carries the same text.
#include "backends/cuda_backend.h"

namespace vorka {

std::string cuda_unavailable_reason() {
  return "CUDA acceleration is supported only on Linux; Windows uses CPU.";
}

void stop_cuda_unavailable() {
  throw Rcpp::exception(cuda_unavailable_reason().c_str(), /*include_call=*/true);
}

}  // namespace vorka

Rcpp::List vorka_cuda_q(const arma::mat&, const arma::mat&, double, double, double) {
  vorka::stop_cuda_unavailable();
}

Rcpp::List vorka_cuda_opt(const arma::mat&, const arma::mat&, int, int, double, int, int,
                          const std::string&, double) {
  vorka::stop_cuda_unavailable();
}

Rcpp::List vorka_cuda_augment(const arma::mat&, const arma::mat&, int, double, double) {
  vorka::stop_cuda_unavailable();
}

Rcpp::List vorka_cuda_info(bool) {
  using Rcpp::Named;
  return Rcpp::List::create(
      Named("compiled") = false, Named("available") = false, Named("device") = R_NilValue,
      Named("reason") = vorka::cuda_unavailable_reason(),
      Named("helper_abi") = R_NilValue, Named("toolkit_version") = R_NilValue,
      Named("runtime_version") = R_NilValue, Named("driver_version") = R_NilValue,
      Named("compute_capability") = R_NilValue, Named("helper_path") = R_NilValue);
}
