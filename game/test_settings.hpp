// The settings the game's drawing tests and benchmarks start from: a grid
// floor seen through numTileX x numTileY tiles of 16 pixels, four slide steps
// of five ticks, a following camera and a debug panel five tiles wide.
#pragma once

#include <cstdint>
#include <string>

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

// The examples' 20 x 15 view of 16-pixel tiles over the floor of `floorKind` (its file
// `floorFile`), four slide steps of one tick, the camera in `cameraMode`: the settings the
// tests of edit mode and of the floor's watch start from.
inline void UseFloorSettings(std::int64_t floorKind, const std::string& floorFile,
                             std::int64_t cameraMode) {
  auto& g = configuration::Global;
  g = {};
  g.NumTileX = 20;
  g.NumTileY = 15;
  g.TileSize = 16;
  g.NumCharacterAnimImages = 4;
  g.NumFramePerCharacterAnimImage = 1;
  g.NumTileForDebug = 5;
  g.CameraMode = cameraMode;
  g.FloorKind = floorKind;
  g.FloorFile = floorFile;
  configuration::setComputedFields();
}

}  // namespace qtree::game
