// For tests of the save that runs beside the game: ticks until it has ended.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "game/game.hpp"

namespace qtree::game {

// Ticks `game` through `tick` until no save runs beside it (the one under way and any Ctrl+S held
// for it), ticking only once the save's thread has ended, so the ticks counted stay few. False
// when a minute passes first.
inline bool TickUntilSaved(Game& game, const std::function<void()>& tick) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (game.edit.Saving()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (game.edit.SaveJobEnded()) {
      tick();
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

}  // namespace qtree::game
