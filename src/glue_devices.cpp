// The backend routines R calls besides the CPU ones: CUDA routines forward to the
// CUDA entry points, Metal routines report that Metal is unavailable, and the
// capability report describes all three backends.
#include "glue_devices.h"

#include <exception>
#include <string>

#include "backends/cuda_backend.h"

// [[Rcpp::depends(RcppArmadillo)]]

namespace vorka {

namespace {

// Both `device` and `reason` are SEXP so that either can hold a string or NULL. A NULL still takes
// its place in the list, so the record has four named elements in every case.
Rcpp::List backend_record(bool compiled, bool available, SEXP device, SEXP reason) {
  return Rcpp::List::create(
      Rcpp::Named("compiled") = compiled, Rcpp::Named("available") = available,
      Rcpp::Named("device") = device, Rcpp::Named("reason") = reason);
}

}  // namespace

// `flag` reaches only the CUDA query; the CPU and Metal records are fixed.
Rcpp::List capability_report(bool flag, CudaInfoFunction cuda_info) {
  Rcpp::List metal = backend_record(false, false, R_NilValue,
                                    Rcpp::wrap("Metal backend was not compiled."));
  Rcpp::List cuda;
  // Without this catch, a failing CUDA query would also cost the caller the CPU and Metal records.
  // Rcpp::stop raises a std::exception, so it ends here too; an exception of another type still
  // leaves the function.
  try {
    // On success the list is passed on as it came, with no check of its elements.
    cuda = cuda_info(flag);
  } catch (const std::exception& e) {
    // Building a std::string from a null pointer is undefined, so a null message becomes a NULL
    // reason.
    const char* what = e.what();
    cuda = backend_record(false, false, R_NilValue,
                          what ? Rcpp::wrap(std::string(what)) : R_NilValue);
  }
  Rcpp::List cpu = backend_record(true, true, Rcpp::wrap("CPU"), R_NilValue);
  return Rcpp::List::create(Rcpp::Named("cpu") = cpu, Rcpp::Named("metal") = metal,
                            Rcpp::Named("cuda") = cuda);
}

}  // namespace vorka

// [[Rcpp::export]]
Rcpp::List soft_backend_capabilities_rcpp(bool flag) {
  return vorka::capability_report(flag, vorka_cuda_info);
}

// The Metal routines read none of their arguments; all arrive by value.

// [[Rcpp::export]]
Rcpp::List soft_q_metal_rcpp(const arma::mat& qmc, const arma::mat& design, double alpha,
                             double beta, double nugget, std::string metal_arg) {
  // Rcpp::stop throws, so no return value is needed. The wrapper has converted the arguments by
  // then, so one that cannot be converted raises its own error first.
  Rcpp::stop("Metal backend is unavailable.");
}

// [[Rcpp::export]]
Rcpp::List soft_q_cuda_rcpp(const arma::mat& qmc, const arma::mat& design, double alpha,
                            double beta, double nugget) {
  // Unlike in the capability report, an exception here is not caught and travels on to the
  // wrapper.
  return vorka_cuda_q(qmc, design, alpha, beta, nugget);
}

// [[Rcpp::export]]
Rcpp::List soft_opt_metal_rcpp(const arma::mat& qmc, const arma::mat& design,
                               int n_shifts, int n_points, double shift, int swap_width,
                               int swap_block, std::string mode, double nugget,
                               std::string metal_arg) {
  Rcpp::stop("Metal backend is unavailable.");
}

// [[Rcpp::export]]
Rcpp::List soft_opt_cuda_rcpp(const arma::mat& qmc, const arma::mat& design, int n_shifts,
                              int n_points, double shift, int swap_width, int swap_block,
                              std::string mode, double nugget) {
  return vorka_cuda_opt(qmc, design, n_shifts, n_points, shift, swap_width, swap_block,
                        mode, nugget);
}

// [[Rcpp::export]]
Rcpp::List soft_augment_metal_backend_rcpp(const arma::mat& design, const arma::mat& qmc,
                                           int n_add, double beta, double nugget,
                                           std::string metal_arg) {
  Rcpp::stop("Metal backend is unavailable.");
}

// [[Rcpp::export]]
Rcpp::List soft_augment_cuda_backend_rcpp(const arma::mat& design, const arma::mat& qmc,
                                          int n_add, double beta, double nugget) {
  // The design comes before the qmc points here, the reverse of the two routines above; both are
  // matrices, so exchanging them would still compile.
  return vorka_cuda_augment(design, qmc, n_add, beta, nugget);
}
