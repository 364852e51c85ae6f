#include "quadtree/colours.hpp"

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {
namespace {

// The colour of the node `code` (relative rectangle w x h), from its cells up: every visit
// walks the whole subtree.
Rgba nodeColour(const Quadtree& tree, Code code) {
  if (code == kAbsent) return kOpaqueBlack;
  if (!IsInner(code)) return tree.colours.palette.Of(tree.values[code & 0xFF]);
  const std::array<Code, 4> child = tree.Children(code);
  return Mean4(nodeColour(tree, child[0]), nodeColour(tree, child[1]), nodeColour(tree, child[2]),
               nodeColour(tree, child[3]));
}

// The colour of the block of 2^shift cells a side at (x, y), relative to the root's top-left cell,
// found below the node `code` covering the square of `side` cells at (nx, ny) that holds it.
Rgba blockIn(const Quadtree& tree, Code code, std::int64_t nx, std::int64_t ny, std::int64_t side,
             std::int64_t x, std::int64_t y, int shift) {
  for (;;) {
    if (!IsInner(code) || side == (std::int64_t{1} << shift)) return nodeColour(tree, code);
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

// The colour of the block of 2^shift cells a side at (x, y) relative to the root's top-left cell;
// `rootSide` is the root's side, a power of two.
Rgba blockColour(const Quadtree& tree, std::int64_t rootSide, std::int64_t x, std::int64_t y,
                 int shift) {
  const std::int64_t side = std::int64_t{1} << shift;
  if (x >= rootSide || y >= rootSide || x + side <= 0 || y + side <= 0) return kOpaqueBlack;
  if (side > rootSide) {
    const std::int64_t half = side / 2;
    return Mean4(blockColour(tree, rootSide, x, y, shift - 1),
                 blockColour(tree, rootSide, x + half, y, shift - 1),
                 blockColour(tree, rootSide, x, y + half, shift - 1),
                 blockColour(tree, rootSide, x + half, y + half, shift - 1));
  }
  return blockIn(tree, tree.root, 0, 0, rootSide, x, y, shift);
}

}  // namespace

void SetColours(Quadtree& tree, const Palette& palette) {
  tree.colours.palette = palette;
  tree.colours.on = true;
}

bool HasColours(const Quadtree& tree) { return tree.colours.on; }

void DrawBlocks(const Quadtree& tree, int shift, std::int64_t bx, std::int64_t by,
                std::int64_t width, std::int64_t height, Rgba* out, std::int64_t stride) {
  // The plain way: every block from the root down, every node's colour from its cells. Only for
  // trees MakeFromRows made: a power-of-two square root at (0, 0).
  const std::int64_t rootSide = tree.root == kAbsent ? 0 : tree.rootWidth;
  for (std::int64_t j = 0; j < height; ++j) {
    for (std::int64_t i = 0; i < width; ++i) {
      const std::int64_t x = (bx + i) * (std::int64_t{1} << shift) - tree.rootX;
      const std::int64_t y = (by + j) * (std::int64_t{1} << shift) - tree.rootY;
      out[j * stride + i] = rootSide == 0 ? kOpaqueBlack : blockColour(tree, rootSide, x, y, shift);
    }
  }
}

}  // namespace qtree::quadtree
