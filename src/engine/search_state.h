// The incremental search engine: a growing design held together with the lower
// Cholesky factor of its correlation matrix and every qmc point's solved, scaled
// right-hand side, so that appending a block of rows is a block Cholesky update.
#ifndef VORKA_ENGINE_SEARCH_STATE_H
#define VORKA_ENGINE_SEARCH_STATE_H

#include <array>
#include <cstdint>
#include <limits>

#include "base/interrupt.h"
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
  bool valid = false;  // the latest evaluation in this slot succeeded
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
                       double nugget, int capacity, int block_size,
                       int solved_rows = -1);

// Asks the kernel to back the large matrix M with huge pages where it can: solved
// columns span tens of megabytes that are all written, and faulting them in 4 KiB
// at a time can cost as much as the whole computation on a virtual machine. Only
// whole 2 MiB pages inside M are advised (a hint; Linux only); nothing changes
// elsewhere.
void advise_huge_pages(arma::mat& M);

// Frees every matrix of `state` (updated in place) and of both workspaces.
void release_search_state(SearchState& state);

// (Re)starts `state` (updated in place) from the design `start`: factorises its
// correlation matrix and solves every qmc point's scaled kernel column. Raises
// "Invalid CPU incremental initialization dimensions." when start is empty,
// larger than the capacity or has the wrong column count, and "CPU incremental
// initialization Cholesky failed." when the correlation matrix is not positive
// definite. `check_interrupt` runs after the factorisation and between panels of
// qmc points, and may throw to end the call. `start_kernels`, when given, holds
// the kernels of start's rows with the qmc points as the block kernel cache
// keeps them (n x m, column j for qmc point j), which are then not computed
// again; the result is the same bit for bit.
void incremental_init(SearchState& state, const arma::mat& start,
                      InterruptCheck check_interrupt = never_interrupted,
                      const arma::mat* start_kernels = nullptr);

// Evaluates appending `block` (block_size x d) to the state's design into
// workspace `slot` (0 or 1; the slot is updated in place, the rest of the state's
// design, factor and per-point rows only read). Returns false, leaving the slot
// invalid, when the block's Schur complement cannot be factorised. Raises
// "Invalid CPU incremental candidate dimensions." for a block of the wrong shape
// or one that does not fit in the capacity.
bool evaluate_candidates(SearchState& state, const arma::mat& block, int slot);

// The first half of evaluate_candidates: extends the factor by `block` into
// workspace `slot` (cross_solved and schur_factor) without touching any qmc
// point. Returns false when the block's Schur complement cannot be factorised;
// raises what evaluate_candidates raises for the block and the factor.
bool evaluate_factor_growth(SearchState& state, const arma::mat& block, int slot);

// Commits the block evaluated in workspace `slot` (0 or 1): `state` is updated in
// place to describe the design with the block appended, and both slots become
// invalid, since they describe the smaller design. Raises "Cannot accept an
// invalid CPU candidate." when the slot holds no successful evaluation.
void accept_candidate(SearchState& state, int slot);

}  // namespace vorka

#endif
