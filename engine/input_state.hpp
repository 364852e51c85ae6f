// How the loop feeds input.hpp's queries; not for game code.
#pragma once

#include "engine/input.hpp"

namespace qtree::engine::detail {

// Starts a tick: the keys held now, the keys of the last tick kept for
// IsKeyJustPressed.
void BeginTick(const InputState& state);
// Moves the cursor between ticks (it is asked once per frame by drawing code).
void SetCursor(std::int64_t x, std::int64_t y);
// Forgets every key, as at the start of a run.
void ResetInput();

}  // namespace qtree::engine::detail
