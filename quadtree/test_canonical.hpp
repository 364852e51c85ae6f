// Checks for edited quadtrees: that a tree is exactly the tree MakeFromRows makes of its rows,
// storage kinds, counts and free lists included; and the plain flood fill that fills are held to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree::testing {

inline std::int64_t widthOf(const Rows& rows) {
  std::int64_t width = 0;
  for (const auto& row : rows) width = std::max(width, static_cast<std::int64_t>(row.size()));
  return width;
}

// The storage kind of every node, depth first: G a Group, L a LeafGroup, . a leaf.
inline std::string kinds(const Quadtree& tree) {
  std::string out;
  std::vector<Code> pending;
  if (tree.root != kAbsent) pending.push_back(tree.root);
  while (!pending.empty()) {
    const Code code = pending.back();
    pending.pop_back();
    out += IsGroup(code) ? 'G' : IsInner(code) ? 'L' : '.';
    if (IsInner(code)) {
      const auto child = tree.Children(code);
      pending.insert(pending.end(), child.rbegin(), child.rend());
    }
  }
  return out;
}

// Why the edited tree's storage does not add up, or "": every slot is either reachable from the
// root or on its kind's free list, and the leaf sizes are what a walk counts.
inline std::string storageBreach(const Quadtree& tree) {
  std::vector<int> groupUse(tree.groups.size()), leafGroupUse(tree.leafGroups.size());
  // The subtrees of pending drops hold their groups too, and their leaves are still counted.
  std::array<std::int64_t, 64> droppedLeaves{};
  std::vector<std::pair<Code, int>> pending;
  if (IsInner(tree.root)) pending.emplace_back(tree.root, 0);
  for (const Drop& drop : tree.drops.items) pending.emplace_back(drop.code, drop.k);
  while (!pending.empty()) {
    const auto [code, k] = pending.back();
    pending.pop_back();
    if (IsGroup(code)) {
      ++groupUse.at(code);
      for (Code c : tree.groups[code].child) {
        if (IsInner(c)) {
          pending.emplace_back(c, k - 1);
        } else if (k > 0) {
          ++droppedLeaves.at(static_cast<std::size_t>(k) - 1);
        }
      }
    } else {
      ++leafGroupUse.at(code - kLeafGroup);
      if (k > 0) droppedLeaves.at(static_cast<std::size_t>(k) - 1) += 4;
    }
  }
  std::int64_t freed = 0;
  for (Code slot = tree.freeGroup; slot != kAbsent; slot = tree.groups.at(slot).child[0]) {
    ++groupUse.at(slot);
    ++freed;
  }
  if (freed != tree.freeGroupCount) return "free group count";
  freed = 0;
  for (Code slot = tree.freeLeafGroup; slot != kAbsent;) {
    ++leafGroupUse.at(slot);
    ++freed;
    std::memcpy(&slot, tree.leafGroups.at(slot).value.data(), sizeof slot);
  }
  if (freed != tree.freeLeafGroupCount) return "free leaf group count";
  for (int use : groupUse) {
    if (use != 1) return "a group used " + std::to_string(use) + " times";
  }
  for (int use : leafGroupUse) {
    if (use != 1) return "a leaf group used " + std::to_string(use) + " times";
  }
  Quadtree walked = tree;
  walked.Recount();
  for (std::size_t k = 0; k < droppedLeaves.size(); ++k) walked.leavesOfSize[k] += droppedLeaves[k];
  if (walked.leavesOfSize != tree.leavesOfSize) return "leaf sizes";
  return "";
}

// Checks that `tree`, sized to the rows and its drops settled, is the tree MakeFromRows makes of
// them.
inline void expectSameAsMade(Quadtree& tree, const Rows& rows, const std::string& step) {
  SCOPED_TRACE(step);
  tree.SettleDrops();
  tree.SetSize(widthOf(rows), static_cast<std::int64_t>(rows.size()));
  const Quadtree made = MakeFromRows(rows);
  ASSERT_EQ(tree.GetAsText("t"), made.GetAsText("t"));
  EXPECT_EQ(tree.nodeCount, made.nodeCount);
  EXPECT_EQ(tree.leafCount, made.leafCount);
  EXPECT_EQ(tree.depth, made.depth);
  EXPECT_EQ(tree.leavesOfSize, made.leavesOfSize);
  EXPECT_EQ(kinds(tree), kinds(made));
  EXPECT_EQ(tree.groups.size() - static_cast<std::size_t>(tree.freeGroupCount), made.groups.size());
  EXPECT_EQ(tree.leafGroups.size() - static_cast<std::size_t>(tree.freeLeafGroupCount),
            made.leafGroups.size());
  EXPECT_EQ(storageBreach(tree), "");
  // Windows across the floor's corners and edges, and one beyond it.
  const std::int64_t w = tree.width, h = tree.height;
  for (auto [x, y] : {std::pair<std::int64_t, std::int64_t>{-2, -3},
                      {w - 3, h - 2},
                      {w / 2, 0},
                      {0, h / 2},
                      {w + 5, h + 5}}) {
    Rows got(6, std::vector<std::int64_t>(7, 99));
    Rows want = got;
    tree.GetContent(x, y, got);
    made.GetContent(x, y, want);
    ASSERT_EQ(got, want) << "window at " << x << ", " << y;
  }
}

// The plain flood fill: the cells 4-connected to (x, y) through its value, in the rows only.
// Gives how many cells it changed.
inline std::int64_t FloodFill(Rows& rows, std::int64_t x, std::int64_t y, std::int64_t value) {
  const auto at = [&rows](std::int64_t cx, std::int64_t cy) -> std::int64_t* {
    if (cy < 0 || cy >= static_cast<std::int64_t>(rows.size()) || cx < 0) return nullptr;
    auto& row = rows[static_cast<std::size_t>(cy)];
    return cx < static_cast<std::int64_t>(row.size()) ? &row[static_cast<std::size_t>(cx)]
                                                      : nullptr;
  };
  const std::int64_t* seed = at(x, y);
  if (seed == nullptr || *seed < 0 || *seed == value) return 0;
  const std::int64_t old = *seed;
  std::vector<std::pair<std::int64_t, std::int64_t>> pending{{x, y}};
  std::int64_t changed = 0;
  while (!pending.empty()) {
    const auto [cx, cy] = pending.back();
    pending.pop_back();
    std::int64_t* cell = at(cx, cy);
    if (cell == nullptr || *cell != old) continue;
    *cell = value;
    ++changed;
    pending.insert(pending.end(), {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}});
  }
  return changed;
}

}  // namespace qtree::quadtree::testing
