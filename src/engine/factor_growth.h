// Growing the engine's Cholesky factor by a candidate block: the block's rows of
// the factor, W = L^-1 k(design, block) and the factor of its Schur complement,
// evaluated into a workspace slot and, for a caller that keeps the solved
// columns elsewhere, appended to the state without touching any qmc point.
#ifndef VORKA_ENGINE_FACTOR_GROWTH_H
#define VORKA_ENGINE_FACTOR_GROWTH_H

#include "base/vorka_arma.h"
#include "engine/search_state.h"

namespace vorka {

// Extends the factor by `block` (block_size x d) into workspace `slot` (0 or 1;
// updated in place: candidates, cross_solved and schur_factor) without touching
// any qmc point; the state's design and factor are only read. Returns false when
// the block's Schur complement cannot be factorised. Raises "Invalid CPU
// incremental candidate dimensions." for a block of the wrong shape or one that
// does not fit in the capacity, and "solve(): solution not found" for a factor
// with a zero on its diagonal.
bool evaluate_factor_growth(SearchState& state, const arma::mat& block, int slot);

// Appends the block of workspace `w` and its rows of the factor to the state's
// design and factor (updated in place), for rows size, ..., size + B - 1. The
// state's size and per-point rows are left to the caller.
void append_grown_rows(SearchState& state, const CandidateWorkspace& w);

// Appends the one-row block grown in workspace `slot` by evaluate_factor_growth
// to the design and the factor of `state` (updated in place), and nothing else.
// Raises "Cannot accept an invalid CPU candidate." when the slot holds no
// successful growth.
void grow_factor(SearchState& state, int slot);

}  // namespace vorka

#endif
