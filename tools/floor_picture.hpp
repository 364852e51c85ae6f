// A picture of a quadtree: the floor it holds, drawn from the floor sheet, with
// every leaf's outline over it.
//
// Each floor cell becomes a square of `scale` pixels: at 16 the cell's tile at
// 1:1, below that the tile sampled down, above it enlarged. Cells without a
// tile (values other than 0 to 4, and the places a shorter row lacks) are a
// dark neutral grey. Only the floor's own area is drawn (the tree's width and
// height), not the padding of its power-of-two square.
//
// Outlines: the top row and left column of every leaf's square, and the
// floor's last column and row, are darkened rather than painted over, so the
// tile colour stays visible under the line. Where cells are a few pixels or
// less, a region of one-cell leaves then reads as a darker patch of its own
// colours instead of vanishing under lines.
//
// The PNG (8-bit RGB) is written row by row: memory is one byte per floor cell
// plus one pixel row, whatever the scale.
//
//   std::string error = WriteFloorPicture(tree, sheet, 16, "island.png");
#pragma once

#include <cstdint>
#include <string>

#include "assets/assets.hpp"
#include "floor/level_picture.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::tools {

// The colour of cells without a tile.
inline constexpr std::uint8_t kNoTileRgb[3] = {40, 40, 44};
// How much of a pixel's colour an outline keeps, in 256ths.
inline constexpr int kOutlineKeep = 96;
// libpng refuses images wider or taller than this.
inline constexpr std::int64_t kMaxPictureSide = 1'000'000;
// The scale that shows tiles at 1:1, and the largest picture side that the
// default scale makes: beyond it nobody looks at a picture whole, and writing
// it takes minutes.
inline constexpr std::int64_t kTileScale = 16;
inline constexpr std::int64_t kDefaultMaxSide = 8192;

// 16 pixels a cell, or fewer (at least 1) to keep the picture's larger side
// within kDefaultMaxSide.
std::int64_t DefaultScale(const quadtree::Quadtree& tree);

// Writes the picture of `tree` to `path`, tiles cut from `sheet` (the floor
// sheet, 16-pixel cells). Gives an empty text on success, else what failed
// (the output path and the reason); a partly written file is removed.
std::string WriteFloorPicture(const quadtree::Quadtree& tree, const assets::DecodedImage& sheet,
                              std::int64_t scale, const std::string& path);

// Pictures of the floor zoomed out, by the rule the game draws its levels with (see
// floor/level_picture.hpp), cells kTileScale pixels at level 0, without outlines: at a level
// where a cell is c >= 1 pixels, each cell its tile halved to c pixels; deeper, each pixel the
// colour of the aligned block of cells it covers. Only the floor's own area is drawn, a block
// that the floor's edge cuts whole.

// The pixels `cells` cells take at `level`.
std::int64_t LevelPixels(std::int64_t cells, std::int64_t level);
// The smallest level whose picture of `tree` is at most `side` pixels on its larger side.
std::int64_t LevelForSide(const quadtree::Quadtree& tree, std::int64_t side);
// Writes the picture of `tree` at `level` to `path`, from `pictures` (Init with the floor sheet
// and kTileScale); gives the tree the pictures' colours where it has others or none. Gives "" or
// what failed, as WriteFloorPicture does. Memory: the tree's colours and a band of pixel rows,
// whatever the level.
std::string WriteLevelPicture(quadtree::Quadtree& tree, const floor::LevelPictures& pictures,
                              std::int64_t level, const std::string& path);

}  // namespace qtree::tools
