/*
 * Shrinks the ten digit tiles of a sheet step by step to a single pixel and paints a rectangle of
 * a floor from the result at a chosen zoom level. Init builds the chain of tiles and takes the
 * palette from its last level, so it has to run before Draw, which otherwise writes nothing. Draw
 * either hands the whole job to the quadtree's block walk or clears the rectangle and passes areas
 * of equal cells to paintCells, which clips them and copies tile pixels. The free level functions
 * give both halves the same idea of a cell's size.
 */
#include "floor/level_picture.hpp"

#include <algorithm>
#include <bit>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/image.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {
namespace {

using quadtree::kOpaqueBlack;
using quadtree::Rgba;

// overBlack keeps red in the lowest eight bits, which come first in memory only on a little-endian
// machine.
static_assert(std::endian::native == std::endian::little,
              "an Rgba is written as the bytes R, G, B, A of a pixel");

constexpr std::int64_t kValues = 10;

// Division rounding down, for b > 0. C++ rounds towards zero, so negative coordinates need the
// correction: -5 / 16 gives 0, and 0 * 16 > -5 makes it -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// A sheet pixel as level 0 shows it: over the cleared screen's opaque black.
Rgba overBlack(engine::Color c) {
  // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255
  // leaves v unchanged.
  const auto channel = [&c](std::uint8_t v) { return static_cast<Rgba>((v * c.a + 127) / 255); };
  return channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16 | kOpaqueBlack;
}

}  // namespace

quadtree::Palette FloorPalette() {
  LevelPictures pictures;
  pictures.Init(assets::FloorImage, configuration::Global.TileSize);
  return pictures.Palette();
}

// Counts halvings down to 1: 24, 12, 6, 3, 1 gives 4.
std::int64_t PixelLevel(std::int64_t tileSize) {
  std::int64_t level = 0;
  for (std::int64_t side = tileSize; side > 1; side /= 2) ++level;
  return level;
}

// Stops at side 1, so a huge level costs no extra steps; the final max covers a tile size of 0 or
// less.
std::int64_t CellPixels(std::int64_t level, std::int64_t tileSize) {
  std::int64_t side = tileSize;
  for (std::int64_t k = 0; k < level && side > 1; ++k) side /= 2;
  return std::max<std::int64_t>(side, 1);
}

// With 16-pixel tiles PixelLevel is 4, so level 6 gives 2: a pixel stands for 4 x 4 cells.
int BlockShift(std::int64_t level, std::int64_t tileSize) {
  return static_cast<int>(std::max<std::int64_t>(0, level - PixelLevel(tileSize)));
}

void LevelPictures::Init(const engine::Image& sheet, std::int64_t tileSize) {
  tileSize_ = std::max<std::int64_t>(tileSize, 1);
  const std::int64_t levels = PixelLevel(tileSize_) + 1;
  mips_.assign(static_cast<std::size_t>(levels), {});
  auto& top = mips_[0];
  // Starting from black means the copy below can simply skip pixels the sheet lacks.
  top.assign(kValues,
             std::vector<Rgba>(static_cast<std::size_t>(tileSize_ * tileSize_), kOpaqueBlack));
  for (std::int64_t v = 0; v < kValues; ++v) {
    for (std::int64_t y = 0; y < tileSize_ && y < sheet.Height(); ++y) {
      // Tile v begins at column v * tileSize_. On a sheet 27 wide with tiles of 6, digit 4 gets
      // columns 24 to 26 and keeps black in its other three.
      for (std::int64_t x = 0; x < tileSize_ && v * tileSize_ + x < sheet.Width(); ++x) {
        top[static_cast<std::size_t>(v)][static_cast<std::size_t>(y * tileSize_ + x)] =
            overBlack(sheet.At(v * tileSize_ + x, y));
      }
    }
  }
  // Each level is made from the one before it, so they must be built in this order. The largest
  // column read is 2 * side - 1, which is inside `from` even when that is odd: from 3 to side 1
  // reads columns 0 and 1.
  for (std::int64_t k = 1; k < levels; ++k) {
    const std::int64_t from = CellPixels(k - 1, tileSize_);
    const std::int64_t side = CellPixels(k, tileSize_);
    auto& level = mips_[static_cast<std::size_t>(k)];
    level.assign(kValues, std::vector<Rgba>(static_cast<std::size_t>(side * side)));
    for (std::int64_t v = 0; v < kValues; ++v) {
      const auto& above = mips_[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(v)];
      const auto at = [&above, from](std::int64_t x, std::int64_t y) {
        return above[static_cast<std::size_t>(y * from + x)];
      };
      for (std::int64_t y = 0; y < side; ++y) {
        for (std::int64_t x = 0; x < side; ++x) {
          level[static_cast<std::size_t>(v)][static_cast<std::size_t>(y * side + x)] =
              quadtree::Mean4(at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1),
                              at(2 * x + 1, 2 * y + 1));
        }
      }
    }
  }
  // The last level's tiles are 1 x 1, so their pixel 0 is the whole tile.
  palette_ = {};
  for (std::int64_t v = 0; v < kValues; ++v)
    palette_.Set(v, mips_.back()[static_cast<std::size_t>(v)][0]);
}

