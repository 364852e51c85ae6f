/*
 * Checks the window of cells that Floor::Update fills around the camera: a checkerboard for floor
 * kind 0, cells of stored rows for kind 1 and of a quadtree for kind 2. Update reads the floor
 * kind and the screen centre from the shared Global, so a test sizes the window, sets the kind and
 * the floor's source, and only then moves the camera. Small tables pin exact windows, while random
 * walks compare the grid with a parity formula and the quadtree with the file floor.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;
using quadtree::Rows;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Global outlives a test, so the fixture puts it back afterwards; otherwise one test's window size
// and floor kind would leak into the next.
class FloorUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Global; }
  void TearDown() override { Global = saved_; }

  // A window of numTileX x numTileY cells, every cell `fill`, as Init sizes it.
  static void Window(Floor& floor, std::int64_t numTileX, std::int64_t numTileY,
                     std::int64_t fill = 0) {
    Global.NumTileX = numTileX;
    Global.NumTileY = numTileY;
    // Integer division: a 5 x 3 window has its centre at (2, 1), so a camera at (2, 1) puts floor
    // cell (0, 0) in the top left corner.
    Global.ScreenCenterTileX = numTileX / 2;
    Global.ScreenCenterTileY = numTileY / 2;
    floor.content.assign(static_cast<std::size_t>(numTileY),
                         std::vector<std::int64_t>(static_cast<std::size_t>(numTileX), fill));
  }

  configuration::Configuration saved_;
};

struct WindowCase {
  std::string name;
  std::int64_t floorKind;
  Rows floorRows;
  std::int64_t camX, camY;
  Rows window;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WindowCase; failures then show the case's name.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

std::vector<WindowCase> WindowCases() {
  const Rows twoRows = {{0, 1, 2}, {3, 4}};
  const std::vector<std::int64_t> none(5, -1);
  // All windows are 5 x 3, and -1 marks a cell beyond the floor. In FileRaggedEdge the camera at
  // (4, 1) gives the top left (2, 0): row 0 still has its third cell, 2, but row 1 ends after two
  // cells. Cameras at the 64-bit limits make the subtraction of the centre wrap, as kMin - 2 does
  // to kMax - 1.
  return {
      {"GridAtOrigin", 0, {}, 2, 1, {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}}},
      {"GridOneLeft", 0, {}, 1, 1, {{1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}}},
      {"GridNegative", 0, {}, -3, -2, {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}}},
      {"GridFarOut", 0, {}, kMin + 2, kMax, {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}}},
      {"FileInside", 1, twoRows, 2, 1, {{0, 1, 2, -1, -1}, {3, 4, -1, -1, -1}, none}},
      {"FileAboveLeft", 1, twoRows, 0, 0, {none, {-1, -1, 0, 1, 2}, {-1, -1, 3, 4, -1}}},
      {"FileRaggedEdge", 1, twoRows, 4, 1, {{2, -1, -1, -1, -1}, none, none}},
      {"FileRightOf", 1, twoRows, 5, 1, {none, none, none}},
      {"FileBelow", 1, twoRows, 2, 4, {none, none, none}},
      {"FileEmpty", 1, {}, 2, 1, {none, none, none}},
      {"FileFarOut", 1, twoRows, kMax, kMin, {none, none, none}},
      {"FileFarOutOtherWay", 1, twoRows, kMin, kMax, {none, none, none}},
      {"QuadtreeInside", 2, twoRows, 2, 1, {{0, 1, 2, -1, -1}, {3, 4, -1, -1, -1}, none}},
      {"QuadtreeAboveLeft", 2, twoRows, 0, 0, {none, {-1, -1, 0, 1, 2}, {-1, -1, 3, 4, -1}}},
      {"OtherKindLeavesWindow", 7, twoRows, 2, 1, Rows(3, std::vector<std::int64_t>(5, 9))},
  };
}

class FloorWindowTest : public FloorUpdateTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(FloorWindowTest, FillsEveryCell) {
  const WindowCase& c = GetParam();
  Floor floor;
  Window(floor, 5, 3, 9);  // 9 shows any cell that Update left alone
  Global.FloorKind = c.floorKind;
  if (c.floorKind == 1) floor.fullContent = quadtree::ByteRows(c.floorRows);
  if (c.floorKind == 2) floor.quadtreeContent = quadtree::MakeFromRows(c.floorRows);
  floor.Update(c.camX, c.camY);
  EXPECT_EQ(floor.content, c.window);
}

// The case names become parts of test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, FloorWindowTest, ::testing::ValuesIn(WindowCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(FloorUpdateTest, GridIsACheckerboardFixedToTheFloor) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> position(-1'000'000'000'000, 1'000'000'000'000);
  Floor floor;
  Window(floor, 6, 5);
  Global.FloorKind = 0;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t camX = position(random), camY = position(random);
    floor.Update(camX, camY);
    for (std::int64_t y = 0; y < 5; ++y) {
      for (std::int64_t x = 0; x < 6; ++x) {
        // The window is 6 x 5, so its centre is (3, 2). An odd negative sum gives -1 under %,
        // hence the comparison with 0 rather than with 1.
        const std::int64_t sum = (camX - 3 + x) + (camY - 2 + y);
        ASSERT_EQ(floor.content[y][x], sum % 2 == 0 ? 0 : 1) << camX << ", " << camY;
      }
    }
  }
}

TEST_F(FloorUpdateTest, WindowWithoutCellsStaysEmpty) {
  for (std::int64_t kind : {0, 1, 2}) {
    // The first size gives three rows without cells, the second no rows at all.
    for (auto [numTileX, numTileY] : {std::pair{0, 3}, std::pair{5, 0}}) {
      Floor floor;
      Window(floor, numTileX, numTileY);
      Global.FloorKind = kind;
      floor.fullContent = quadtree::ByteRows(Rows{{1, 2}});
      floor.quadtreeContent = quadtree::MakeFromRows(floor.fullContent);
      const Rows before = floor.content;
      floor.Update(1, 1);
      EXPECT_EQ(floor.content, before) << "kind " << kind;
    }
  }
}

// The quadtree floor must show exactly what the file floor shows for the
// same rows, wherever the camera stands and whatever the window's size.
TEST_F(FloorUpdateTest, QuadtreeFloorMatchesFileFloor) {
  // The fixed seed repeats the same floors and moves from run to run.
  std::mt19937_64 random(20240305);
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  for (int floorIndex = 0; floorIndex < 60; ++floorIndex) {
    // Ragged rows (some empty) of values from a few regions, so the tree has
    // both large leaves and single cells.
    Rows rows(static_cast<std::size_t>(uniform(0, 40)));
    const std::int64_t width = uniform(0, 40);
    for (auto& row : rows) {
      // About one row in five gets its own length, 0 to 50; the others share the width.
      row.resize(static_cast<std::size_t>(uniform(0, 4) == 0 ? uniform(0, 50) : width));
      for (std::size_t x = 0; x < row.size(); ++x) {
        // Runs of eight equal cells, with about one cell in six replaced by a random digit.
        row[x] = uniform(0, 5) == 0 ? uniform(0, 9) : static_cast<std::int64_t>(x / 8 % 5);
      }
    }
    Floor fileFloor, quadtreeFloor;
    const std::int64_t numTileX = uniform(1, 25), numTileY = uniform(1, 20);
    // The fills differ, so a cell that both floors fail to write at the first move still shows up
    // as a mismatch.
    Window(fileFloor, numTileX, numTileY, 42);
    Window(quadtreeFloor, numTileX, numTileY, 43);
    fileFloor.fullContent = quadtree::ByteRows(rows);
    quadtreeFloor.quadtreeContent = quadtree::MakeFromRows(rows);
    for (int move = 0; move < 150; ++move) {
      // The first move goes to the limits: with 20 rows the top is kMax - 10, so rows from index
      // 11 on lie past the largest coordinate.
      const std::int64_t camX = move == 0 ? kMin : uniform(-30, 80);
      const std::int64_t camY = move == 0 ? kMax : uniform(-30, 70);
      // Both floors read the same Global, so the kind must be switched before each Update.
      Global.FloorKind = 1;
      fileFloor.Update(camX, camY);
      Global.FloorKind = 2;
      quadtreeFloor.Update(camX, camY);
      ASSERT_EQ(quadtreeFloor.content, fileFloor.content)
          << "floor " << floorIndex << ", camera " << camX << ", " << camY;
    }
  }
}

}  // namespace
}  // namespace qtree::floor
