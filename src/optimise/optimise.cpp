// The optimisation's set-up: derived values, the mode, the scorer it plugs into
// the swap search. See optimise/optimise.h.
#include "optimise/optimise.h"

#include <cstring>
#include <utility>

#include "engine/search_state.h"
#include "optimise/standard_mode.h"
#include "optimise/strict_mode.h"

namespace vorka {

// Sets up one optimisation run and hands it to the swap search with a scorer for the chosen mode.
// soft_opt_report derives beta and the swap window, copies the design and prepares either the
// strict engine state or the standard workspace; optimise_with then scores the start design and
// runs the search with the same scorer. Any mode other than exactly "strict" takes the standard
// path.
bool is_strict_mode(const std::string& mode) {
  return mode.size() == 6 && std::memcmp(mode.data(), "strict", 6) == 0;
}

OptimisationReport optimise_with(arma::mat& current, int n_points,
                                 const SwapWindow& window, const DesignScorer& score,
                                 InterruptCheck check_interrupt) {
  OptimisationReport report;
  // The start design is scored first because swap_search is handed report.best.
  report.best = score(current);
  report.exchanges =
      swap_search(current, report.best, n_points, window, score, check_interrupt);
  return report;
}

ScoredDesign soft_opt(const arma::mat& qmc, const arma::mat& design, int n_shifts,
                      int n_points, double shift, int swap_width, int swap_block,
                      const std::string& mode, double nugget,
                      InterruptCheck check_interrupt) {
  // Runs the full report version and keeps only the best scored design.
  return soft_opt_report(qmc, design, n_shifts, n_points, shift, swap_width, swap_block,
                         mode, nugget, check_interrupt)
      .best;
}

OptimisationReport soft_opt_report(const arma::mat& qmc, const arma::mat& design,
                                   int n_shifts, int n_points, double shift,
                                   int swap_width, int swap_block,
                                   const std::string& mode, double nugget,
                                   InterruptCheck check_interrupt) {
  const double beta = optimisation_beta(n_points);
  const SwapWindow window = swap_window(n_shifts, n_points, swap_width, swap_block);
  // The caller's design is read only, so the search gets this copy, which is moved into the report
  // at the end.
  arma::mat current = design;

  if (is_strict_mode(mode)) {
    // One engine state serves every build of the call; each build restarts it.
    const StrictStateSize size =
        strict_state_size(design.n_rows, design.n_cols, n_shifts, n_points);
    SearchState state;
    // The capacity and block size are fixed here, before the first build, from the design's
    // dimensions, n_shifts and n_points.
    init_search_state(state, qmc, beta, nugget, size.capacity, size.block_size);
    StrictChainMemory memory(qmc, beta);
    OptimisationReport report = optimise_with(
        current, n_points, window,
        [&](const arma::mat& candidate) {
          StrictBuildResult built = strict_incremental_build(
              candidate, n_shifts, shift, state, memory, check_interrupt);
          // The score carries the design that the build produced, not the candidate passed in.
          return ScoredDesign{std::move(built.design), built.log_q};
        },
        check_interrupt);
    // The scorer refers to the state throughout the search, so it is released only afterwards.
    release_search_state(state);
    report.design = std::move(current);
    return report;
  }

  // Built once and captured by reference, so it must outlive the search.
  StandardWorkspace ws(qmc, beta, nugget);
  OptimisationReport report = optimise_with(
      current, n_points, window,
      [&](const arma::mat& candidate) {
        return standard_score(ws, candidate, n_shifts, shift, check_interrupt);
      },
      check_interrupt);
  report.design = std::move(current);
  return report;
}

}  // namespace vorka
