// Committing an evaluated block: the design, the factor and every qmc point's
// solved column grow by the block's rows. Only copies and one rescaling of the
// solved columns; no factorisation, solve or product.
#include "engine/acceptance.h"

#include "base/errors.h"
#include "base/lane_ops.h"
#include "engine/factor_growth.h"
#include "kernel/scale_change.h"

namespace vorka {

void accept_candidate(SearchState& state, int slot) {
  CandidateWorkspace& w = state.workspaces.at(slot);
  if (!w.valid) fail("Cannot accept an invalid CPU candidate.");

  const arma::uword n = state.size;
  const arma::uword B = state.block_size;
  const arma::uword m = state.qmc->n_rows;

  append_grown_rows(state, w);  // its range checks also guard the raw loop below

  // Each solved column is carried to its new scale (old / new, recomputed from
  // the two log scales) and extended by the block's rows. Only points that the
  // block came closer to than any design row change scale; the others keep
  // their columns untouched, which spares a pass over the whole matrix.
  for (arma::uword j = 0; j < m; ++j) {
    const double f = scale_ratio(state.log_scale[j], w.log_scale[j]);
    double* v = state.solved_rhs.colptr(j);
    if (f != 1.0) multiply_values(v, n, f, v);
    const double* z = w.new_rhs.colptr(j);
    for (arma::uword l = 0; l < B; ++l) v[n + l] = z[l];
  }

  // The slot's per-point rows become the state's; the slot gets the old ones,
  // which its next evaluation overwrites entirely.
  state.log_scale.swap(w.log_scale);
  state.scale.swap(w.scale);
  state.log_of_scale.swap(w.log_of_scale);
  state.sum_sq.swap(w.sum_sq);
  state.log_values.swap(w.log_values);
  state.size += B;

  // Both slots describe the smaller design from now on.
  for (CandidateWorkspace& slot_w : state.workspaces) slot_w.valid = false;
}

}  // namespace vorka
