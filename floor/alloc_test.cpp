// Counts heap allocations made while the floor refills its window: a tick
// must allocate nothing. Runs the floor's set-up out of memory: it must end
// with a fatal line that says what was being built.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"
#include "tests/support/allocation_counter.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;

TEST(FloorAllocations, UpdateAllocatesNothing) {
  const configuration::Configuration saved = Global;
  Global.NumTileX = 64;
  Global.NumTileY = 48;
  Global.ScreenCenterTileX = 32;
  Global.ScreenCenterTileY = 24;
  quadtree::Rows rows(100);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y].resize(80 + y % 7);
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      rows[y][x] = static_cast<std::int64_t>((x * 7 + y * 3) % 5);
    }
  }
  for (std::int64_t kind : {0, 1, 2, 7}) {
    Global.FloorKind = kind;
    Floor floor;
    floor.content.assign(48, std::vector<std::int64_t>(64, 0));
    floor.fullContent = quadtree::ByteRows(rows);
    floor.quadtreeContent = quadtree::MakeFromRows(rows);
    const std::int64_t before = AllocationCount();
    for (std::int64_t cam = -80; cam < 200; ++cam) floor.Update(cam, cam / 2);
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
  }
  Global = saved;
}

TEST(FloorAllocations, RunningOutOfMemoryInInitEndsWithAFatalLine) {
  // A floor file of one long line: its rows take about 60 KB, its quadtree (a leaf per cell
  // and the padding beside it) about 600 KB.
  const std::string path = ::testing::TempDir() + "floor_alloc_test.txt";
  std::string line(60000, '1');
  for (std::size_t i = 0; i < line.size(); i += 2) line[i] = '2';
  std::ofstream(path) << line << "\n";
  struct Case {
    std::int64_t kind, tilesX, tilesY, budget;
    std::string message;
  };
  const std::string date = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  const std::string prefix = "Error while building the floor: not enough memory for ";
  const Case cases[] = {
      {0, 1000, 1000, 1 << 20, "a view window of 1000 x 1000 cells"},
      {1, 20, 15, 40000, "the rows of floor file " + path},
      {2, 20, 15, 40000, "the rows of floor file " + path},
      {2, 20, 15, 400000, "the quadtree of floor file " + path},
  };
  const configuration::Configuration saved = Global;
  for (const Case& c : cases) {
    Global.FloorKind = c.kind;
    Global.FloorFile = path;
    Global.NumTileX = c.tilesX;
    Global.NumTileY = c.tilesY;
    EXPECT_EXIT(
        {
          SetAllocationBudgetForTesting(c.budget);
          Floor floor;
          floor.Init();
        },
        ::testing::ExitedWithCode(1), "(^|\n)" + date + prefix + c.message + "\n$")
        << c.message;
  }
  Global = saved;
  std::remove(path.c_str());
}

// A floor of many short rows, so that the rows read at any time take little beside the tree.
std::string ManyShortRows() {
  std::string text;
  for (int y = 0; y < 40000; ++y) text += y % 2 ? "1\n" : "2\n";
  return text;
}

TEST(FloorAllocations, RunningOutOfMemoryWhileBuildingTheStreamedTreeEndsWithAFatalLine) {
  // The tree is built as the file is read, a few strips at a time: memory runs out for the
  // tree while the rows in hand are small.
  const std::string path = ::testing::TempDir() + "floor_alloc_test_stream.txt";
  std::ofstream(path) << ManyShortRows();
  const configuration::Configuration saved = Global;
  Global.FloorKind = 2;
  Global.FloorFile = path;
  Global.NumTileX = 20;
  Global.NumTileY = 15;
  EXPECT_EXIT(
      {
        SetAllocationBudgetForTesting(200000);
        Floor floor;
        floor.Init(Diagnostics::Skip);
      },
      ::testing::ExitedWithCode(1),
      "(^|\n)[0-9/: ]+ Error while building the floor: not enough memory for the quadtree of "
      "floor file " +
          path + "\n$");
  Global = saved;
  std::remove(path.c_str());
}

TEST(FloorAllocations, TheBuildingThreadRunningOutOfMemoryStopsTheReading) {
  const std::string text = ManyShortRows();
  for (BuildThreads threads : {BuildThreads::One, BuildThreads::Two}) {
    BytesSource source(text, 4096);
    std::vector<std::uint16_t> lengths;
    SetAllocationBudgetForTesting(200000);
    if (threads == BuildThreads::One) {
      EXPECT_THROW(readFloorTree(source, "t", lengths, Diagnostics::Skip, threads),
                   TreeOutOfMemory);
    } else {
      // The budget is the process's: which thread finds it spent first, the one reading rows or
      // the one building the tree, depends on their timing. Either way the reading stops, the
      // building thread is joined, and the failure comes back here.
      EXPECT_THROW(readFloorTree(source, "t", lengths, Diagnostics::Skip, threads),
                   std::bad_alloc);
    }
    SetAllocationBudgetForTesting(-1);
    // With memory enough, the same reading succeeds.
    BytesSource again(text, 4096);
    lengths.clear();
    EXPECT_EQ(readFloorTree(again, "t", lengths, Diagnostics::Skip, threads).height, 40000);
  }
}

}  // namespace
}  // namespace qtree::floor
