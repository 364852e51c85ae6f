// Keyboard and cursor state, sampled once per tick.
//
// "Held" means down in the current tick; "just pressed" means down in the
// current tick and not in the one before. The loop samples the window (or a
// replacement input source) before every Update; tests without a window call
// SetInputForTesting to play one tick's state.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace qtree::engine {

// The keys the game reads, and the mouse's two buttons, which are held and just pressed per tick
// as keys are. Shift and Control stand for either key of the pair.
enum class Key : std::uint8_t {
  ArrowRight,
  ArrowLeft,
  ArrowUp,
  ArrowDown,
  D,
  T,
  H,
  E,
  R,
  S,
  Y,
  Z,
  F,
  Digit0,  // Digit0 + n is the key of digit n, on the main block or the keypad
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Delete,
  Backspace,
  Shift,
  Control,
  MouseLeft,
  MouseRight,
  Count
};

using KeySet = std::bitset<static_cast<std::size_t>(Key::Count)>;

inline KeySet Keys(std::initializer_list<Key> keys) {
  KeySet set;
  for (Key k : keys) set.set(static_cast<std::size_t>(k));
  return set;
}

// One tick's input: the keys held and the cursor in logical screen pixels.
struct InputState {
  KeySet held;
  std::int64_t cursorX = 0, cursorY = 0;
};

bool IsKeyPressed(Key key);
bool IsKeyJustPressed(Key key);
// The cursor position in logical screen pixels (may lie outside the screen).
void CursorPosition(std::int64_t& x, std::int64_t& y);

// The paths of the files dropped on the window (or the page) since the last call, oldest first;
// empty, and nothing allocated, when none was.
std::vector<std::string> TakeDroppedFiles();
// Hands dropped files to the game, as the window's drop callback and the page do; tests call it
// to drop without a window system.
void DropFiles(const std::vector<std::string>& paths);

// Starts a new tick with the given state: the previous tick's keys become the
// ones "just pressed" is measured against.
void SetInputForTesting(const InputState& state);

}  // namespace qtree::engine
