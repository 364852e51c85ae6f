// LevelPictures: the floor drawn at a zoom level (placeholder with the agreed API until the real
// one is merged).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/image.hpp"
#include "floor/floor.hpp"
#include "quadtree/colours.hpp"

namespace qtree::floor {

std::int64_t PixelLevel(std::int64_t tileSize);
std::int64_t CellPixels(std::int64_t level, std::int64_t tileSize);
int BlockShift(std::int64_t level, std::int64_t tileSize);

class LevelPictures {
 public:
  void Init(const engine::Image& sheet, std::int64_t tileSize);
  bool Ready() const { return ready_; }
  const quadtree::Palette& Palette() const { return palette_; }
  void Draw(const Floor& floor, const quadtree::Quadtree* tree, std::int64_t level, std::int64_t px,
            std::int64_t py, std::int64_t width, std::int64_t height, quadtree::Rgba* out,
            std::int64_t stride) const;

 private:
  bool ready_ = false;
  std::int64_t tileSize_ = 0;
  // Per level up to PixelLevel, per value, the tile's pixels halved so many times (empty: none).
  std::vector<std::array<std::vector<quadtree::Rgba>, 10>> mips_;
  quadtree::Palette palette_;
};

}  // namespace qtree::floor
