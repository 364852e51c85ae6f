// Character: the figure the user walks over the floor with the arrow keys.
//
// The character always stands on one whole tile, (X, Y) in floor
// coordinates. A move takes it one tile right, left, up or down over several
// ticks: `shift` grows in slide steps toward the next tile and the walk frame
// (animationStep) flips at every step; X and Y change only in the tick in
// which the move completes. Keys are read only while idle.
//
// The Game owns one Character by value: Init once (start tile), Update once
// per tick with the blocking flags, Draw once per frame on a copy. Nothing
// here allocates, fails or reports anything. The settings TileSize,
// NumCharacterAnimImages, NumFramePerCharacterAnimImage, ScreenCenterTileX
// and ScreenCenterTileY are read from configuration::Global at every use;
// Update relies on the loaded configuration's guarantee that
// 1 <= NumCharacterAnimImages <= TileSize (else a move divides by zero or
// never completes).
//
//   Character c;
//   c.Init(floor.GetWidth(), floor.GetHeight());
//   c.Update(floor.Blocking(c.X, c.Y, camera.X, camera.Y));  // each tick
//   character::Draw(c, screen, camera.X, camera.Y);          // each frame
#pragma once

#include <array>
#include <cstdint>

#include "engine/image.hpp"

namespace qtree::character {

// The way the character faces; also the row of the character sheet.
inline constexpr std::int64_t OrientationDown = 0;
inline constexpr std::int64_t OrientationLeft = 1;
inline constexpr std::int64_t OrientationRight = 2;
inline constexpr std::int64_t OrientationUp = 3;

// Indices into the blocking flags handed to Update.
inline constexpr std::size_t BlockingUp = 0;
inline constexpr std::size_t BlockingRight = 1;
inline constexpr std::size_t BlockingDown = 2;
inline constexpr std::size_t BlockingLeft = 3;

struct Character {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t orientation = OrientationDown;
  // +1 or -1 after Init; flipped at every slide step, never reset.
  std::int64_t animationStep = 0;
  // The tile change of the move under way: one of them is -1 or +1 while
  // moving, both 0 while idle.
  std::int64_t xInc = 0;
  std::int64_t yInc = 0;
  bool moving = false;
  // Pixels slid so far from (X, Y) toward the target tile.
  std::int64_t shift = 0;
  // Ticks since the move started or since its last slide step.
  std::int64_t animationFrameCount = 0;

  // Places the character on the floor's centre tile (halves truncate toward
  // zero) and sets animationStep to +1. Touches no other field.
  void Init(std::int64_t floorWidth, std::int64_t floorHeight);

  // One tick. `blocking` holds the flags up, right, down, left; true means
  // the character may not step into the neighbour on that side. While
  // moving, slides and maybe completes the move without reading keys or
  // flags; while idle, the first held arrow key (right, left, up, down)
  // turns the character and, unless blocked, starts a move.
  void Update(const std::array<bool, 4>& blocking);
};

// Draws the character's sheet cell onto `screen`: row by orientation, column
// by walk frame (standing while idle), on its view tile for a camera at
// (camX, camY), lifted TileSize / 2 - 2 pixels and pushed by the slide
// offset. Exactly one draw; takes the record by value and changes nothing.
void Draw(Character character, engine::Image& screen, std::int64_t camX, std::int64_t camY);

}  // namespace qtree::character
