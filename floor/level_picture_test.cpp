// The floor zoomed out, against a plain model of the picture rule computed pixel by pixel from the
// rows and the sheet, on both floor sources and the checkerboard, at every level.
#include "floor/level_picture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/image.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;
using quadtree::kOpaqueBlack;
using quadtree::Mean4;
using quadtree::Rgba;

// The drawing code's own floorDiv is local to its file, so the model needs one too; b must be
// positive.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// The rule, written the slow way: every pixel from the sheet's pixels or the cells' colours.
struct Model {
  // The sheet and the rows are held by reference and must outlive the model.
  const engine::Image& sheet;
  std::int64_t tileSize;
  const quadtree::Rows& rows;
  bool checkerboard = false;
  // Mutable because the const lookups fill it. The key is value, level, x, y, so a model serves
  // one sheet and one tile size.
  mutable std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>, Rgba> tiles;

  // The cell's value, or -1 outside the ragged rows, which tileOnce turns into black.
  std::int64_t cell(std::int64_t x, std::int64_t y) const {
    // The checkerboard ignores the rows and goes on without end, at negative coordinates too.
    if (checkerboard) return (x + y) & 1;
    if (y < 0 || y >= static_cast<std::int64_t>(rows.size()) || x < 0 ||
        x >= static_cast<std::int64_t>(rows[static_cast<std::size_t>(y)].size())) {
      return -1;
    }
    return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  }
  // Pixel (x, y) of value v's tile at `level`; kept once worked out, or the deep levels' blocks
  // would take minutes.
  Rgba tile(std::int64_t v, std::int64_t level, std::int64_t x, std::int64_t y) const {
    const auto key = std::make_tuple(v, level, x, y);
    const auto found = tiles.find(key);
    if (found != tiles.end()) return found->second;
    // tileOnce calls back into tile and so adds entries to the same map while this one is being
    // worked out; std::map keeps references to its elements valid through that.
    return tiles[key] = tileOnce(v, level, x, y);
  }
  // Works backwards from the wanted pixel to the sheet, where Init goes forwards from the sheet.
  // Each step up a level asks for four pixels through tile, so shared ones are computed once.
  Rgba tileOnce(std::int64_t v, std::int64_t level, std::int64_t x, std::int64_t y) const {
    if (level == 0) {
      if (v < 0 || v > 9 || v * tileSize + x >= sheet.Width() || y >= sheet.Height()) {
        return kOpaqueBlack;
      }
      const engine::Color c = sheet.At(v * tileSize + x, y);
      // Has to round exactly as the drawing code does, since the pictures are compared for
      // equality.
      const auto over = [&c](int ch) { return static_cast<Rgba>((ch * c.a + 127) / 255); };
      return over(c.r) | over(c.g) << 8 | over(c.b) << 16 | kOpaqueBlack;
    }
    return Mean4(tile(v, level - 1, 2 * x, 2 * y), tile(v, level - 1, 2 * x + 1, 2 * y),
                 tile(v, level - 1, 2 * x, 2 * y + 1), tile(v, level - 1, 2 * x + 1, 2 * y + 1));
  }
  // The mean is rounded at every halving, not once over all cells, so the recursion must follow
  // the same steps as the tree's colours. A shift of 5 takes in 32 x 32 = 1024 cells.
  Rgba block(int shift, std::int64_t x, std::int64_t y) const {
    if (shift == 0) return tile(cell(x, y), PixelLevel(tileSize), 0, 0);
    return Mean4(block(shift - 1, 2 * x, 2 * y), block(shift - 1, 2 * x + 1, 2 * y),
                 block(shift - 1, 2 * x, 2 * y + 1), block(shift - 1, 2 * x + 1, 2 * y + 1));
  }
  // Past PixelLevel a pixel is a block of cells; up to it, the cell is found by rounding down and
  // the remainder picks the pixel in its tile. At c = 8, x = -3 is pixel 5 of cell -1.
  Rgba pixel(std::int64_t level, std::int64_t x, std::int64_t y) const {
    const int shift = BlockShift(level, tileSize);
    if (shift > 0) return block(shift, x, y);
    const std::int64_t c = CellPixels(level, tileSize);
    return tile(cell(floorDiv(x, c), floorDiv(y, c)), level, x - floorDiv(x, c) * c,
                y - floorDiv(y, c) * c);
  }
};

