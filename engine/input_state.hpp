// How the loop feeds input.hpp's queries; not for game code.
#pragma once

#include <array>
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

// The keys each tick sees, from the window's key presses and the keys down when the tick
// samples them. Every press reaches a tick: a tap shorter than a frame is pressed and released
// between two samples and still shows for one tick. And every press is a press of its own: one
// that comes right after a tick that saw the key held (a second tap, or a key let go and pressed
// again between two ticks) first shows the key up for a tick, so that IsKeyJustPressed sees
// both; otherwise two quick presses of T would switch the view once.
//
// A button let go after the cursor moved since the last sample (a drag that ends within a frame
// of its last motion) stays held for the next tick, which shows the motion: a stroke reaches the
// cell where it was let go before it ends.
class KeyPresses {
 public:
  void Press(Key key);
  // The key was let go after the cursor moved since the last sample.
  void ReleaseAfterMotion(Key key);
  // The keys of the next tick; `down` are the keys down now.
  KeySet Sample(const KeySet& down);

 private:
  std::array<std::uint8_t, static_cast<std::size_t>(Key::Count)> unseen_{};  // presses not shown
  KeySet last_;            // what the last tick saw
  KeySet releasedMoving_;  // let go after a motion that no tick has shown yet
};

// The wheel's turns between two ticks' samples, in steps (a notch of a mouse's wheel is one), up
// positive. A finer wheel or a touchpad reports parts of a step: they add up across samples, so
// a slow turn still arrives and no part counts twice.
class WheelTurns {
 public:
  // Offsets that are not finite (a broken report) are ignored.
  void Turn(double steps);
  // The whole steps turned since the last sample; the part of a step left waits for the next.
  std::int64_t Sample();

 private:
  double pending_ = 0;
};

}  // namespace qtree::engine::detail
