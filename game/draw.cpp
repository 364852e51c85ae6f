#include "configuration/configuration.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"

namespace qtree::game {

void Game::Draw(engine::Image& screen) {
  const Bands bands = Bands::Of(*this);
  const bool zoomed = zoom.level > 0 || zoom.panned;
  if (zoomed) {
    zoom.Draw(screen, *this);
    bands.legend.Draw(screen, 0, bands.legendY);
  } else {
    floor.Draw(screen);
    character::Draw(character, screen, camera.X, camera.Y);
    if (treeView.on) {
      treeView.Draw(screen, bands.legend, bands.legendY);
    } else if (zoom.Shown()) {
      bands.legend.Draw(screen, 0, bands.legendY);
    }
  }
  edit.Draw(screen, *this);
  watch.Draw(screen, *this);
  // The overlay's grid and labels are those of the level-0 view around the camera.
  if (configuration::Global.DebugMode && !zoomed) drawDebug(screen);
  // Last, so the grid never runs through the keys' text.
  if (help.on) bands.help.Draw(screen, 0, bands.helpY);
}

}  // namespace qtree::game
