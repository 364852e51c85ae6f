#include "floor/fill.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/rows_fill.hpp"
#include "quadtree/test_canonical.hpp"

namespace qtree::floor {
namespace {

using quadtree::ByteRows;
using quadtree::Rows;

// Ragged rows of two or three values, wide enough that runs pass the eight-cell steps of the
// scan, with gaps where a shorter row ends.
Rows randomRows(std::mt19937_64& rng) {
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  Rows rows(static_cast<std::size_t>(pick(1, 40)));
  const std::int64_t width = pick(1, 90);
  const std::int64_t noise = pick(2, 8);
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(pick(0, 4) == 0 ? pick(0, width) : width));
    for (auto& cell : row) cell = pick(0, noise) == 0 ? pick(1, 2) : 0;
  }
  return rows;
}

// The scanline fill on rows against the plain flood fill, in steps of every size, and its undo.
TEST(RowsFillTest, FillsAsAFloodFillAndPaintingItsRunsUndoesIt) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 400; ++round) {
    Rows model = randomRows(rng);
    ByteRows rows(model);
    const Rows before = model;
    const auto y = static_cast<std::int64_t>(rng() % (model.size() + 1));
    const auto x = static_cast<std::int64_t>(rng() % 92);
    const auto value = static_cast<std::int64_t>(rng() % 3);
    const std::int64_t changed = quadtree::testing::FloodFill(model, x, y, value);
    RowsFill fill(rows, x, y, value);
    const auto work = static_cast<std::int64_t>(rng() % 2 == 0 ? 1 << 20 : 1 + rng() % 9);
    while (!fill.Step(work)) {
    }
    const std::string what = "round " + std::to_string(round);
    ASSERT_EQ(rows, model) << what;
    ASSERT_EQ(fill.Cells(), changed) << what;
    const RunList runs = fill.TakeRuns();
    std::int64_t listed = 0;
    RunList::Reader r;
    RunList::Run run;
    while (runs.Next(r, run)) listed += run.x1 - run.x0;
    EXPECT_EQ(listed, changed) << what;
    if (changed > 0) {
      PaintRuns(rows, runs, fill.OldValue());
      ASSERT_EQ(rows, before) << what;
    }
  }
}

class FloorFillTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = configuration::Global;
    configuration::Global.FloorKind = GetParam();
  }
  void TearDown() override { configuration::Global = saved_; }

  static void Load(Floor& floor, const Rows& rows) {
    floor = Floor();
    if (configuration::Global.FloorKind == 2) {
      floor.quadtreeContent = quadtree::MakeFromRows(rows);
      for (const auto& row : rows)
        floor.rowLengths.push_back(static_cast<std::uint16_t>(row.size()));
    } else {
      floor.fullContent = ByteRows(rows);
    }
  }
  static Rows Cells(const Floor& floor) {
    Rows rows(static_cast<std::size_t>(floor.RowCount()));
    for (std::int64_t y = 0; y < floor.RowCount(); ++y) {
      for (std::int64_t x = 0; x < floor.RowLength(y); ++x) {
        rows[static_cast<std::size_t>(y)].push_back(floor.CellAt(x, y));
      }
    }
    return rows;
  }

  configuration::Configuration saved_;
};

// What a click may find: a cell no row holds, or one of the value chosen, starts nothing; a
// region is one record, which undoes and redoes exactly.
TEST_P(FloorFillTest, StartsOnlyOnACellToChangeAndUndoesAsOneRecord) {
  const Rows rows = {{0, 0, 1, 0}, {0, 1, 1}, {}, {0, 0, 0, 0, 0}};
  Floor floor;
  Load(floor, rows);
  Fill fill;
  EXPECT_EQ(fill.Begin(floor, 4, 0, 2, nullptr), Fill::Start::NoCell);  // past the row's end
  EXPECT_EQ(fill.Begin(floor, 0, 2, 2, nullptr), Fill::Start::NoCell);  // an empty row
  EXPECT_EQ(fill.Begin(floor, 0, 9, 2, nullptr), Fill::Start::NoCell);  // below the rows
  EXPECT_EQ(fill.Begin(floor, 2, 0, 1, nullptr), Fill::Start::SameValue);
  EXPECT_FALSE(fill.Running());
  Changes undo;
  ASSERT_EQ(fill.Begin(floor, 0, 0, 5, nullptr), Fill::Start::Started);
  while (!fill.Step(1, undo)) {
  }
  // The cell right of the 1s is cut off from the rest; the empty row stops the region too.
  const Rows filled = {{5, 5, 1, 0}, {5, 1, 1}, {}, {0, 0, 0, 0, 0}};
  EXPECT_EQ(Cells(floor), filled);
  ASSERT_EQ(undo.Records().size(), 1u);
  EXPECT_EQ(undo.Cells(), 3);
  Changes redo;
  floor.Apply(undo, redo);
  EXPECT_EQ(Cells(floor), rows);
  Changes again;
  floor.Apply(redo, again);
  EXPECT_EQ(Cells(floor), filled);
}

// An undo and a redo of a fill go in steps too, and take the file floor's tree view tree along.
TEST_P(FloorFillTest, AReplayInStepsUndoesAndRedoesTheFillAndItsTree) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 60; ++round) {
    const Rows rows = randomRows(rng);
    Floor floor;
    Load(floor, rows);
    quadtree::Quadtree alsoTree = quadtree::MakeFromRows(rows);
    quadtree::Quadtree* also = configuration::Global.FloorKind == 1 ? &alsoTree : nullptr;
    Rows model = rows;
    const auto y = static_cast<std::int64_t>(rng() % rows.size());
    const auto x = static_cast<std::int64_t>(rng() % 8);
    if (quadtree::testing::FloodFill(model, x, y, 3) == 0) continue;
    Fill fill;
    Changes stroke;
    ASSERT_EQ(fill.Begin(floor, x, y, 3, also), Fill::Start::Started);
    while (!fill.Step(2, stroke)) {
    }
    const std::string what = "round " + std::to_string(round);
    for (const Rows* want : {&rows, static_cast<const Rows*>(&model)}) {
      Changes back;
      ASSERT_TRUE(fill.BeginReplay(floor, stroke, also)) << what;
      EXPECT_TRUE(stroke.empty()) << "the stroke is the replay's now";
      while (!fill.Step(1, back)) {
      }
      EXPECT_EQ(Cells(floor), *want) << what;
      const quadtree::Quadtree fresh = quadtree::MakeFromRows(*want);
      const quadtree::Quadtree& tree =
          configuration::Global.FloorKind == 2 ? floor.quadtreeContent : alsoTree;
      EXPECT_EQ(tree.GetAsText("t"), fresh.GetAsText("t")) << what;
      stroke = std::move(back);
    }
  }
  // A stroke of anything but one fill is not replayed in steps.
  Floor floor;
  Load(floor, {{0, 0}});
  Changes paint;
  floor.Paint(0, 0, 1, paint);
  Fill fill;
  EXPECT_FALSE(fill.BeginReplay(floor, paint, nullptr));
  EXPECT_FALSE(paint.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloorFillTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

}  // namespace
}  // namespace qtree::floor
