#include "engine/input.hpp"

#include "engine/input_state.hpp"

namespace qtree::engine {
namespace {

struct State {
  KeySet current, previous;
  std::int64_t cursorX = 0, cursorY = 0;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

bool IsKeyPressed(Key key) { return state().current.test(static_cast<std::size_t>(key)); }

bool IsKeyJustPressed(Key key) {
  const auto i = static_cast<std::size_t>(key);
  return state().current.test(i) && !state().previous.test(i);
}

void CursorPosition(std::int64_t& x, std::int64_t& y) {
  x = state().cursorX;
  y = state().cursorY;
}

void SetInputForTesting(const InputState& s) { detail::BeginTick(s); }

namespace detail {

void BeginTick(const InputState& s) {
  state().previous = state().current;
  state().current = s.held;
  SetCursor(s.cursorX, s.cursorY);
}

void SetCursor(std::int64_t x, std::int64_t y) {
  state().cursorX = x;
  state().cursorY = y;
}

void ResetInput() { state() = {}; }

}  // namespace detail
}  // namespace qtree::engine
