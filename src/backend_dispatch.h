// The capability report, built around a CUDA information function so that the
// fallback record (used when that function throws) can be exercised.
#ifndef VORKA_BACKEND_DISPATCH_H
#define VORKA_BACKEND_DISPATCH_H

#include "vorka_arma.h"

namespace vorka {

using CudaInfoFunction = Rcpp::List (*)(bool);

// list(cpu, metal, cuda); `cuda_info` is called exactly once, and a standard
// exception from it is replaced by a four-element record carrying its message.
Rcpp::List capability_report(bool flag, CudaInfoFunction cuda_info);

}  // namespace vorka

#endif
