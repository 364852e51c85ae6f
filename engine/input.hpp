// Keyboard, mouse and cursor state, sampled once per tick.
//
// "Held" means down in the current tick; "just pressed" means down in the
// current tick and not in the one before. The wheel's steps are the ones
// turned since the tick before. The loop samples the window (or a
// replacement input source) before every Update; tests without a window call
// SetInputForTesting to play one tick's state.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace qtree::engine {

// The keys the game reads, and the mouse's three buttons, which are held and just pressed per
// tick as keys are. Shift and Control stand for either key of the pair. Plus is the key of '='
// and '+' on the main block (a US layout types '+' with Shift there, and neither Shift nor the
// layout should matter) and the keypad's '+'; Minus is the main block's '-' and the keypad's.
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
  G,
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
  Plus,
  Minus,
  Space,
  Home,
  Shift,
  Control,
  MouseLeft,
  MouseRight,
  MouseMiddle,
  Count
};

using KeySet = std::bitset<static_cast<std::size_t>(Key::Count)>;

inline KeySet Keys(std::initializer_list<Key> keys) {
  KeySet set;
  for (Key k : keys) set.set(static_cast<std::size_t>(k));
  return set;
}

// One tick's input: the keys held, the cursor in logical screen pixels and the wheel's whole
// steps since the last tick (away from the user, "up", positive).
struct InputState {
  KeySet held;
  std::int64_t cursorX = 0, cursorY = 0;
  std::int64_t wheel = 0;
};

bool IsKeyPressed(Key key);
bool IsKeyJustPressed(Key key);
// The cursor position in logical screen pixels (may lie outside the screen).
void CursorPosition(std::int64_t& x, std::int64_t& y);
// The wheel's whole steps since the last tick, up positive, down negative; 0 when it was not
// turned (or turned both ways as far).
std::int64_t WheelSteps();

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
