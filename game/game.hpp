// Game: the world the engine drives, one tick and one frame at a time.
//
// It owns the camera, the floor and the character by value. Init builds the
// start state (the floor from its source, the character on the floor's
// centre tile, the camera on the character); Update advances one tick in a
// fixed order (debug switch, blocking test, character, camera, floor);
// Draw paints the floor, then the character, then in debug mode the
// overlay; Layout gives the logical screen size, wider and taller in debug
// mode. Only Update changes state; the floor's Init may end the process when
// its file cannot be opened.
//
//   game::Game g;  // every field zero
//   g.Init();
//   engine::RunGame(g);
#pragma once

#include <cstdint>

#include "camera/camera.hpp"
#include "character/character.hpp"
#include "engine/run.hpp"
#include "floor/floor.hpp"

namespace qtree::game {

struct Game : engine::Game {
  camera::Camera camera;
  floor::Floor floor;
  character::Character character;

  void Init();
  engine::Error Update() override;
  void Draw(engine::Image& screen) override;
  void Layout(std::int64_t outsideWidth, std::int64_t outsideHeight, std::int64_t& screenWidth,
              std::int64_t& screenHeight) override;
};

}  // namespace qtree::game
