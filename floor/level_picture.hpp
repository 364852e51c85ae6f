// Pictures of the floor zoomed out: the floor sheet's tiles halved level by level, and a region
// of the floor drawn at a level into RGBA pixels, from whichever source the floor holds.
//
// Level 0 is the floor as Floor::Draw paints it, a cell TileSize pixels a side. Each level below
// halves a cell's side, rounding down (a tile of an odd side leaves its last row and column out),
// each new pixel the rounded mean of the 2 x 2 pixels it replaces, until a cell is one pixel: that
// is PixelLevel, and that pixel the value's colour in the palette. Deeper, a pixel covers an
// aligned block of 2^BlockShift cells a side, coloured as quadtree/colours.hpp says. A tile is what
// level 0 shows of it on the cleared screen: its pixels over opaque black, and black where the
// sheet has none (values 5 to 9, a tile cut by the sheet's edge); a cell without a tile is black.
//
//   LevelPictures pictures;
//   pictures.Init(assets::FloorImage, Global.TileSize);
//   quadtree::SetColours(floor.quadtreeContent, pictures.Palette());
//   pictures.Draw(floor, &floor.quadtreeContent, 3, px, py, 320, 240, out, 320);
#pragma once

#include <cstdint>
#include <vector>

#include "quadtree/colours.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::engine {
class Image;
}

namespace qtree::floor {

struct Floor;

// The level at which a cell of `tileSize` pixels a side is one pixel (0 for a side of 1 or less).
std::int64_t PixelLevel(std::int64_t tileSize);
// A cell's side in pixels at `level` (>= 0): 1 from PixelLevel on.
std::int64_t CellPixels(std::int64_t level, std::int64_t tileSize);
// The blocks' side a pixel covers at `level`, as a power of two: 0 up to PixelLevel.
int BlockShift(std::int64_t level, std::int64_t tileSize);

// The palette of the floor sheet (assets::FloorImage) cut by Global.TileSize: each value's
// one-pixel colour, which the quadtree floor's tree is coloured with. Reads Global: the loop's.
quadtree::Palette FloorPalette();

class LevelPictures {
 public:
  // Halves the tiles of `sheet` (cut by `tileSize` as Floor::Draw cuts it) down to one pixel.
  void Init(const engine::Image& sheet, std::int64_t tileSize);
  bool Ready() const { return !mips_.empty(); }
  std::int64_t TileSize() const { return tileSize_; }
  // Each value's one-pixel colour.
  const quadtree::Palette& Palette() const { return palette_; }
  // The tile of digit `value` at `level` (up to PixelLevel; deeper gives PixelLevel's):
  // CellPixels(level) squared pixels, rows top first, black where the sheet has none; nullptr for
  // any other value, which draws no tile.
  const quadtree::Rgba* Tile(std::int64_t value, std::int64_t level) const;

  // Draws `floor`, by the source Global.FloorKind names, at `level` (>= 1) into `out`: out[j *
  // stride + i] is level pixel (px + i, py + j) for i < width, j < height. At a level where a
  // cell is c >= 1 pixels, level pixel (X, Y) is pixel (X mod c, Y mod c) of the tile of cell
  // (floor(X / c), floor(Y / c)); deeper, it is the block (X, Y). Deep levels are drawn from
  // `tree` (the quadtree floor's own, or the file floor's tree), which should have the palette's
  // colours; without a tree (and on the checkerboard) they are black. Coordinates times a
  // cell's side must stay inside +-2^62. Allocates nothing.
  void Draw(const Floor& floor, const quadtree::Quadtree* tree, std::int64_t level, std::int64_t px,
            std::int64_t py, std::int64_t width, std::int64_t height, quadtree::Rgba* out,
            std::int64_t stride) const;

 private:
  // Paints the cells [x0, x1) x [y0, y1), all of `value`, where they meet the picture.
  void paintCells(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::int64_t value, std::int64_t level, std::int64_t px, std::int64_t py,
                  std::int64_t width, std::int64_t height, quadtree::Rgba* out,
                  std::int64_t stride) const;

  std::int64_t tileSize_ = 0;
  // mips_[level][value]: the ten values' tiles at each level up to PixelLevel.
  std::vector<std::vector<std::vector<quadtree::Rgba>>> mips_;
  quadtree::Palette palette_;
};

}  // namespace qtree::floor
