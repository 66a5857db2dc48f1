// The state of the incremental search engine: a growing design held together
// with the lower Cholesky factor of its correlation matrix and every qmc point's
// solved, scaled right-hand side, so that appending a block of rows is a block
// Cholesky update; its sizing and release. The steps that change it: start.h,
// factor_growth.h, point_update.h, acceptance.h.
#ifndef VORKA_ENGINE_SEARCH_STATE_H
#define VORKA_ENGINE_SEARCH_STATE_H

#include <array>
#include <cstdint>
#include <limits>

#include "base/vorka_arma.h"

namespace vorka {

// One evaluated candidate block: everything needed to commit it without
// evaluating it again. B is the state's block size, m the number of qmc rows.
struct CandidateWorkspace {
  arma::mat candidates;       // B x d: the block last evaluated in this slot
  arma::mat cross_solved;     // capacity x B: rows 0..n-1 hold W = L^-1 k(design, block)
  arma::mat schur_factor;     // B x B: lower factor of the block's Schur complement
  arma::mat new_rhs;          // B x m: the block's rows of every solved column
  arma::mat cross_kernel;     // m x B: kernel values between qmc rows and block rows
  arma::rowvec log_scale;     // 1 x m: per-point log scales with the block added
  arma::rowvec scale;         // 1 x m: the same scales, exp(log_scale)
  arma::rowvec log_of_scale;  // 1 x m: log(scale), which can differ from log_scale
                              // in the last bit
  arma::rowvec sum_sq;        // 1 x m: squared lengths of the extended solved columns
  arma::rowvec log_values;    // 1 x m: per-point log values with the block added
  // Minimum of log_values (NaN skipped): the log Q of the design with the block.
  double log_q = -std::numeric_limits<double>::infinity();
  bool valid = false;         // the latest evaluation in this slot succeeded
  bool factor_grown = false;  // the latest evaluate_factor_growth in this slot
                              // succeeded (cross_solved and schur_factor hold it)
};

// The engine's state for one call. It owns every matrix in it (they are freed
// when the state goes out of scope, also when a failure unwinds the call) and
// is not copyable. It never owns qmc, which the caller keeps alive and unchanged.
// n is `size`; only the scratch matrices change size after init_search_state.
struct SearchState {
  SearchState() = default;
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  const arma::mat* qmc = nullptr;  // m x d qmc points, not owned
  double alpha = 1.0;              // kernel exponent, always 1
  double beta = 1.0;               // kernel scale
  double nugget = 0.0;             // added to the diagonal of correlation matrices
  std::uint32_t capacity = 0;      // most design rows the state can hold
  std::uint32_t block_size = 0;    // B, rows per candidate block
  std::uint32_t size = 0;          // n, design rows currently held

  std::array<CandidateWorkspace, 2> workspaces;  // slot 0, slot 1

  arma::mat design;        // capacity x d: rows 0..n-1 in order of addition
  arma::mat chol_factor;   // capacity x capacity: L in the top-left n x n, zero elsewhere
  arma::mat solved_rhs;    // capacity x m (or fewer rows, see init_search_state):
                           // rows 0..n-1 of column j are v_j
  arma::rowvec log_scale;  // 1 x m: log s_j, the log of point j's largest kernel
  arma::rowvec scale;      // 1 x m: s_j = exp(log_scale_j)
  arma::rowvec log_of_scale;  // 1 x m: log(s_j), kept so that a scale that does not
                              // change needs no new logarithm
  arma::rowvec sum_sq;        // 1 x m: |v_j|^2, kept current incrementally
  arma::rowvec log_values;    // 1 x m: log(max(DBL_MIN, sum_sq_j)) + 2 log_scale_j
  arma::rowvec rescale;       // 1 x m: old scale / new scale in the latest evaluation
  arma::rowvec dots;          // 1 x m: evaluation of one row: W . v_j for every point

  arma::mat scratch_gram;          // start: correlation matrix of the start design,
                                   // factorised in place
  arma::mat scratch_rhs;           // start: a panel of the scaled cross kernel
  arma::mat scratch_block;         // evaluation: B x B block correlations + nugget
  arma::mat scratch_cross_solved;  // evaluation: n x B design/block correlations,
                                   // solved in place into W = L^-1 k(design, block)
  arma::mat scratch_schur;         // evaluation: B x B Schur complement
  arma::mat scratch_schur_factor;  // evaluation: its lower factor
  arma::mat scratch_rescaled;      // evaluation: capacity x panel, a panel of the
                                   // columns v_j * rescale_j (B >= 2)
};

// Sizes and resets `state` (updated in place) for a design of up to `capacity`
// rows grown in blocks of `block_size` rows against `qmc`, which must outlive
// the state. The solved columns get `solved_rows` rows (the capacity when
// negative): a caller that keeps them elsewhere once the start is loaded needs
// only the start's rows. Validates nothing; if an allocation fails the state is
// released.
void init_search_state(SearchState& state, const arma::mat& qmc, double beta,
                       double nugget, int capacity, int block_size, int solved_rows = -1);

// Frees every matrix of `state` (updated in place) and of both workspaces.
void release_search_state(SearchState& state);

}  // namespace vorka

#endif
