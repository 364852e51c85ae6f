/*
 * Checks Floor::Blocking against a table of small windows, one parameterised test per case. Each
 * run sets the window size and centre in Global, builds floor content of that same size, writes
 * the listed cells over zeros and compares the four flags. The fixture saves Global before a case
 * and puts it back afterwards, because the configuration is shared with other tests in the
 * program.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;

struct Cell {
  std::int64_t x, y, value;
};

struct BlockingCase {
  std::string name;
  std::int64_t numTileX, numTileY;
  std::vector<Cell> cells;  // window cells that are not 0
  std::int64_t charX, charY, camX, camY;
  std::array<bool, 4> blocked;  // up, right, down, left
};

void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.name; }

// A floor position becomes a window cell as character minus camera plus centre. In TopLeftCorner
// that is 8 - 10 + 2 = 0 and 19 - 20 + 1 = 0, so up and left fall off the window and block
// although its cells all hold 0.
std::vector<BlockingCase> BlockingCases() {
  // Window 5 x 3 with its centre at (2, 1); camera at floor (10, 20).
  return {
      {"AllFloor", 5, 3, {}, 10, 20, 10, 20, {false, false, false, false}},
      {"NoTileAbove", 5, 3, {{2, 0, -1}}, 10, 20, 10, 20, {true, false, false, false}},
      {"WaterIsWalkable", 5, 3, {{3, 1, 4}}, 10, 20, 10, 20, {false, false, false, false}},
      {"NoSheetTileIsWalkable",
       5,
       3,
       {{1, 1, 5}, {2, 2, 9}},
       10,
       20,
       10,
       20,
       {false, false, false, false}},
      {"OnlyMinusOneBlocks",
       5,
       3,
       {{2, 0, -2}, {3, 1, -1}, {2, 2, -1}, {1, 1, 0}},
       10,
       20,
       10,
       20,
       {false, true, true, false}},
      {"OwnCellIgnored", 5, 3, {{2, 1, -1}}, 10, 20, 10, 20, {false, false, false, false}},
      {"TopLeftCorner", 5, 3, {}, 8, 19, 10, 20, {true, false, false, true}},
      {"TopLeftCornerNeighbours",
       5,
       3,
       {{1, 0, -1}, {0, 1, -1}},
       8,
       19,
       10,
       20,
       {true, true, true, true}},
      {"BottomRightCorner", 5, 3, {}, 12, 21, 10, 20, {false, true, true, false}},
      {"LeftEdgeMiddle", 5, 3, {{0, 0, -1}}, 8, 20, 10, 20, {true, false, false, true}},
      {"NoCells", 0, 3, {}, 0, 0, 0, 0, {true, true, true, true}},
      {"NoRows", 5, 0, {}, 0, 0, 0, 0, {true, true, true, true}},
      {"OneCell", 1, 1, {}, 4, 4, 4, 4, {true, true, true, true}},
      {"CharacterOffTheWindow", 5, 3, {{0, 1, -1}}, 7, 20, 10, 20, {true, true, true, true}},
      {"CharacterBelowTheWindow", 5, 3, {}, 10, 22, 10, 20, {false, true, true, true}},
  };
}

class FloorBlockingTest : public ::testing::TestWithParam<BlockingCase> {
 protected:
  void SetUp() override { saved_ = Global; }
  void TearDown() override { Global = saved_; }
  configuration::Configuration saved_;
};

TEST_P(FloorBlockingTest, Flags) {
  const BlockingCase& c = GetParam();
  Global.NumTileX = c.numTileX;
  Global.NumTileY = c.numTileY;
  // Integer division rounds down: sizes 5, 3 and 1 give centres 2, 1 and 0.
  Global.ScreenCenterTileX = c.numTileX / 2;
  Global.ScreenCenterTileY = c.numTileY / 2;
  Floor floor;
  // A width of 0 leaves rows without cells, a height of 0 leaves no rows.
  floor.content.assign(static_cast<std::size_t>(c.numTileY),
                       std::vector<std::int64_t>(static_cast<std::size_t>(c.numTileX), 0));
  // Row first, then column; the indexing is unchecked, so a listed cell must lie inside the
  // window.
  for (const Cell& cell : c.cells) floor.content[cell.y][cell.x] = cell.value;
  EXPECT_EQ(floor.Blocking(c.charX, c.charY, c.camX, c.camY), c.blocked);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorBlockingTest, ::testing::ValuesIn(BlockingCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qtree::floor
