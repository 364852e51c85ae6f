#include "configuration/configuration.hpp"
#include "game/game.hpp"

namespace qtree::game {

void Game::Draw(engine::Image& screen) {
  floor.Draw(screen);
  character::Draw(character, screen, camera.X, camera.Y);
  treeView.Draw(screen);
  edit.Draw(screen, *this);
  if (configuration::Global.DebugMode) drawDebug(screen);
  // Last, so the grid never runs through the keys' text.
  help.Draw(screen);
}

}  // namespace qtree::game
