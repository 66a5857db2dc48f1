// Glue to R for design construction: converts and forwards to the exchange
// search and its rank-two swap scoring, to the maximin search, to the move
// search of region builds, its rank-one move scoring, the smoothed fill and the
// kept move model of their polish, and to the integrated-error search, and packs
// results into named lists.
// Rows and columns are 1-based on the R side and 0-based in the core.
#include <cmath>
#include <cstdint>

#include "base/vorka_arma.h"
#include "construct/exchange_model.h"
#include "construct/exchange_search.h"
#include "construct/imse_search.h"
#include "construct/kept_move_model.h"
#include "construct/maximin_search.h"
#include "construct/move_model.h"
#include "construct/move_search.h"
#include "construct/smooth_fill.h"
#include "glue_progress.h"
#include "kernel/q_score.h"

// [[Rcpp::depends(RcppArmadillo)]]

namespace {

// R's 1-based free rows as 0-based rows. A value that names no row (NA, not
// whole, below 1 or beyond the design) becomes n_rows, which the search refuses
// with its message; no double is converted out of an integer's range.
arma::uvec zero_based_rows(const Rcpp::NumericVector& rows, arma::uword n_rows) {
  arma::uvec zero_based(rows.size());
  for (R_xlen_t k = 0; k < rows.size(); ++k) {
    const double v = rows[k];
    const bool names_row =
        v >= 1.0 && v <= static_cast<double>(n_rows) && v == std::floor(v);
    zero_based[k] = names_row ? static_cast<arma::uword>(v) - 1 : n_rows;
  }
  return zero_based;
}

// The seed of a search's random stream: a whole number in [0, 2^53], the range in
// which every whole double is exact.
std::uint64_t stream_seed(double seed) {
  if (!(seed >= 0.0 && seed <= 9007199254740992.0 && seed == std::floor(seed))) {
    Rcpp::stop("`seed` must be a whole number between 0 and 2^53.");
  }
  return static_cast<std::uint64_t>(seed);
}

// A search's time budget.
void check_seconds(double seconds) {
  if (!(seconds >= 0.0)) Rcpp::stop("`seconds` must be a number of at least 0.");
}

// The thread count and time budget of a batched search.
void check_threads_and_seconds(int threads, double seconds) {
  if (threads < 1) {  // NA, INT_MIN, included
    Rcpp::stop("`threads` must be a whole number of at least 1.");
  }
  check_seconds(seconds);
}

// The power of a smoothed fill.
void check_fill_power(int power) {
  if (!vorka::valid_fill_power(power))
    Rcpp::stop("`power` must be 2^k with k at least 1.");
}

// The tag of a kept move model's external pointer, which tells it from any other.
SEXP kept_model_tag() {
  static SEXP tag = Rf_install("vorka_kept_move_model");
  return tag;
}

// The kept move model behind `model`; an error for anything else, including a
// model saved and restored (its pointer is then NULL).
vorka::KeptMoveModel& kept_model(SEXP model) {
  if (TYPEOF(model) != EXTPTRSXP || R_ExternalPtrTag(model) != kept_model_tag() ||
      R_ExternalPtrAddr(model) == nullptr) {
    Rcpp::stop("`model` must be a move model made in this session.");
  }
  return *static_cast<vorka::KeptMoveModel*>(R_ExternalPtrAddr(model));
}

// A search's trace with the column and the two rows 1-based, as R counts them.
arma::mat one_based_trace(arma::mat trace) {
  if (trace.n_rows > 0) trace.cols(0, 2) += 1.0;
  return trace;
}

}  // namespace

