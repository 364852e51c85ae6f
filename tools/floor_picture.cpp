/*
 * Writes a floor as an RGB PNG, either from a tile sheet with the leaves outlined or from the
 * game's level pictures. Both ways refuse an empty or oversized floor before they open the file,
 * then give writePng a painter that it asks for one pixel row after another, so the whole picture
 * is not held in memory. If writing or closing fails, the unfinished file is removed and the
 * returned text names the path. The level way borrows the caller's tree and changes a global
 * setting while it draws, and puts both back at the end.
 */
#include "tools/floor_picture.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace qtree::tools {
namespace {

constexpr std::int64_t kTile = 16;
constexpr int kTileCount = 5;
// A cell of the map below: its tile (kNoTile for none) and whether it lies on
// the top row or left column of its leaf.
constexpr std::uint8_t kNoTile = kTileCount;
constexpr std::uint8_t kTopEdge = 1 << 3;
constexpr std::uint8_t kLeftEdge = 1 << 4;
// The low three bits hold a tile from 0 to 4 or kNoTile, 5, and the edge flags start right above
// them. Tile 2 at the top left corner of its leaf is 2 + 8 + 16 = 26. More than seven tiles would
// make kNoTile run into kTopEdge.
constexpr std::uint8_t kTileBits = 7;
// One byte per cell: a larger floor is refused rather than allocated for.
constexpr std::int64_t kMaxCells = std::int64_t{1} << 28;

// Keeps kOutlineKeep 256ths of a colour channel; the product is formed in a type wider than a
// byte, so it does not wrap before the division.
std::uint8_t darken(std::uint8_t c) { return static_cast<std::uint8_t>(c * kOutlineKeep / 256); }

// Draws the picture one pixel row at a time.
class Painter {
 public:
  // Needs a scale of at least 1, as Row divides by it. Cells start as kNoTile without edges, so a
  // place that no leaf covers shows the plain kNoTileRgb colour.
  Painter(const quadtree::Quadtree& tree, const assets::DecodedImage& sheet, std::int64_t scale)
      : width_(tree.width), height_(tree.height), scale_(scale) {
    cells_.assign(static_cast<std::size_t>(width_ * height_), kNoTile);
    tree.VisitLeaves(0, 0, width_, height_, [this](const quadtree::LeafArea& leaf) { mark(leaf); });
    for (int t = 0; t <= kTileCount; ++t) {
      for (std::int64_t y = 0; y < kTile; ++y) {
        for (std::int64_t x = 0; x < kTile; ++x) {
          std::uint8_t* to = tiles_[t][y][x];
          const std::int64_t sx = t * kTile + x;
          // The tiles lie side by side in the sheet: pixel 3 of tile 2 is at column 2 * 16 + 3 =
          // 35. Whatever a sheet smaller than 80 x 16 lacks is filled with the no-tile colour, as
          // is the extra last entry.
          if (t == kNoTile || sx >= sheet.width || y >= sheet.height) {
            std::memcpy(to, kNoTileRgb, 3);
          } else {
            std::memcpy(to, &sheet.rgba[static_cast<std::size_t>((y * sheet.width + sx) * 4)], 3);
          }
        }
      }
    }
    // Which tile column each pixel of a cell shows, nearest sample.
    for (std::int64_t k = 0; k < scale_; ++k) sample_.push_back(k * kTile / scale_);
  }

  std::int64_t PixelWidth() const { return width_ * scale_; }
  std::int64_t PixelHeight() const { return height_ * scale_; }

  // Fills width * scale * 3 bytes at `out`. At scale 16, pixel row 37 is row 5 within cell row 2.
  // It changes no state, so rows may be asked for in any order.
  void Row(std::int64_t py, std::uint8_t* out) const {
    const std::int64_t fy = py / scale_, within = py % scale_;
    const std::int64_t ty = sample_[static_cast<std::size_t>(within)];
    // Leaves draw their top and left lines only, so the floor's bottom has to be closed here.
    const bool lastRow = py == PixelHeight() - 1;
    const std::uint8_t* cell = &cells_[static_cast<std::size_t>(fy * width_)];
    for (std::int64_t fx = 0; fx < width_; ++fx) {
      const std::uint8_t c = cell[fx];
      const auto& tileRow = tiles_[c & kTileBits][ty];
      const bool line = lastRow || (within == 0 && (c & kTopEdge) != 0);
      // The floor's right edge closes the last leaves of each row.
      const std::int64_t rightEdge = fx == width_ - 1 ? scale_ - 1 : -1;
      for (std::int64_t k = 0; k < scale_; ++k) {
        const std::uint8_t* from = tileRow[sample_[static_cast<std::size_t>(k)]];
        // At scale 1 a cell is a single pixel, so a cell on a leaf's top or left edge is darkened
        // as a whole.
        if (line || (k == 0 && (c & kLeftEdge) != 0) || k == rightEdge) {
          out[0] = darken(from[0]), out[1] = darken(from[1]), out[2] = darken(from[2]);
        } else {
          out[0] = from[0], out[1] = from[1], out[2] = from[2];
        }
        out += 3;
      }
    }
  }

