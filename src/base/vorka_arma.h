// The one place that decides how Armadillo is configured: every translation unit
// goes through RcppArmadillo's headers so that Armadillo's output and settings are
// the same in the numeric core and in the glue to R.
#ifndef VORKA_BASE_VORKA_ARMA_H
#define VORKA_BASE_VORKA_ARMA_H

#include <RcppArmadillo.h>

#endif
