// The glue's progress adapter: an R function (or NULL) turned into the core's
// ProgressReport.
#ifndef VORKA_GLUE_PROGRESS_H
#define VORKA_GLUE_PROGRESS_H

#include <chrono>

#include "base/progress.h"
#include "base/vorka_arma.h"

namespace glue {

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

}  // namespace glue

#endif
