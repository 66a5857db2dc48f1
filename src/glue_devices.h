// The capability report, built around a CUDA information function so that the
// fallback record (used when that function throws) can be exercised.
#ifndef VORKA_GLUE_DEVICES_H
#define VORKA_GLUE_DEVICES_H

#include "base/vorka_arma.h"

namespace vorka {

using CudaInfoFunction = Rcpp::List (*)(bool);

// list(cpu, metal, cuda); `cuda_info` is called exactly once, and a standard
// exception from it is replaced by a four-element record carrying its message.
Rcpp::List capability_report(bool flag, CudaInfoFunction cuda_info);

}  // namespace vorka

#endif
