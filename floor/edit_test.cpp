#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/fill.hpp"
#include "floor/floor.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/test_canonical.hpp"
#include "quadtree/test_colours.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;
using quadtree::Rows;

// The plain truth the floor is held to: rows of cells, changed as the editor promises.
struct Model {
  Rows rows;

  void Paint(std::int64_t x, std::int64_t y, std::int64_t v) {
    if (static_cast<std::int64_t>(rows.size()) <= y) rows.resize(static_cast<std::size_t>(y + 1));
    auto& row = rows[static_cast<std::size_t>(y)];
    if (static_cast<std::int64_t>(row.size()) <= x) {
      row.resize(static_cast<std::size_t>(x + 1), v);
    } else {
      row[static_cast<std::size_t>(x)] = v;
    }
  }
  void PaintRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::int64_t v) {
    if (static_cast<std::int64_t>(rows.size()) < y1) rows.resize(static_cast<std::size_t>(y1));
    for (std::int64_t y = y0; y < y1; ++y) {
      auto& row = rows[static_cast<std::size_t>(y)];
      if (static_cast<std::int64_t>(row.size()) < x1) row.resize(static_cast<std::size_t>(x1), v);
      std::fill(row.begin() + x0, row.begin() + x1, v);
    }
  }
  bool EraseLast(std::int64_t y) {
    if (y >= static_cast<std::int64_t>(rows.size())) return false;
    if (rows[static_cast<std::size_t>(y)].empty()) {
      if (y + 1 != static_cast<std::int64_t>(rows.size())) return false;
      rows.pop_back();
      return true;
    }
    rows[static_cast<std::size_t>(y)].pop_back();
    if (rows.back().empty() && y + 1 == static_cast<std::int64_t>(rows.size())) rows.pop_back();
    return true;
  }
};

Rows random(std::mt19937_64& rng) {
  Rows rows(rng() % 7);
  for (auto& row : rows) {
    row.resize(rng() % 3 == 0 ? 0 : rng() % 11);
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  return rows;
}

class FloorEditTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    Global.FloorKind = GetParam();
  }
  void TearDown() override { Global = saved_; }

  static void Load(Floor& floor, const Rows& rows) {
    floor = Floor();
    if (Global.FloorKind == 2) {
      floor.quadtreeContent = quadtree::MakeFromRows(rows);
      for (const auto& row : rows)
        floor.rowLengths.push_back(static_cast<std::uint16_t>(row.size()));
    } else {
      floor.fullContent = quadtree::ByteRows(rows);
    }
  }

  // The floor holds exactly the model's rows; on the quadtree floor its tree is the tree made
  // afresh from them, and so is the tree that followed the file floor's edits.
  static void ExpectSame(const Floor& floor, const Model& model, const quadtree::Quadtree& alsoTree,
                         const std::string& step) {
    ASSERT_EQ(floor.RowCount(), static_cast<std::int64_t>(model.rows.size())) << step;
    for (std::int64_t y = 0; y < floor.RowCount(); ++y) {
      const auto& row = model.rows[static_cast<std::size_t>(y)];
      ASSERT_EQ(floor.RowLength(y), static_cast<std::int64_t>(row.size())) << step << " row " << y;
      for (std::int64_t x = 0; x <= floor.RowLength(y); ++x) {
        ASSERT_EQ(floor.CellAt(x, y),
                  x < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(x)] : -1)
            << step << " cell " << x << ", " << y;
      }
    }
    const quadtree::Quadtree fresh = quadtree::MakeFromRows(model.rows);
    const quadtree::Quadtree& tree = Global.FloorKind == 2 ? floor.quadtreeContent : alsoTree;
    ASSERT_EQ(tree.GetAsText("t"), fresh.GetAsText("t")) << step;
    const quadtree::Stats a = tree.GetStats(), b = fresh.GetStats();
    EXPECT_EQ(a.nodeCount, b.nodeCount) << step;
    EXPECT_EQ(a.leafCount, b.leafCount) << step;
    EXPECT_EQ(a.depth, b.depth) << step;
    // Where the tree keeps colours, for pictures zoomed out, every node's is a fresh one's.
    if (quadtree::HasColours(tree)) {
      ASSERT_EQ(quadtree::testing::ColoursBreach(tree), "") << step;
    }
  }

  configuration::Configuration saved_;
};

