#include "game/game.hpp"

namespace qtree::game {

void Game::Init(floor::Diagnostics diagnostics) {
  floor.Init(diagnostics);
  watch.diagnostics = diagnostics;
  character.Init(floor.GetWidth(), floor.GetHeight());
  camera.Init(character.X, character.Y);
  // The first tick's blocking test reads this window: filled for the start position, so a key
  // held from the start cannot walk the character onto a no-tile cell.
  floor.Update(camera.X, camera.Y);
  RecoverJournal();
}

}  // namespace qtree::game