// The pointer leads into mips_, so another Init invalidates it.
const Rgba* LevelPictures::Tile(std::int64_t value, std::int64_t level) const {
  if (!Ready() || value < 0 || value >= kValues) return nullptr;
  const auto last = static_cast<std::int64_t>(mips_.size()) - 1;
  return mips_[static_cast<std::size_t>(std::clamp<std::int64_t>(level, 0, last))]
              [static_cast<std::size_t>(value)]
                  .data();
}

// Relies on Draw having checked Ready and cleared the picture, so cells without a tile need no
// work.
void LevelPictures::paintCells(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                               std::int64_t value, std::int64_t level, std::int64_t px,
                               std::int64_t py, std::int64_t width, std::int64_t height, Rgba* out,
                               std::int64_t stride) const {
  if (value < 0 || value >= kValues) return;  // black already
  const std::int64_t c = CellPixels(level, tileSize_);
  const Rgba* tile = Tile(value, level);
  // Clips in level pixels: cells 2 to 4 at c = 8 span 16 to 39, and a picture at px = 20 of width
  // 10 keeps 20 to 29.
  const std::int64_t left = std::max(x0 * c, px), right = std::min(x1 * c, px + width);
  const std::int64_t top = std::max(y0 * c, py), bottom = std::min(y1 * c, py + height);
  for (std::int64_t y = top; y < bottom; ++y) {
    const Rgba* tileRow = tile + (y - floorDiv(y, c) * c) * c;
    Rgba* row = out + (y - py) * stride - px;
    if (c == 1) {
      std::fill(row + left, row + right, tileRow[0]);
      continue;
    }
    std::int64_t x = left;
    // The first cell may be cut on its left, the last on its right.
    while (x < right) {
      // With c = 8, left = 20 and right = 40, the pieces are 4, 8 and 8 pixels long.
      const std::int64_t inCell = x - floorDiv(x, c) * c;
      const std::int64_t n = std::min(c - inCell, right - x);
      std::copy(tileRow + inCell, tileRow + inCell + n, row + x);
      x += n;
    }
  }
}

void LevelPictures::Draw(const Floor& floor, const quadtree::Quadtree* tree, std::int64_t level,
                         std::int64_t px, std::int64_t py, std::int64_t width, std::int64_t height,
                         Rgba* out, std::int64_t stride) const {
  if (width <= 0 || height <= 0 || !Ready()) return;
  const std::int64_t kind = configuration::Global.FloorKind;
  const bool hasTree = tree != nullptr && (kind == 1 || kind == 2);
  const int shift = BlockShift(level, tileSize_);
  const std::int64_t c = CellPixels(level, tileSize_);
  // This path returns before the clearing below, so DrawBlocks has to fill the whole rectangle.
  if (hasTree && (shift > 0 || (c == 1 && kind == 2))) {
    // A pixel a node or less: the tree's walk to that size.
    quadtree::DrawBlocks(*tree, shift, px, py, width, height, out, stride);
    return;
  }
  for (std::int64_t j = 0; j < height; ++j)
    std::fill(out + j * stride, out + j * stride + width, kOpaqueBlack);
  // Deep level without a usable tree: the picture stays black.
  if (shift > 0) return;
  // The cells the picture meets.
  const std::int64_t cx0 = floorDiv(px, c), cx1 = floorDiv(px + width - 1, c) + 1;
  // The end is exclusive: py = -3, height 11 and c = 8 give rows -1 and 0, so cy1 is 1.
  const std::int64_t cy0 = floorDiv(py, c), cy1 = floorDiv(py + height - 1, c) + 1;
  const auto paint = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                         std::int64_t value) {
    paintCells(x0, y0, x1, y1, value, level, px, py, width, height, out, stride);
  };
  switch (kind) {
    case 0:
      // The checkerboard has no edges, so nothing is clamped; & 1 gives 0 or 1 for negative sums
      // too.
      for (std::int64_t y = cy0; y < cy1; ++y) {
        for (std::int64_t x = cx0; x < cx1; ++x) paint(x, y, x + 1, y + 1, (x + y) & 1);
      }
      break;
    case 1: {
      const quadtree::ByteRows& rows = floor.fullContent;
      for (std::int64_t y = std::max<std::int64_t>(cy0, 0); y < std::min(cy1, rows.rowCount());
           ++y) {
        const quadtree::ByteRows::Row row = rows.row(y);
        std::int64_t x = std::max<std::int64_t>(cx0, 0);
        // Rows differ in length, so each has its own end; cells past it stay black.
        const std::int64_t end = std::min(cx1, row.count);
        while (x < end) {
          // A run of one value is painted as one.
          std::int64_t runEnd = x + 1;
          while (runEnd < end && row.cells[runEnd] == row.cells[x]) ++runEnd;
          paint(x, y, runEnd, y + 1, row.cells[x]);
          x = runEnd;
        }
      }
      break;
    }
    case 2:
      // A leaf may reach far past the view, so it is cut to the view's cells before being scaled
      // to pixels.
      floor.quadtreeContent.VisitLeaves(cx0, cy0, cx1, cy1, [&](const quadtree::LeafArea& leaf) {
        paint(std::max(leaf.x, cx0), std::max(leaf.y, cy0), std::min(leaf.x + leaf.width, cx1),
              std::min(leaf.y + leaf.height, cy1), leaf.value);
      });
      break;
    default:
      break;
  }
}

}  // namespace qtree::floor