 private:
  // Paints a leaf's part of the floor and marks its top row and left column.
  void mark(const quadtree::LeafArea& n) {
    // A leaf may reach beyond the floor, so it is clipped before it indexes cells_.
    const std::int64_t x0 = std::max<std::int64_t>(n.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(n.y, 0);
    const std::int64_t x1 = std::min(n.x + n.width, width_);
    const std::int64_t y1 = std::min(n.y + n.height, height_);
    // A value outside 0 to 4 becomes kNoTile, which keeps it out of the edge bits and within
    // tiles_.
    const std::uint8_t tile =
        n.value >= 0 && n.value < kTileCount ? static_cast<std::uint8_t>(n.value) : kNoTile;
    for (std::int64_t y = y0; y < y1; ++y) {
      std::uint8_t* row = &cells_[static_cast<std::size_t>(y * width_)];
      for (std::int64_t x = x0; x < x1; ++x) {
        // Compares with the leaf's unclipped corner: a leaf that starts at x = -2 gets no left
        // line at column 0.
        row[x] = static_cast<std::uint8_t>(tile | (y == n.y ? kTopEdge : 0) |
                                           (x == n.x ? kLeftEdge : 0));
      }
    }
  }

  std::int64_t width_, height_, scale_;
  std::vector<std::uint8_t> cells_;
  // Indexed by tile, row, column and colour channel; the last tile is the no-tile colour, so Row
  // needs no special case for it.
  std::uint8_t tiles_[kTileCount + 1][kTile][kTile][3];
  // Maps a pixel within a cell to a tile pixel, for rows and columns alike: 0, 4, 8, 12 at scale
  // 4, and each tile pixel twice at scale 32.
  std::vector<std::int64_t> sample_;
};

struct PngErrors {
  std::jmp_buf jump;
  char message[200];
};

// libpng requires that an error handler does not return. The message is copied first, cut to 199
// characters if need be, because its text may lie in a frame that the jump discards.
void onPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Draws a level's picture a band of pixel rows at a time, from the game's own level pictures.
class LevelPainter {
 public:
  // Keeps references to the floor and the pictures, so both have to outlive the painter.
  LevelPainter(const floor::Floor& floor, const floor::LevelPictures& pictures, std::int64_t level)
      : floor_(floor),
        pictures_(pictures),
        level_(level),
        width_(LevelPixels(floor.quadtreeContent.width, level)),
        height_(LevelPixels(floor.quadtreeContent.height, level)),
        band_(static_cast<std::size_t>(width_ * kBand)) {}

  std::int64_t PixelWidth() const { return width_; }
  std::int64_t PixelHeight() const { return height_; }

  void Row(std::int64_t py, std::uint8_t* out) {
    // Row 130 loads the band that starts at 128. Rows asked for in ascending order draw each band
    // once; going back to an earlier band draws it again.
    if (py < bandTop_ || py >= bandTop_ + kBand) {
      bandTop_ = py - py % kBand;
      // The last band may be shorter: at a height of 100 the second one has 36 rows.
      pictures_.Draw(floor_, &floor_.quadtreeContent, level_, 0, bandTop_, width_,
                     std::min(kBand, height_ - bandTop_), band_.data(), width_);
    }
    const quadtree::Rgba* from = band_.data() + (py - bandTop_) * width_;
    for (std::int64_t x = 0; x < width_; ++x, out += 3) {
      // Red is in the lowest byte of the packed colour; the top byte is dropped, as the picture
      // has no alpha.
      out[0] = static_cast<std::uint8_t>(from[x]);
      out[1] = static_cast<std::uint8_t>(from[x] >> 8);
      out[2] = static_cast<std::uint8_t>(from[x] >> 16);
    }
  }

