// The solve of an evaluation: every qmc point's solved column extended by the
// block's rows, Z = Ls^-1 (K_c / S - W^T (V diag(ratio))), and the squares of the
// new rows added to the points' squared lengths.
#ifndef VORKA_ENGINE_POINT_SOLVE_H
#define VORKA_ENGINE_POINT_SOLVE_H

#include "engine/search_state.h"

namespace vorka {

// For a block grown into `w` whose per-point rescaling is done (w.new_rhs holds
// K_c / S, state.rescale the ratios old / new scale, w.sum_sq the rescaled old
// squared lengths): overwrites w.new_rhs with the block's rows Z of every solved
// column and adds their squares to w.sum_sq (both updated in place). Writes
// the state's `dots` and `scratch_rescaled` rows; the rest of the state is read.
void solve_new_rows(SearchState& state, CandidateWorkspace& w);

}  // namespace vorka

#endif
