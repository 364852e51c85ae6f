#include "game/game.hpp"

namespace qtree::game {

void Game::Draw(engine::Image& screen) {
  floor.Draw(screen);
  character::Draw(character, screen, camera.X, camera.Y);
  // The debug overlay joins here.
}

}  // namespace qtree::game
