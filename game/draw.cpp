#include "configuration/configuration.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"

namespace qtree::game {

void Game::Draw(engine::Image& screen) {
  const Bands bands = Bands::Of(*this);
  floor.Draw(screen);
  character::Draw(character, screen, camera.X, camera.Y);
  treeView.Draw(screen, bands.legend, bands.legendY);
  edit.Draw(screen, *this);
  watch.Draw(screen, *this);
  if (configuration::Global.DebugMode) drawDebug(screen);
  // Last, so the grid never runs through the keys' text.
  if (help.on) bands.help.Draw(screen, 0, bands.helpY);
}

}  // namespace qtree::game
