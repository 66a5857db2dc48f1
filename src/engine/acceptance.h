// Committing an evaluated block to the engine's state.
#ifndef VORKA_ENGINE_ACCEPTANCE_H
#define VORKA_ENGINE_ACCEPTANCE_H

#include "engine/search_state.h"

namespace vorka {

// Commits the block evaluated in workspace `slot` (0 or 1): `state` is updated in
// place to describe the design with the block appended, and both slots become
// invalid, since they describe the smaller design. Raises "Cannot accept an
// invalid CPU candidate." when the slot holds no successful evaluation.
void accept_candidate(SearchState& state, int slot);

}  // namespace vorka

#endif
