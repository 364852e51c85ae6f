// The settings the game's drawing tests and benchmarks start from: a grid
// floor seen through numTileX x numTileY tiles of 16 pixels, four slide steps
// of five ticks, a following camera and a debug panel five tiles wide.
#pragma once

#include <cstdint>

#include "configuration/configuration.hpp"

namespace qtree::game {

inline void UseGridSettings(std::int64_t numTileX, std::int64_t numTileY) {
  auto& g = configuration::Global;
  g = {};
  g.NumTileX = numTileX;
  g.NumTileY = numTileY;
  g.TileSize = 16;
  g.NumCharacterAnimImages = 4;
  g.NumFramePerCharacterAnimImage = 5;
  g.NumTileForDebug = 5;
  g.CameraMode = 1;
  g.FloorKind = 0;
  configuration::setComputedFields();
}

}  // namespace qtree::game
