// The plain model of a tree's colours, that the stored ones and DrawBlocks are held to: every
// block's colour recomputed from its cells, nothing kept; and the check that a tree's stored
// colours are what a fresh SetColours gives.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quadtree/colours.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree::testing {

// The colour of the node `code` from its cells up: every call walks the whole subtree.
inline Rgba PlainNodeColour(const Quadtree& tree, const Palette& palette, Code code) {
  if (code == kAbsent) return kOpaqueBlack;
  if (!IsInner(code)) return palette.Of(tree.values[code & 0xFF]);
  const std::array<Code, 4> child = tree.Children(code);
  return Mean4(PlainNodeColour(tree, palette, child[0]), PlainNodeColour(tree, palette, child[1]),
               PlainNodeColour(tree, palette, child[2]), PlainNodeColour(tree, palette, child[3]));
}

namespace detail {

// The colour of the block of 2^shift cells a side at (x, y), relative to the root's top-left
// cell, below the node `code` covering the square of `side` cells at (nx, ny) that holds it.
inline Rgba plainBlockIn(const Quadtree& tree, const Palette& palette, Code code, std::int64_t nx,
                         std::int64_t ny, std::int64_t side, std::int64_t x, std::int64_t y,
                         int shift) {
  for (;;) {
    if (!IsInner(code) || side == (std::int64_t{1} << shift)) {
      return PlainNodeColour(tree, palette, code);
    }
    const std::int64_t half = side / 2;
    const bool right = x >= nx + half;
    const bool bottom = y >= ny + half;
    nx += right ? half : 0;
    ny += bottom ? half : 0;
    side = half;
    code =
        tree.Children(code)[static_cast<std::size_t>(right) + 2 * static_cast<std::size_t>(bottom)];
  }
}

// The colour of the block of 2^shift cells a side at (x, y) relative to the root's top-left
// cell; `rootSide` is the root's side, a power of two. A block larger than the root: the mean
// of its quarters, recursively, those beyond the root black.
inline Rgba plainBlock(const Quadtree& tree, const Palette& palette, std::int64_t rootSide,
                       std::int64_t x, std::int64_t y, int shift) {
  const std::int64_t side = std::int64_t{1} << shift;
  if (x >= rootSide || y >= rootSide || x + side <= 0 || y + side <= 0) return kOpaqueBlack;
  if (side > rootSide) {
    const std::int64_t half = side / 2;
    return Mean4(plainBlock(tree, palette, rootSide, x, y, shift - 1),
                 plainBlock(tree, palette, rootSide, x + half, y, shift - 1),
                 plainBlock(tree, palette, rootSide, x, y + half, shift - 1),
                 plainBlock(tree, palette, rootSide, x + half, y + half, shift - 1));
  }
  return plainBlockIn(tree, palette, tree.root, 0, 0, rootSide, x, y, shift);
}

}  // namespace detail

// DrawBlocks the plain way, with `palette` whatever the tree's colours: every block from the
// root down, every node's colour from its cells. For trees whose root is a power-of-two square
// at (0, 0).
inline void PlainDrawBlocks(const Quadtree& tree, const Palette& palette, int shift,
                            std::int64_t bx, std::int64_t by, std::int64_t width,
                            std::int64_t height, Rgba* out, std::int64_t stride) {
  const std::int64_t rootSide = tree.root == kAbsent ? 0 : tree.rootWidth;
  for (std::int64_t j = 0; j < height; ++j) {
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t x = (bx + i) * (std::int64_t{1} << shift);
      const std::int64_t y = (by + j) * (std::int64_t{1} << shift);
      out[j * stride + i] =
          rootSide == 0 ? kOpaqueBlack : detail::plainBlock(tree, palette, rootSide, x, y, shift);
    }
  }
}

// A palette of random opaque or translucent colours for the digits.
inline Palette RandomPalette(std::mt19937_64& rng) {
  Palette palette;
  for (std::int64_t v = 0; v < 10; ++v) {
    const auto c = static_cast<Rgba>(rng());
    palette.Set(v, v % 3 == 0 ? c : (c | kOpaqueBlack));
  }
  return palette;
}

// Why the stored colours of `tree` are not those of its palette, or "": every Group the root
// reaches holds the colour its cells give, the same a fresh SetColours of the tree gives, and
// each value's colour is the palette's.
inline std::string ColoursBreach(const Quadtree& tree) {
  if (!HasColours(tree)) return "colours off";
  const Palette& palette = tree.colours.palette;
  if (tree.colours.ofGroup.size() != tree.groups.size()) return "colours not beside the groups";
  for (std::size_t v = 0; v < tree.values.size(); ++v) {
    if (tree.colours.ofValue[v] != palette.Of(tree.values[v])) return "value colour";
  }
  Quadtree fresh = tree;
  SetColours(fresh, palette);
  std::vector<Code> pending;
  if (IsGroup(tree.root)) pending.push_back(tree.root);
  while (!pending.empty()) {
    const Code code = pending.back();
    pending.pop_back();
    const Rgba stored = tree.colours.ofGroup[code];
    if (stored != fresh.colours.ofGroup[code]) return "a group's colour is not a fresh one's";
    if (stored != PlainNodeColour(tree, palette, code)) return "a group's colour is not its cells'";
    for (Code c : tree.groups[code].child) {
      if (IsGroup(c)) pending.push_back(c);
    }
  }
  return "";
}

// The colours of every Group of `tree`, depth first in the order the dump lists nodes: equal for
// equal trees however their storage lies.
inline std::vector<Rgba> GroupColours(const Quadtree& tree) {
  std::vector<Rgba> out;
  std::vector<Code> pending;
  if (tree.root != kAbsent) pending.push_back(tree.root);
  while (!pending.empty()) {
    const Code code = pending.back();
    pending.pop_back();
    if (!IsGroup(code)) continue;
    out.push_back(tree.colours.ofGroup[code]);
    const auto& child = tree.groups[code].child;
    pending.insert(pending.end(), child.rbegin(), child.rend());
  }
  return out;
}

}  // namespace qtree::quadtree::testing