// The exchange search polls R for a user interrupt before every batch of
// candidates, which `threads` threads score (the result does not depend on
// their number); it stops after the batch during which `seconds` passed (Inf:
// no limit). `seed` is a whole number in [0, 2^53]; create_design() draws it from
// R's generator.
// [[Rcpp::export]]
Rcpp::List design_exchange_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                    const Rcpp::NumericVector& free_rows,
                                    const double beta, const double nugget,
                                    const int candidates, const int tail_points,
                                    const double min_gain, const bool keep_min_distance,
                                    const double seed, const int threads,
                                    const double seconds) {
  check_threads_and_seconds(threads, seconds);
  const vorka::ExchangeSettings settings{
      candidates,        tail_points, min_gain, keep_min_distance,
      stream_seed(seed), threads,     seconds};
  const vorka::ExchangeOutcome outcome =
      vorka::exchange_search(design, qmc, zero_based_rows(free_rows, design.n_rows), beta,
                             nugget, settings, &Rcpp::checkUserInterrupt);
  return Rcpp::List::create(Rcpp::Named("design") = outcome.design,
                            Rcpp::Named("log_Q") = outcome.log_Q,
                            Rcpp::Named("objective") = outcome.objective,
                            Rcpp::Named("accepted") = outcome.accepted,
                            Rcpp::Named("trace") = one_based_trace(outcome.trace),
                            Rcpp::Named("log_values") = outcome.log_values,
                            Rcpp::Named("out_of_time") = outcome.out_of_time);
}

// The m log values of `design` after swapping design[row_a, column] and
// design[row_b, column], by the rank-two update (NULL when its 2 x 2 systems
// are not positive definite).
// [[Rcpp::export]]
SEXP design_swap_log_values_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                     const double beta, const double nugget,
                                     const int column, const int row_a, const int row_b) {
  vorka::validate_score_inputs(qmc, design, 1.0, beta, nugget);
  vorka::ExchangeModel model(design, qmc, beta, nugget);
  if (!model.refactorise())
    Rcpp::stop("The design's correlation matrix cannot be factorised.");
  // In 64 bits: an NA int (-2^31) less one does not fit an int.
  const std::int64_t c = std::int64_t(column) - 1, a = std::int64_t(row_a) - 1,
                     b = std::int64_t(row_b) - 1;
  const auto within = [](std::int64_t k, arma::uword size) {
    return k >= 0 && k < static_cast<std::int64_t>(size);
  };
  if (!within(c, design.n_cols) || !within(a, design.n_rows) ||
      !within(b, design.n_rows) || a == b) {
    Rcpp::stop("The swap must name a column and two different rows of the design.");
  }
  vorka::SwapWorkspace ws;
  arma::rowvec values;
  const vorka::ColumnSwap swap{arma::uword(c), arma::uword(a), arma::uword(b)};
  if (!model.swap_log_values(swap, ws, values)) return R_NilValue;
  return Rcpp::wrap(values);
}

// The maximin search polls R for a user interrupt before every candidate.
// `seed` is a whole number in [0, 2^53]; create_design() draws it from R's generator.
// [[Rcpp::export]]
Rcpp::List design_maximin_cpu_rcpp(const arma::mat& design,
                                   const Rcpp::NumericVector& free_rows,
                                   const int candidates, const double power,
                                   const double seed) {
  const vorka::MaximinSettings settings{candidates, power, stream_seed(seed)};
  const vorka::MaximinOutcome outcome =
      vorka::maximin_search(design, zero_based_rows(free_rows, design.n_rows), settings,
                            &Rcpp::checkUserInterrupt);
  return Rcpp::List::create(Rcpp::Named("design") = outcome.design,
                            Rcpp::Named("phi") = outcome.phi,
                            Rcpp::Named("accepted") = outcome.accepted,
                            Rcpp::Named("trace") = one_based_trace(outcome.trace));
}