// Random strokes, undone and redone at random, on ragged floors: the floor always equals the
// model, and undoing everything gives back the floor as loaded.
TEST_P(FloorEditTest, RandomStrokesUndoAndRedoFollowTheModel) {
  std::mt19937_64 rng(1234 + static_cast<std::uint64_t>(GetParam()));
  for (int round = 0; round < 60; ++round) {
    Model model{random(rng)};
    Floor floor;
    Load(floor, model.rows);
    quadtree::Quadtree alsoTree = quadtree::MakeFromRows(model.rows);
    quadtree::Quadtree* also = Global.FloorKind == 1 ? &alsoTree : nullptr;
    if (round % 2 == 1) {
      // Every other round draws zoomed out too: its trees keep colours through every edit.
      const quadtree::Palette palette = quadtree::testing::RandomPalette(rng);
      quadtree::SetColours(floor.quadtreeContent, palette);
      quadtree::SetColours(alsoTree, palette);
    }
    std::vector<Changes> done, undone;
    std::vector<Model> before, after;  // the model before each done stroke, after each undone
    for (int step = 0; step < 40; ++step) {
      const std::string name = "round " + std::to_string(round) + " step " + std::to_string(step);
      const auto op = rng() % 11;
      if (op < 2 && !done.empty()) {
        Changes inverse;
        floor.Apply(done.back(), inverse, also);
        done.pop_back();
        undone.push_back(std::move(inverse));
        after.push_back(model);
        model = before.back();
        before.pop_back();
      } else if (op < 3 && !undone.empty()) {
        Changes inverse;
        floor.Apply(undone.back(), inverse, also);
        undone.pop_back();
        done.push_back(std::move(inverse));
        before.push_back(model);
        model = after.back();
        after.pop_back();
      } else {
        Changes stroke;
        before.push_back(model);
        const std::int64_t v = static_cast<std::int64_t>(rng() % 10);
        if (op < 6) {
          // A drag: cells next to each other, now and then past a row's end or below the rows.
          std::int64_t x = static_cast<std::int64_t>(rng() % 14);
          std::int64_t y = static_cast<std::int64_t>(rng() % 10);
          for (int n = static_cast<int>(rng() % 6); n >= 0; --n) {
            floor.Paint(x, y, v, stroke, also);
            model.Paint(x, y, v);
            x = std::max<std::int64_t>(0, x + static_cast<std::int64_t>(rng() % 3) - 1);
            y = std::max<std::int64_t>(0, y + static_cast<std::int64_t>(rng() % 3) - 1);
          }
        } else if (op < 8) {
          const std::int64_t x0 = static_cast<std::int64_t>(rng() % 12);
          const std::int64_t y0 = static_cast<std::int64_t>(rng() % 9);
          // Now and then far enough to grow the tree's square by several levels.
          const std::int64_t reach = rng() % 8 == 0 ? 40 : 5;
          const std::int64_t x1 = x0 + 1 + static_cast<std::int64_t>(rng() % reach);
          const std::int64_t y1 = y0 + 1 + static_cast<std::int64_t>(rng() % 5);
          floor.PaintRect(x0, y0, x1, y1, v, stroke, also);
          model.PaintRect(x0, y0, x1, y1, v);
        } else if (op == 10) {
          // A fill, in small steps as a large one goes over frames.
          const auto x = static_cast<std::int64_t>(rng() % 14);
          const auto y = static_cast<std::int64_t>(rng() % 10);
          Fill fill;
          const bool started = fill.Begin(floor, x, y, v, also) == Fill::Start::Started;
          while (started && !fill.Step(1 + static_cast<std::int64_t>(rng() % 4), stroke)) {
          }
          EXPECT_EQ(quadtree::testing::FloodFill(model.rows, x, y, v) > 0, started) << name;
        } else {
          // Erasing at rows' ends, shrinking back inside the square.
          for (int n = static_cast<int>(rng() % 12); n >= 0 && !model.rows.empty(); --n) {
            const auto y = static_cast<std::int64_t>(rng() % model.rows.size());
            EXPECT_EQ(floor.EraseLast(y, stroke, also), model.EraseLast(y)) << name;
          }
        }
        done.push_back(std::move(stroke));
        undone.clear();
        after.clear();
      }
      ExpectSame(floor, model, alsoTree, name);
      if (HasFatalFailure()) return;
    }
  }
}

// A drag's record costs a byte a cell: what undo keeps grows with the cells changed, not with
// their positions' size.
TEST_P(FloorEditTest, ADragCostsAByteACell) {
  Rows rows(1000, std::vector<std::int64_t>(1000, 0));
  Floor floor;
  Load(floor, rows);
  Changes stroke;
  for (std::int64_t i = 0; i < 900; ++i) floor.Paint(50 + i, 60 + i / 2, 3, stroke);
  EXPECT_EQ(stroke.Cells(), 900);
  EXPECT_LE(static_cast<std::int64_t>(stroke.Records().size()), 900);
  EXPECT_LE(stroke.Bytes(), 900 * 1 + 64 + 1000);  // a byte a cell, room to grow aside
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloorEditTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

}  // namespace
}  // namespace qtree::floor
