// Glue: the library's own failures reach R as Rcpp exceptions, whose condition
// class is "Rcpp::exception".
#include "base/errors.h"

#include <Rcpp.h>

#include <stdexcept>

namespace vorka {

void fail(const char* message) { Rcpp::stop(message); }

void fail_index_out_of_bounds() {
  throw std::out_of_range("Mat::operator(): index out of bounds");
}

}  // namespace vorka
