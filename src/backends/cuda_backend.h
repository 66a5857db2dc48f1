// CUDA entry points. This build has no CUDA backend: the computing entry points
// raise the unavailability error and the information record says why. A build
// with a CUDA backend supplies its own cuda_backend.cpp behind these declarations.
#ifndef VORKA_BACKENDS_CUDA_BACKEND_H
#define VORKA_BACKENDS_CUDA_BACKEND_H

#include <string>

#include "base/vorka_arma.h"

namespace vorka {

// Why CUDA cannot be used: the error message of the entry points and the
// "reason" of the information record, so the two always agree.
std::string cuda_unavailable_reason();

// Throws an Rcpp::exception carrying cuda_unavailable_reason().
[[noreturn]] void stop_cuda_unavailable();

}  // namespace vorka

Rcpp::List vorka_cuda_q(const arma::mat& qmc, const arma::mat& design, double alpha,
                        double beta, double nugget);
Rcpp::List vorka_cuda_opt(const arma::mat& qmc, const arma::mat& design, int n_shifts,
                          int n_points, double shift, int swap_width, int swap_block,
                          const std::string& mode, double nugget);
Rcpp::List vorka_cuda_augment(const arma::mat& design, const arma::mat& qmc, int n_add,
                              double beta, double nugget);
// The ten-element CUDA information record; `flag` is not read by this build.
Rcpp::List vorka_cuda_info(bool flag);

#endif
