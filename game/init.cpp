#include "game/game.hpp"

namespace qtree::game {

void Game::Init() {
  floor.Init();
  character.Init(floor.GetWidth(), floor.GetHeight());
  camera.Init(character.X, character.Y);
}

}  // namespace qtree::game