// The move search polls R for a user interrupt before every row's candidates
// and stops before the first row after `seconds`; with `passes` 0 it only scores
// the design. `seed` is a whole number in [0, 2^53]; create_design() draws it
// from R's generator. `threads` threads score each row's tried points (the
// search does not depend on their number). With `integrated`, the objective's
// first part is -log of the integrated kriging variance instead of the tail.
// [[Rcpp::export]]
Rcpp::List design_move_search_cpu_rcpp(const arma::mat& design, const arma::mat& allowed,
                                       const arma::mat& qmc,
                                       const Rcpp::NumericVector& free_rows,
                                       const double beta, const double nugget,
                                       const int passes, const int tail_points,
                                       const double fill_weight,
                                       const double distance_weight, const int nearby,
                                       const double seed, const double seconds,
                                       const int threads, const bool integrated) {
  if (!std::isfinite(fill_weight) || !std::isfinite(distance_weight)) {
    Rcpp::stop("The objective's weights must be finite.");
  }
  check_threads_and_seconds(threads, seconds);
  const vorka::MoveSettings settings{passes,          tail_points, fill_weight,
                                     distance_weight, nearby,      stream_seed(seed),
                                     seconds,         threads,     integrated};
  const vorka::MoveOutcome outcome =
      vorka::move_search(design, allowed, qmc, zero_based_rows(free_rows, design.n_rows),
                         beta, nugget, settings, &Rcpp::checkUserInterrupt);
  arma::mat trace = outcome.trace;
  if (trace.n_rows > 0) trace.cols(0, 1) += 1.0;
  return Rcpp::List::create(
      Rcpp::Named("design") = outcome.design,
      Rcpp::Named("objective") = outcome.objective, Rcpp::Named("log_Q") = outcome.log_Q,
      Rcpp::Named("fill") = outcome.fill,
      Rcpp::Named("min_distance") = outcome.min_distance,
      Rcpp::Named("accepted") = outcome.accepted, Rcpp::Named("passes") = outcome.passes,
      Rcpp::Named("out_of_time") = outcome.out_of_time, Rcpp::Named("trace") = trace);
}

// The m log values of `design` after moving its row `row` to `point`, by the
// rank-one update (NULL when the moved design's correlation matrix would not be
// positive definite).
// [[Rcpp::export]]
SEXP design_move_log_values_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                     const double beta, const double nugget,
                                     const int row, const arma::mat& point) {
  vorka::validate_score_inputs(qmc, design, 1.0, beta, nugget);
  const std::int64_t r = std::int64_t(row) - 1;
  if (r < 0 || r >= static_cast<std::int64_t>(design.n_rows)) {
    Rcpp::stop("`row` must name a row of the design.");
  }
  if (point.n_rows != 1 || point.n_cols != design.n_cols || !point.is_finite()) {
    Rcpp::stop("`point` must be one finite point with one column per design column.");
  }
  vorka::MoveModel model(design, qmc, beta, nugget);
  if (!model.refactorise())
    Rcpp::stop("The design's correlation matrix cannot be factorised.");
  vorka::MoveWorkspace ws;
  arma::rowvec values;
  if (!model.move_log_values(arma::uword(r), point, 0, ws, values)) return R_NilValue;
  return Rcpp::wrap(values);
}

// The integrated-error search over `candidates` random swaps among the free rows;
// `beta` holds one kernel width per column. The search polls R for a user
// interrupt before every batch of candidates, which `threads` threads score (the
// result does not depend on their number); it stops after the batch during which
// `seconds` passed (Inf: no limit). `seed` is a whole number in [0, 2^53];
// `progress` is an R function of the number of candidates decided, or NULL.
// [[Rcpp::export]]
Rcpp::List design_imse_cpu_rcpp(const arma::mat& design,
                                const Rcpp::NumericVector& free_rows,
                                const arma::vec& beta, const double nugget,
                                const int candidates, const double far_quantile,
                                const double far_boost, const double seed,
                                const int threads, const double seconds, SEXP progress) {
  check_threads_and_seconds(threads, seconds);
  const vorka::ImseSettings settings{candidates,        far_quantile, far_boost,
                                     stream_seed(seed), threads,      seconds};
  glue::ThrottledProgress throttled(progress);
  const vorka::ImseOutcome outcome =
      vorka::imse_search(design, zero_based_rows(free_rows, design.n_rows), beta, nugget,
                         settings, &Rcpp::checkUserInterrupt, throttled.report());
  return Rcpp::List::create(Rcpp::Named("design") = outcome.design,
                            Rcpp::Named("log_imse") = outcome.log_imse,
                            Rcpp::Named("accepted") = outcome.accepted,
                            Rcpp::Named("spread_swaps") = outcome.spread_swaps,
                            Rcpp::Named("out_of_time") = outcome.out_of_time,
                            Rcpp::Named("trace") = one_based_trace(outcome.trace));
}

