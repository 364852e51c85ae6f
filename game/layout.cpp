#include <cstdint>

#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "game/game.hpp"

namespace qtree::game {

using configuration::Global;

void Game::Layout(std::int64_t /*outsideWidth*/, std::int64_t /*outsideHeight*/,
                  std::int64_t& screenWidth, std::int64_t& screenHeight) {
  // The window's size never changes the logical screen; the engine scales it.
  screenWidth = Global.ScreenWidth;
  screenHeight = Global.ScreenHeight;
  if (Global.DebugMode) {
    // Loading rejects sizes that overflow; wrapping keeps this defined anyway.
    screenWidth = wrappingAdd(screenWidth, wrappingMul(Global.NumTileForDebug, Global.TileSize));
    screenHeight = wrappingAdd(screenHeight, Global.TileSize);
  }
}

}  // namespace qtree::game