 private:
  static constexpr std::int64_t kBand = 64;
  const floor::Floor& floor_;
  const floor::LevelPictures& pictures_;
  std::int64_t level_, width_, height_;
  std::vector<quadtree::Rgba> band_;
  // One band above the picture, so that row 0 already counts as outside and loads the first band.
  std::int64_t bandTop_ = -kBand;
};

// Streams the picture into `file`. Only plain data lives in this frame, so
// libpng's long jump out of a failed write skips no destructor.
template <class Painter>
bool writePng(std::FILE* file, Painter& painter, std::uint8_t* row, PngErrors& errors) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // A libpng error after this point comes back here with a non-zero value. `png` and `info` are
  // set before it and not changed until they are destroyed, so they still hold their values after
  // the jump.
  if (setjmp(errors.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Checked after setjmp, because png_error needs a place to jump to.
  if (info == nullptr) png_error(png, "out of memory");
  png_init_io(png, file);
  // Tiles repeat exactly, which deflate finds on unfiltered rows; trying
  // every filter on every row doubled the time and gave larger files.
  png_set_compression_level(png, 6);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(painter.PixelWidth()),
               static_cast<png_uint_32>(painter.PixelHeight()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::int64_t y = 0; y < painter.PixelHeight(); ++y) {
    painter.Row(y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Picks the largest whole scale that keeps the longer side within kDefaultMaxSide, up to
// kTileScale. A floor longer than that still gets 1, and the 1 in `side` avoids a division by zero
// for an empty tree.
std::int64_t DefaultScale(const quadtree::Quadtree& tree) {
  const std::int64_t side = std::max<std::int64_t>({tree.width, tree.height, 1});
  return std::clamp<std::int64_t>(kDefaultMaxSide / side, 1, kTileScale);
}

std::string WriteFloorPicture(const quadtree::Quadtree& tree, const assets::DecodedImage& sheet,
                              std::int64_t scale, const std::string& path) {
  if (tree.width <= 0 || tree.height <= 0) return path + ": the floor has no cells to draw";
  // Dividing avoids an overflow in width * height: 16384 x 16384 cells are exactly 2^28 and pass
  // this test, one more column does not. It also bounds both sides before they are multiplied by
  // the scale.
  if (tree.width > kMaxCells / tree.height || tree.width * scale > kMaxPictureSide ||
      tree.height * scale > kMaxPictureSide) {
    return path + ": a floor of " + std::to_string(tree.width) + " x " +
           std::to_string(tree.height) + " cells is too large for a picture at scale " +
           std::to_string(scale) + " (at most " + std::to_string(kMaxPictureSide) +
           " pixels a side)";
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path + ": " + std::strerror(errno);

  Painter painter(tree, sheet, scale);
  // Owned here rather than in writePng, where a long jump could skip its destructor.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(painter.PixelWidth() * 3));
  PngErrors errors{};
  bool ok = writePng(file, painter, row.data(), errors);
  std::string error = ok ? "" : path + ": " + errors.message;
  // Closing flushes buffered bytes, so a full disk may show up only now. An earlier libpng message
  // is kept.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = path + ": " + std::strerror(errno);
  }
  if (!ok) std::remove(path.c_str());
  return error;
}

}  // namespace qtree::tools

namespace qtree::tools {

// With a positive shift a pixel covers 2^shift cells a side, and a partial block still gets one:
// 100 cells at shift 3 give (100 + 7) / 8 = 13 pixels. Otherwise a cell takes CellPixels pixels.
std::int64_t LevelPixels(std::int64_t cells, std::int64_t level) {
  const int shift = floor::BlockShift(level, kTileScale);
  const std::int64_t block = std::int64_t{1} << std::min(shift, 62);
  return shift > 0 ? (cells + block - 1) / block : cells * floor::CellPixels(level, kTileScale);
}

// Tries levels upwards from 0 and returns the first at which the longer side fits. If none does
// before the bound, the bound itself is returned, so the result may still be larger than `side`.
std::int64_t LevelForSide(const quadtree::Quadtree& tree, std::int64_t side) {
  const std::int64_t cells = std::max<std::int64_t>({tree.width, tree.height, 1});
  std::int64_t level = 0;
  while (level < 62 + floor::PixelLevel(kTileScale) && LevelPixels(cells, level) > side) ++level;
  return level;
}

std::string WriteLevelPicture(quadtree::Quadtree& tree, const floor::LevelPictures& pictures,
                              std::int64_t level, const std::string& path) {
  if (tree.width <= 0 || tree.height <= 0) return path + ": the floor has no cells to draw";
  const std::int64_t width = LevelPixels(tree.width, level);
  const std::int64_t height = LevelPixels(tree.height, level);
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return path + ": a floor of " + std::to_string(tree.width) + " x " +
           std::to_string(tree.height) + " cells is too large for a picture at level " +
           std::to_string(level) + " (at most " + std::to_string(kMaxPictureSide) +
           " pixels a side)";
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path + ": " + std::strerror(errno);
  // Recolours only when the colours are absent or belong to another palette. The caller's tree
  // keeps the new colours afterwards.
  if (!quadtree::HasColours(tree) || !(tree.colours.palette == pictures.Palette())) {
    quadtree::SetColours(tree, pictures.Palette());
  }
  // The level pictures draw the floor the configuration names: this one, lent for the picture.
  floor::Floor floor;
  // Moved rather than copied, so the caller's tree must not be used until it is moved back below.
  floor.quadtreeContent = std::move(tree);
  const std::int64_t kind = configuration::Global.FloorKind;
  configuration::Global.FloorKind = 2;
  std::string error;
  {
    // The block ends the painter, which refers to `floor`, before the tree is moved out again.
    LevelPainter painter(floor, pictures, level);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * 3));
    PngErrors errors{};
    bool ok = writePng(file, painter, row.data(), errors);
    error = ok ? "" : path + ": " + errors.message;
    if (std::fclose(file) != 0 && ok) {
      ok = false;
      error = path + ": " + std::strerror(errno);
    }
    if (!ok) std::remove(path.c_str());
  }
  // Failures above are collected in `error` instead of returned at once, so that they too reach
  // these two restoring steps.
  configuration::Global.FloorKind = kind;
  tree = std::move(floor.quadtreeContent);
  return error;
}

}  // namespace qtree::tools
