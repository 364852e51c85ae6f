#include "engine/input.hpp"

#include <algorithm>
#include <cmath>

#include "engine/input_state.hpp"

namespace qtree::engine {
namespace {

struct State {
  KeySet current, previous;
  std::int64_t cursorX = 0, cursorY = 0;
  std::int64_t wheel = 0;
  bool cursorForgotten = false;
  std::function<void(std::int64_t&, std::int64_t&)> cursorQuery;
  std::vector<std::string> dropped;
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
  State& s = state();
  if (s.cursorForgotten && s.cursorQuery) {
    s.cursorX = s.cursorY = 0;
    s.cursorQuery(s.cursorX, s.cursorY);
  }
  s.cursorForgotten = false;
  x = s.cursorX;
  y = s.cursorY;
}

std::int64_t WheelSteps() { return state().wheel; }

void SetInputForTesting(const InputState& s) { detail::BeginTick(s); }

std::vector<std::string> TakeDroppedFiles() {
  std::vector<std::string> taken;
  taken.swap(state().dropped);
  return taken;
}

void DropFiles(const std::vector<std::string>& paths) {
  std::vector<std::string>& dropped = state().dropped;
  dropped.insert(dropped.end(), paths.begin(), paths.end());
}

namespace detail {

void BeginTick(const InputState& s) {
  state().previous = state().current;
  state().current = s.held;
  state().wheel = s.wheel;
  SetCursor(s.cursorX, s.cursorY);
}

void SetCursor(std::int64_t x, std::int64_t y) {
  state().cursorX = x;
  state().cursorY = y;
  state().cursorForgotten = false;
}

void ResetInput() { state() = {}; }

void KeyPresses::Press(Key key) {
  std::uint8_t& unseen = unseen_[static_cast<std::size_t>(key)];
  // Presses beyond this many within a few ticks are a key-mashing burst, not commands.
  if (unseen < 8) ++unseen;
}

KeySet KeyPresses::Sample(const KeySet& down) {
  KeySet held;
  for (std::size_t k = 0; k < unseen_.size(); ++k) {
    if (k == static_cast<std::size_t>(Key::Shift) || k == static_cast<std::size_t>(Key::Control)) {
      // A modifier is read as held, never as pressed: down now, or pressed since the last tick
      // (Ctrl+S typed within a frame), even right after a tick that saw it held, or the key it
      // modifies would arrive without it.
      held[k] = down[k] || unseen_[k] != 0;
      unseen_[k] = 0;
    } else if (unseen_[k] == 0) {
      held[k] = down[k];
    } else if (!last_[k]) {
      held[k] = true;
      --unseen_[k];
    }
    // else: a new press after a tick that saw the key held; up for this tick, shown next.
    if (releasedMoving_[k] && last_[k]) held[k] = true;
  }
  releasedMoving_.reset();
  last_ = held;
  return held;
}

void KeyPresses::ReleaseAfterMotion(Key key) { releasedMoving_.set(static_cast<std::size_t>(key)); }

void WheelTurns::Turn(double steps) {
  if (!std::isfinite(steps)) return;
  // A spin of more steps than this between two ticks is no command anyone means; the bound keeps
  // the count a whole number an integer holds.
  constexpr double kMostPending = 1e6;
  pending_ = std::clamp(pending_ + steps, -kMostPending, kMostPending);
}

std::int64_t WheelTurns::Sample() {
  // Parts such as tenths do not add up to exact whole steps in binary: a hair short of a step is
  // the step.
  constexpr double kSlack = 1e-9;
  const double whole = std::trunc(pending_ + (pending_ < 0 ? -kSlack : kSlack));
  pending_ -= whole;
  return static_cast<std::int64_t>(whole);
}

void SetCursorQuery(std::function<void(std::int64_t&, std::int64_t&)> query) {
  state().cursorQuery = std::move(query);
}

void ForgetCursor() { state().cursorForgotten = true; }

}  // namespace detail
}  // namespace qtree::engine
