// Hand-made quadtrees for tests: any shape, including ones MakeFromRows never makes (absent
// children, leaves with children).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree::testing {

// A node described by value. `children` lists up to four children in the order top-left,
// top-right, bottom-left, bottom-right; missing ones and those marked absent are absent.
struct Shape {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t content = 0;
  bool isLeaf = false;
  bool absent = false;
  std::vector<Shape> children;
};

inline Shape Leaf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                  std::int64_t content) {
  return {x, y, width, height, content, true, false, {}};
}

inline Shape Inner(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                   std::vector<Shape> children) {
  return {x, y, width, height, 0, false, false, std::move(children)};
}

inline Shape Absent() { return {0, 0, 0, 0, 0, false, true, {}}; }

namespace detail {
// Stores `s` and everything below it; gives its code. A child's rectangle follows from its
// parent's in this storage, so a child whose shape gives another rectangle cannot be stored.
inline Code place(Quadtree& tree, const Shape& s) {
  if (s.isLeaf) {
    return tree.LeafCode(s.content);  // a leaf's children are never visited: none are kept
  }
  const auto group = static_cast<Code>(tree.groups.size());
  tree.groups.push_back({{kAbsent, kAbsent, kAbsent, kAbsent}});
  // The quarters as the walk and the dump split them: left and top take the odd cell.
  const std::int64_t leftWidth = s.width - s.width / 2;
  const std::int64_t topHeight = s.height - s.height / 2;
  for (std::size_t i = 0; i < s.children.size() && i < 4; ++i) {
    const Shape& c = s.children[i];
    if (c.absent) {
      continue;
    }
    const bool right = i % 2 == 1;
    const bool bottom = i / 2 == 1;
    if (c.x != s.x + (right ? leftWidth : 0) || c.y != s.y + (bottom ? topHeight : 0) ||
        c.width != (right ? s.width / 2 : leftWidth) ||
        c.height != (bottom ? s.height / 2 : topHeight)) {
      throw std::invalid_argument("a hand-made child must cover its parent's quarter");
    }
    const Code code = place(tree, c);
    tree.groups[group].child[i] = code;
  }
  return group;
}
}  // namespace detail

inline Quadtree HandMade(std::int64_t width, std::int64_t height, std::optional<Shape> root) {
  Quadtree tree;
  tree.width = width;
  tree.height = height;
  if (root) {
    tree.rootX = root->x;
    tree.rootY = root->y;
    tree.rootWidth = root->width;
    tree.rootHeight = root->height;
    tree.root = detail::place(tree, *root);
  }
  tree.Recount();
  return tree;
}

}  // namespace qtree::quadtree::testing

#include <random>

namespace qtree::quadtree::testing {

// The cell the rows hold at (x, y), or -1: what every window cell must read.
inline std::int64_t CellOf(const Rows& rows, std::int64_t x, std::int64_t y) {
  if (y < 0 || y >= static_cast<std::int64_t>(rows.size()) || x < 0) {
    return -1;
  }
  const auto& row = rows[static_cast<std::size_t>(y)];
  return x < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(x)] : -1;
}

// A seeded floor of values 0..9 from one of several families: no rows, one cell, one column,
// one row, ragged rows (empty ones included), and blocky floors whose rectangles of one value
// make leaves merge.
inline Rows RandomFloor(std::mt19937_64& rng) {
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  Rows rows;
  switch (pick(0, 9)) {
    case 0:
      break;
    case 1:
      rows = {{pick(0, 9)}};
      break;
    case 2:
      rows.resize(static_cast<std::size_t>(pick(1, 40)), std::vector<std::int64_t>(1));
      break;
    case 3:
      rows.resize(1, std::vector<std::int64_t>(static_cast<std::size_t>(pick(1, 40))));
      break;
    case 4:
    case 5:
      rows.resize(static_cast<std::size_t>(pick(1, 30)));
      for (auto& row : rows) {
        row.resize(static_cast<std::size_t>(pick(0, 3) == 0 ? 0 : pick(0, 35)));
      }
      break;
    default: {
      rows.resize(static_cast<std::size_t>(pick(1, 40)),
                  std::vector<std::int64_t>(static_cast<std::size_t>(pick(1, 40))));
      // Cut some rows short so ragged edges meet uniform blocks.
      if (pick(0, 1) == 0) {
        for (auto& row : rows) {
          row.resize(static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(row.size()))));
        }
      }
    }
  }
  const bool blocky = pick(0, 2) != 0;
  const std::int64_t background = pick(0, 9);
  for (auto& row : rows) {
    for (auto& cell : row) {
      cell = blocky ? background : pick(0, 9);
    }
  }
  if (blocky) {
    for (std::int64_t n = pick(0, 6); n > 0; --n) {
      const std::int64_t x0 = pick(0, 40), y0 = pick(0, 40);
      const std::int64_t x1 = x0 + pick(1, 20), y1 = y0 + pick(1, 20), v = pick(0, 9);
      for (std::int64_t y = y0; y < y1 && y < static_cast<std::int64_t>(rows.size()); ++y) {
        auto& row = rows[static_cast<std::size_t>(y)];
        for (std::int64_t x = x0; x < x1 && x < static_cast<std::int64_t>(row.size()); ++x) {
          row[static_cast<std::size_t>(x)] = v;
        }
      }
    }
  }
  return rows;
}

}  // namespace qtree::quadtree::testing
