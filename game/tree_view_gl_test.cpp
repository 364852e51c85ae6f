// The tree view on the real renderer, hidden, read back pixel by pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "floor/floor.hpp"
#include "game/game.hpp"
#include "game/test_frames.hpp"
#include "game/test_settings.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Color;
using engine::Key;
using engine::Pixels;

constexpr Color kLine{255, 0, 255, 255};
constexpr Color kGrid{255, 255, 255, 63};

// An 8 x 8 floor whose quadtree is known: three 4 x 4 leaves, and a top-right
// quarter split into two 2 x 2 leaves of sand, one of planks and a 2 x 2
// block of single cells.
constexpr const char* kFloor =
    "00001111\n"
    "00001111\n"
    "00002233\n"
    "00004433\n"
    "44440000\n"
    "44440000\n"
    "44440000\n"
    "44440000\n";

struct Leaf {
  std::int64_t x, y, width, height;
};
const std::vector<Leaf> kLeaves = {
    {0, 0, 4, 4}, {4, 0, 2, 2}, {6, 0, 2, 2}, {4, 2, 1, 1}, {5, 2, 1, 1},
    {4, 3, 1, 1}, {5, 3, 1, 1}, {6, 2, 2, 2}, {0, 4, 4, 4}, {4, 4, 4, 4},
};
constexpr std::int64_t kTreeSide = 8;

// Whether pixel (x, y) of a view whose top-left cell is floor (left, top)
// lies on an outline: a leaf's top row or left column, or the tree's last
// column or row.
bool onOutline(const std::vector<Leaf>& leaves, std::int64_t left, std::int64_t top, std::int64_t x,
               std::int64_t y) {
  const std::int64_t fx = left + x / 16, fy = top + y / 16, dx = x % 16, dy = y % 16;
  for (const Leaf& l : leaves) {
    if (fx < l.x || fx >= l.x + l.width || fy < l.y || fy >= l.y + l.height) continue;
    return (dx == 0 && fx == l.x) || (dy == 0 && fy == l.y) || (dx == 15 && fx == kTreeSide - 1) ||
           (dy == 15 && fy == kTreeSide - 1);
  }
  return false;
}

// One frame of one tick per entry of `keys`; returns each frame's pixels.
std::vector<Pixels> run(Game& game, std::vector<engine::KeySet> keys) {
  return RunFrames(game, std::move(keys));
}

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets::Load();
    // Each test is a process of its own and they run side by side: one file each.
    path = testing::TempDir() + "tree_view_floor_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path) << kFloor;
  }
  void TearDown() override { std::remove(path.c_str()); }

  // A static camera on the start tile over numTiles x numTiles tiles.
  void use(std::int64_t floorKind, std::int64_t numTiles) {
    UseGridSettings(numTiles, numTiles);
    Global.CameraMode = 0;
    Global.FloorKind = floorKind;
    Global.FloorFile = path;
    configuration::setComputedFields();
  }

  std::string path;
};

Color over(Color src, Color dst) {
  auto mix = [&](int s, int d) {
    return static_cast<std::uint8_t>((s * src.a + d * (255 - src.a) + 127) / 255);
  };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b),
          static_cast<std::uint8_t>(src.a + (dst.a * (255 - src.a) + 127) / 255)};
}

const engine::KeySet kT = engine::Keys({Key::T});

TEST_F(TreeViewTest, OutlinesEveryLeafInViewAndChangesNothingElseButTheLegend) {
  // The counts `quadtree-dump --stats` prints for kFloor: nodes 13, leaves 10,
  // depth 4, and the bytes of however the tree is stored.
  const quadtree::Stats stats =
      quadtree::MakeFromRows(floor::readFloorFromFile(path, floor::Diagnostics::Skip)).GetStats();
  const std::string wholeTree =
      "whole tree: 13 nodes, 10 leaves, depth 4, " + std::to_string(stats.treeBytes) + " bytes";
  struct Case {
    std::int64_t floorKind, numTiles;
    std::int64_t left, top;  // the view's top-left floor cell
    std::vector<Leaf> leaves;
    std::vector<std::string> legend;
    std::int64_t bandRows;  // as fitted to the view
  } cases[] = {
      // The file floor starts on (4, 4): the whole tree, its far edges inside
      // the view. 37 columns: the whole tree's line continues on a second row.
      {1,
       14,
       -3,
       -3,
       kLeaves,
       {"Tree the quadtree floor would build:", "10 leaves in view", wholeTree},
       4},
      // The quadtree floor starts on (0, 0): the view ends at floor column and
      // row 5. 26 columns: the heading continues on a second row, the whole tree takes 3 rows.
      {2, 10, -5, -5, kLeaves, {"Tree of this quadtree floor:", "6 leaves in view", wholeTree}, 6},
      // "No tree,", then the reason on two rows.
      {0, 10, -5, -5, {}, {"No tree, the checkerboard is computed", "", ""}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("floor kind " + std::to_string(c.floorKind));
    use(c.floorKind, c.numTiles);
    Game plain;
    plain.Init();
    const Pixels without = run(plain, {{}, {}}).back();
    Game game;
    game.Init();
    const Pixels with = run(game, {kT, {}}).back();
    const auto legend = game.treeView.Legend();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(legend[i], c.legend[i]);
    const Band band = game.treeView.LegendBand();
    EXPECT_EQ(band.count, c.bandRows);
    // Room for each character of the longest row and a pixel on either side.
    const std::int64_t bandWidth = band.Width(), bandHeight = 16 * band.count;
    ASSERT_EQ(with.width, without.width);
    bool bandDrawn = false;
    for (std::int64_t y = 0; y < with.height; ++y) {
      for (std::int64_t x = 0; x < with.width; ++x) {
        if (x < bandWidth && y < bandHeight) {
          bandDrawn |= with.At(x, y) != without.At(x, y);
          continue;
        }
        if (onOutline(c.leaves, c.left, c.top, x, y)) {
          ASSERT_EQ(with.At(x, y), kLine) << x << "," << y;
        } else {
          ASSERT_EQ(with.At(x, y), without.At(x, y)) << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(bandDrawn);
  }
}

TEST_F(TreeViewTest, SecondTGivesBackThePlainFrameAndTheOverlayLiesOnTop) {
  use(2, 10);  // the tree's top-left corner at pixel (80, 80), under the legend's six rows
  Game plain;
  plain.Init();
  const Pixels without = run(plain, {{}, {}, {}}).back();
  Game twice;
  twice.Init();
  const std::vector<Pixels> frames = run(twice, {kT, {}, kT});
  EXPECT_NE(frames[1].rgba, without.rgba);
  EXPECT_EQ(frames[2].rgba, without.rgba);

  Global.DebugMode = true;
  Game both;
  both.Init();
  const Pixels p = run(both, {kT, {}}).back();
  Global.DebugMode = false;
  EXPECT_EQ(p.At(80, 100), kLine);               // the tree's left edge, clear of the grid
  EXPECT_EQ(p.At(80, 103), over(kGrid, kLine));  // a grid line crosses it
  EXPECT_GT(p.width, without.width);             // the overlay's panel
}

}  // namespace
}  // namespace qtree::game