// Loads the assets once for the suite and puts Global back after each test, because the drawing
// test changes FloorKind.
class LevelPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { assets::Load(); }
  void SetUp() override { saved_ = Global; }
  void TearDown() override { Global = saved_; }

 private:
  configuration::Configuration saved_;
};

TEST(LevelScaleTest, HalvesTheSideRoundingDownUntilACellIsAPixel) {
  struct Case {
    std::int64_t tileSize, pixelLevel;
    std::vector<std::int64_t> sides;  // from level 0
  } cases[] = {
      {16, 4, {16, 8, 4, 2, 1, 1}}, {1, 0, {1, 1}},    {24, 4, {24, 12, 6, 3, 1, 1}},
      {6, 2, {6, 3, 1, 1}},         {2, 1, {2, 1, 1}}, {7, 2, {7, 3, 1}},
  };
  // Several lists run one level past PixelLevel to check that the side stays at 1 while BlockShift
  // starts to grow.
  for (const Case& c : cases) {
    EXPECT_EQ(PixelLevel(c.tileSize), c.pixelLevel) << c.tileSize;
    for (std::size_t k = 0; k < c.sides.size(); ++k) {
      const auto level = static_cast<std::int64_t>(k);
      EXPECT_EQ(CellPixels(level, c.tileSize), c.sides[k]) << c.tileSize << " at " << k;
      EXPECT_EQ(BlockShift(level, c.tileSize), std::max<std::int64_t>(0, level - c.pixelLevel));
    }
  }
}

// A sheet of an odd tile side, its pixels translucent here and there, its fifth tile cut by the
// sheet's edge.
engine::Image oddSheet() {
  // A fixed seed gives the same sheet on every run.
  std::mt19937 random(7);
  // Four whole tiles and half of the fifth, so digit 4 is cut and digits 5 to 9 have no pixels.
  // The side of 6 halves to 3, which makes the next halving drop a row and a column.
  const std::int64_t width = 4 * 6 + 3, height = 6;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Every fourth byte is an alpha: about two in three are opaque and the others random, so
    // blending over black is exercised.
    rgba[i] = i % 4 == 3 && random() % 3 != 0 ? 255 : static_cast<std::uint8_t>(random());
  }
  return engine::Image::FromRGBA(width, height, std::move(rgba));
}

// Makes rows of 0 to `longest` cells; empty rows can come up.
quadtree::Rows randomRows(std::mt19937& random, std::int64_t rowCount, std::int64_t longest) {
  quadtree::Rows rows(static_cast<std::size_t>(rowCount));
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(random() % static_cast<unsigned>(longest + 1)));
    // Runs of a value, so that leaves larger than a cell come up.
    std::int64_t v = 0;
    for (auto& cell : row) {
      // A new digit is drawn for about one cell in three; the others repeat the one before.
      if (random() % 3 == 0) v = static_cast<std::int64_t>(random() % 10);
      cell = v;
    }
  }
  return rows;
}