// The smoothed fill (power mean, `power` a power of 2) of each column of squared
// distances `nearest`.
// [[Rcpp::export]]
Rcpp::NumericVector design_smooth_fill_cpu_rcpp(const arma::mat& nearest,
                                                const int power) {
  if (nearest.n_rows == 0 || !nearest.is_finite() ||
      (nearest.n_elem > 0 && nearest.min() < 0.0)) {
    Rcpp::stop(
        "`nearest` must be squared distances: finite, at least 0, one row or more.");
  }
  check_fill_power(power);
  Rcpp::NumericVector out(nearest.n_cols);
  for (arma::uword k = 0; k < nearest.n_cols; ++k) {
    out[k] = vorka::smooth_fill(nearest.colptr(k), nearest.n_rows, power);
  }
  return out;
}

// The smoothed fill with each row of `tries` in place of one design row, the fill
// points' squared distances to the other rows being `others`.
// [[Rcpp::export]]
Rcpp::NumericVector design_tried_fills_cpu_rcpp(const arma::mat& fill_points,
                                                const arma::mat& tries,
                                                const arma::vec& others,
                                                const int power) {
  if (fill_points.n_rows == 0 || !fill_points.is_finite() || !tries.is_finite() ||
      tries.n_cols != fill_points.n_cols) {
    Rcpp::stop("`fill_points` and `tries` must be finite points with the same columns.");
  }
  if (others.n_elem != fill_points.n_rows || !others.is_finite() ||
      (others.n_elem > 0 && others.min() < 0.0)) {
    Rcpp::stop(
        "`others` must hold one squared distance (finite, at least 0) per fill point.");
  }
  check_fill_power(power);
  arma::vec fills;
  vorka::tried_smooth_fills(fill_points, tries, others, power, fills);
  return Rcpp::NumericVector(fills.begin(), fills.end());
}

// A design factorised against `qmc` for single-row moves, kept in an external
// pointer (freed with it) for design_move_model_try_cpu_rcpp(); in large designs
// a move's work runs on `threads` threads (the results do not depend on them).
// [[Rcpp::export]]
SEXP design_move_model_cpu_rcpp(const arma::mat& design, const arma::mat& qmc,
                                const double beta, const double nugget,
                                const int threads) {
  if (threads < 1) Rcpp::stop("`threads` must be at least 1.");
  return Rcpp::XPtr<vorka::KeptMoveModel>(
      new vorka::KeptMoveModel(design, qmc, beta, nugget, threads), true,
      kept_model_tag());
}

// Moves row `row` of the model's design to `point` unless log Q, by the rank-one
// update, would fall below `floor` (or the moved design's correlation matrix
// would not be positive definite); log Q after the move, or NaN when it was not
// made.
// [[Rcpp::export]]
double design_move_model_try_cpu_rcpp(SEXP model, const int row, const arma::mat& point,
                                      const double floor) {
  vorka::KeptMoveModel& kept = kept_model(model);
  const arma::mat& design = kept.design();
  const std::int64_t r = std::int64_t(row) - 1;
  if (r < 0 || r >= static_cast<std::int64_t>(design.n_rows)) {
    Rcpp::stop("`row` must name a row of the design.");
  }
  if (point.n_rows != 1 || point.n_cols != design.n_cols || !point.is_finite()) {
    Rcpp::stop("`point` must be one finite point with one column per design column.");
  }
  if (std::isnan(floor)) Rcpp::stop("`floor` must be a number (-Inf for none).");
  return kept.move_unless_below(arma::uword(r), point, floor);
}

// The Q score's log values and log Q of `design` on `qmc` (alpha = 1), with
// panels of qmc points solved on `threads` threads: for the large validation sets
// of a build, which the Q score routine scores on one. The values are the same on
// any number of threads. Polls R for an interrupt between rounds of panels.
// [[Rcpp::export]]
Rcpp::List design_q_score_cpu_rcpp(const arma::mat& qmc, const arma::mat& design,
                                   const double beta, const double nugget,
                                   const int threads) {
  if (threads < 1) Rcpp::stop("`threads` must be at least 1.");
  const vorka::QScore score =
      vorka::q_score(qmc, design, 1.0, beta, nugget, &Rcpp::checkUserInterrupt, threads);
  return Rcpp::List::create(Rcpp::Named("log_values") = score.log_values,
                            Rcpp::Named("log_Q") = score.log_Q);
}
