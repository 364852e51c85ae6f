#include "floor/level_picture.hpp"

#include <algorithm>

#include "quadtree/quadtree.hpp"

namespace qtree::floor {

std::int64_t PixelLevel(std::int64_t tileSize) {
  std::int64_t level = 0;
  for (std::int64_t t = tileSize; t > 1; t /= 2) ++level;
  return level;
}

std::int64_t CellPixels(std::int64_t level, std::int64_t tileSize) {
  std::int64_t t = tileSize;
  for (std::int64_t k = 0; k < level && t > 1; ++k) t /= 2;
  return std::max<std::int64_t>(t, 1);
}

int BlockShift(std::int64_t level, std::int64_t tileSize) {
  return static_cast<int>(std::max<std::int64_t>(level - PixelLevel(tileSize), 0));
}

void LevelPictures::Init(const engine::Image& sheet, std::int64_t tileSize) {
  tileSize_ = tileSize;
  const std::int64_t levels = PixelLevel(tileSize);
  mips_.assign(static_cast<std::size_t>(levels + 1), {});
  for (std::int64_t v = 0; v < 10; ++v) {
    if ((v + 1) * tileSize > sheet.Width() || tileSize > sheet.Height()) continue;
    std::vector<quadtree::Rgba> px(static_cast<std::size_t>(tileSize * tileSize));
    for (std::int64_t y = 0; y < tileSize; ++y) {
      for (std::int64_t x = 0; x < tileSize; ++x) {
        const engine::Color c = sheet.At(v * tileSize + x, y);
        // Drawn over the cleared screen.
        const auto over = [&](std::uint8_t ch) {
          return static_cast<quadtree::Rgba>(ch * c.a / 255);
        };
        px[static_cast<std::size_t>(y * tileSize + x)] =
            over(c.r) | over(c.g) << 8 | over(c.b) << 16 | 0xFF000000u;
      }
    }
    std::int64_t side = tileSize;
    mips_[0][static_cast<std::size_t>(v)] = px;
    for (std::int64_t k = 1; k <= levels; ++k) {
      const std::int64_t half = std::max<std::int64_t>(side / 2, 1);
      std::vector<quadtree::Rgba> next(static_cast<std::size_t>(half * half));
      for (std::int64_t y = 0; y < half; ++y) {
        for (std::int64_t x = 0; x < half; ++x) {
          const auto at = [&](std::int64_t i, std::int64_t j) {
            return px[static_cast<std::size_t>(std::min(j, side - 1) * side +
                                               std::min(i, side - 1))];
          };
          next[static_cast<std::size_t>(y * half + x)] =
              quadtree::Mean4(at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1),
                              at(2 * x + 1, 2 * y + 1));
        }
      }
      px = std::move(next);
      side = half;
      mips_[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = px;
    }
    palette_.Set(v, px[0]);
  }
  ready_ = true;
}

void LevelPictures::Draw(const Floor& floor, const quadtree::Quadtree* tree, std::int64_t level,
                         std::int64_t px, std::int64_t py, std::int64_t width, std::int64_t height,
                         quadtree::Rgba* out, std::int64_t stride) const {
  const int shift = BlockShift(level, tileSize_);
  if (shift > 0) {
    if (tree != nullptr) {
      quadtree::DrawBlocks(*tree, shift, px, py, width, height, out, stride);
    } else {
      for (std::int64_t j = 0; j < height; ++j)
        std::fill_n(out + j * stride, width, quadtree::kOpaqueBlack);
    }
    return;
  }
  const std::int64_t c = CellPixels(level, tileSize_);
  const auto& mips =
      mips_[static_cast<std::size_t>(std::min<std::int64_t>(level, PixelLevel(tileSize_)))];
  const auto floorDiv = [](std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  };
  for (std::int64_t j = 0; j < height; ++j) {
    const std::int64_t y = py + j, cy = floorDiv(y, c);
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t x = px + i, cx = floorDiv(x, c);
      const std::int64_t v = floor.CellAt(cx, cy);
      quadtree::Rgba colour = quadtree::kOpaqueBlack;
      if (v >= 0 && v < 10 && !mips[static_cast<std::size_t>(v)].empty()) {
        colour = mips[static_cast<std::size_t>(v)]
                     [static_cast<std::size_t>((y - cy * c) * c + (x - cx * c))];
      }
      out[j * stride + i] = colour;
    }
  }
}

}  // namespace qtree::floor