// Compares Draw with the model for each sheet, floor, kind, level and view. Both floor sources are
// filled from the same rows, so one model has to fit both.
TEST_F(LevelPictureTest, EveryLevelOfEveryFloorIsTheRule) {
  std::mt19937 random(11);
  struct FloorCase {
    std::string name;
    quadtree::Rows rows;
  };
  std::vector<FloorCase> floors = {
      {"one cell", {{3}}},
      {"ragged, no-tile values, an empty row", {{0, 1, 2}, {4}, {}, {5, 6, 7, 8, 9, 0, 1}, {2, 2}}},
      {"a square far larger than its rows",
       {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {2}, {3}, {0}, {4}, {1}, {1}, {1}, {1},
        {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {0}}},
      {"random ragged", randomRows(random, 21, 37)},
      {"random ragged, runs", randomRows(random, 40, 9)},
  };
  const engine::Image odd = oddSheet();
  struct SheetCase {
    const char* name;
    const engine::Image* sheet;
    std::int64_t tileSize;
  } sheets[] = {{"floor sheet", &assets::FloorImage, 16}, {"odd sheet", &odd, 6}};
  for (const SheetCase& s : sheets) {
    LevelPictures pictures;
    pictures.Init(*s.sheet, s.tileSize);
    ASSERT_TRUE(pictures.Ready());
    for (const FloorCase& f : floors) {
      Floor floor;
      floor.fullContent = quadtree::ByteRows(f.rows);
      floor.quadtreeContent = quadtree::MakeFromRows(f.rows);
      // Colours come first: the deep levels are drawn from those in the tree, and the copy below
      // is taken afterwards to have them as well.
      quadtree::SetColours(floor.quadtreeContent, pictures.Palette());
      quadtree::Quadtree fileTree = floor.quadtreeContent;
      const Model model{*s.sheet, s.tileSize, f.rows, false, {}};
      const Model board{*s.sheet, s.tileSize, f.rows, true, {}};
      for (std::int64_t kind = 0; kind <= 2; ++kind) {
        Global.FloorKind = kind;
        const quadtree::Quadtree* tree = kind == 2   ? &floor.quadtreeContent
                                         : kind == 1 ? &fileTree
                                                     : nullptr;
        // The checkerboard has no tree and is black past PixelLevel, while the model would average
        // its cells there, so it stops at that level. The other kinds go on to blocks of 32 x 32
        // cells.
        const std::int64_t deepest = PixelLevel(s.tileSize) + (kind == 0 ? 0 : 5);
        for (std::int64_t level = 1; level <= deepest; ++level) {
          // Views on the floor, straddling its edges and off it entirely.
          const std::int64_t side = CellPixels(level, s.tileSize);
          // The third view starts one pixel past a cell's left edge, so larger cells are cut; the
          // random corners lie between -20 and 29.
          const std::int64_t views[][4] = {{0, 0, 23, 17},
                                           {-5, -3, 19, 11},
                                           {side * 3 + 1, 2, 13, 29},
                                           {-40, -31, 9, 7},
                                           {static_cast<std::int64_t>(random() % 50) - 20,
                                            static_cast<std::int64_t>(random() % 50) - 20, 31, 5}};
          for (const auto& v : views) {
            // The stride leaves three spare pixels after each row; they keep the fill value unless
            // Draw writes past its width.
            const std::int64_t width = v[2], height = v[3], stride = width + 3;
            std::vector<Rgba> out(static_cast<std::size_t>(stride * height), 0x12345678u);
            pictures.Draw(floor, tree, level, v[0], v[1], width, height, out.data(), stride);
            std::int64_t wrong = 0;
            std::string first;
            for (std::int64_t j = 0; j < height; ++j) {
              for (std::int64_t i = 0; i < stride; ++i) {
                const Rgba got = out[static_cast<std::size_t>(j * stride + i)];
                const Rgba want = i >= width  ? 0x12345678u
                                  : kind == 0 ? board.pixel(level, v[0] + i, v[1] + j)
                                              : model.pixel(level, v[0] + i, v[1] + j);
                // wrong goes up only on a mismatch, and only the first one records its place, so a
                // bad view gives one message instead of hundreds.
                if (got != want && wrong++ == 0) {
                  first = "(" + std::to_string(i) + ", " + std::to_string(j) + ")";
                }
              }
            }
            EXPECT_EQ(wrong, 0) << s.name << ", " << f.name << ", kind " << kind << ", level "
                                << level << ", view at " << v[0] << ", " << v[1] << ": first at "
                                << first;
          }
        }
      }
    }
  }
}

// The one-pixel colours the tree is coloured with are the tiles halved all the way.
TEST_F(LevelPictureTest, ThePaletteIsEachTileAtOnePixel) {
  LevelPictures pictures;
  pictures.Init(assets::FloorImage, 16);
  // Only the model's tile is used here, and that never looks at the rows.
  const quadtree::Rows none;
  const Model model{assets::FloorImage, 16, none, false, {}};
  // -1 and 10 lie just outside the digits and must come out black, like a tile the sheet lacks.
  for (std::int64_t v = -1; v <= 10; ++v) {
    EXPECT_EQ(pictures.Palette().Of(v), model.tile(v, 4, 0, 0)) << v;
  }
  // Palette and model read the same sheet, so a blank one would pass the loop above; two digits
  // with different colours rule that out.
  EXPECT_NE(pictures.Palette().Of(0), pictures.Palette().Of(1));
  EXPECT_EQ(pictures.Palette().Of(5), kOpaqueBlack);
  EXPECT_EQ(pictures.Tile(-1, 1), nullptr);
}

}  // namespace
}  // namespace qtree::floor
