#include <algorithm>

#include "configuration/configuration.hpp"
#include "game/game.hpp"

namespace qtree::game {

void Game::Draw(engine::Image& screen) {
  floor.Draw(screen);
  character::Draw(character, screen, camera.X, camera.Y);
  treeView.Draw(screen);
  edit.Draw(screen, *this);
  watch.Draw(screen, *this);
  if (configuration::Global.DebugMode) drawDebug(screen);
  // Last, so the grid never runs through the keys' text.
  // Above edit mode's band, which it would hide.
  const std::int64_t height = configuration::Global.ScreenHeight;
  help.Draw(screen, edit.on ? std::min(EditMode::BandTop(), height) : height);
}

}  // namespace qtree::game
