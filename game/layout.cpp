#include <cstdint>

#include "game/bands.hpp"
#include "game/game.hpp"

namespace qtree::game {

void Game::Layout(std::int64_t /*outsideWidth*/, std::int64_t /*outsideHeight*/,
                  std::int64_t& screenWidth, std::int64_t& screenHeight) {
  // The window's size never changes the logical screen; the engine scales it. Debug mode
  // widens it and edit mode's band lengthens it (see Bands).
  const Bands bands = Bands::Of(*this);
  screenWidth = bands.screenWidth;
  screenHeight = bands.screenHeight;
}

}  // namespace qtree::game
