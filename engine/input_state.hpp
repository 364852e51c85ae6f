// How the loop feeds input.hpp's queries; not for game code.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/input.hpp"

namespace qtree::engine::detail {

// Starts a tick: the keys held now, the keys of the last tick kept for
// IsKeyJustPressed.
void BeginTick(const InputState& state);
// Moves the cursor between ticks (it is asked once per frame by drawing code).
void SetCursor(std::int64_t x, std::int64_t y);
// Forgets every key, as at the start of a run.
void ResetInput();
// How CursorPosition learns a cursor that the loop could not keep from the
// window's events (the pointer is outside the window): asking costs a round
// trip to the window system, so it is asked only when the game wants it.
// Empty: nothing to ask.
void SetCursorQuery(std::function<void(std::int64_t& x, std::int64_t& y)> query);
// Until the next SetCursor or tick, CursorPosition asks the query (at most once).
void ForgetCursor();

}  // namespace qtree::engine::detail
