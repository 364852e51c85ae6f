#include "game/tree_view.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr engine::Color kLineColor{255, 0, 255, 255};
constexpr engine::Color kBandColor{0, 0, 0, 160};
constexpr std::int64_t kLineHeight = engine::kDebugCellHeight;

// a + b, held at the 64-bit limit rather than wrapped: the end of a range that starts at a.
std::int64_t endOf(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max()
                                                          : a + b;
}

// Draws the pixels of `r`, one pixel wide or high, as a line through their centres.
void fill(engine::Image& screen, const engine::Rect& r, engine::Color color) {
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  if (r.Width() == 1) {
    const float x = f(r.x0) + 0.5f;
    engine::StrokeLine(screen, x, f(r.y0), x, f(r.y1), 1, color, false);
  } else {
    const float y = (f(r.y0) + f(r.y1)) / 2;
    engine::StrokeLine(screen, f(r.x0), y, f(r.x1), y, f(r.Height()), color, false);
  }
}

}  // namespace

void TreeView::Switch() {
  on = !on;
  walked = false;
}

const quadtree::Quadtree* TreeView::treeOf(const floor::Floor& floor) const {
  if (outOfMemory) return nullptr;
  if (Global.FloorKind == 2) return &floor.quadtreeContent;
  if (Global.FloorKind == 1 && fileTreeBuilt) return &fileTree;
  return nullptr;
}

void TreeView::Update(const floor::Floor& floor, std::int64_t topLeftX, std::int64_t topLeftY) {
  if (!on) return;
  if (!ready) {
    ready = true;
    try {
      if (Global.FloorKind == 1) {
        fileTree = quadtree::MakeFromRows(floor.fullContent);
        fileTreeBuilt = true;
      }
      if (const quadtree::Quadtree* tree = treeOf(floor)) stats = tree->GetStats();
      // Every leaf meeting the view covers a cell of it and brings at most its
      // top and left edge; the tree's far edges add at most a piece per view
      // row and column.
      const auto cells = static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileX, 0)) *
                         static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileY, 0));
      outlines.reserve(2 * cells + static_cast<std::size_t>(std::max<std::int64_t>(
                                       Global.NumTileX + Global.NumTileY, 0)));
    } catch (const std::bad_alloc&) {
      fileTree = {};
      fileTreeBuilt = false;
      outlines = {};
      outOfMemory = true;
    }
  }
  if (walked && walkedX == topLeftX && walkedY == topLeftY) return;
  walked = true;
  walkedX = topLeftX;
  walkedY = topLeftY;
  outlines.clear();
  leavesInView = 0;
  const quadtree::Quadtree* tree = treeOf(floor);
  if (tree != nullptr) walk(*tree, topLeftX, topLeftY);
  setLegend(tree);
}

void TreeView::walk(const quadtree::Quadtree& tree, std::int64_t topLeftX, std::int64_t topLeftY) {
  const auto root = tree.Root();
  if (!root) return;
  // The tree's far edges close the leaves along its right and bottom sides.
  const std::int64_t treeRight = endOf(root->topLeftX, root->width);
  const std::int64_t treeBottom = endOf(root->topLeftY, root->height);
  const std::int64_t tile = Global.TileSize;
  const std::int64_t right = endOf(topLeftX, Global.NumTileX);
  const std::int64_t bottom = endOf(topLeftY, Global.NumTileY);
  tree.VisitLeaves(topLeftX, topLeftY, right, bottom, [&](const quadtree::LeafArea& leaf) {
    ++leavesInView;
    const std::int64_t leafRight = endOf(leaf.x, leaf.width);
    const std::int64_t leafBottom = endOf(leaf.y, leaf.height);
    // The leaf's part of the view, in pixels; clipped before subtracting, so
    // nothing overflows however far out the view is.
    const std::int64_t x0 = (std::max(leaf.x, topLeftX) - topLeftX) * tile;
    const std::int64_t y0 = (std::max(leaf.y, topLeftY) - topLeftY) * tile;
    const std::int64_t x1 = (std::min(leafRight, right) - topLeftX) * tile;
    const std::int64_t y1 = (std::min(leafBottom, bottom) - topLeftY) * tile;
    if (leaf.x >= topLeftX) outlines.push_back({x0, y0, x0 + 1, y1});
    if (leaf.y >= topLeftY) outlines.push_back({x0, y0, x1, y0 + 1});
    if (leafRight == treeRight && leafRight <= right) outlines.push_back({x1 - 1, y0, x1, y1});
    if (leafBottom == treeBottom && leafBottom <= bottom) outlines.push_back({x0, y1 - 1, x1, y1});
  });
}

void TreeView::setLegend(const quadtree::Quadtree* tree) {
  for (Text& line : legend) line = Text();
  if (tree == nullptr) {
    legendLines = 1;
    if (outOfMemory) {
      legend[0].Put("No tree: not enough memory to build it");
    } else if (Global.FloorKind == 0) {
      legend[0].Put("No tree: the checkerboard is computed");
    } else {
      legend[0].Put("No tree: this floor has no cells");
    }
    return;
  }
  legendLines = 3;
  legend[0].Put(Global.FloorKind == 2 ? "Tree of this quadtree floor:"
                                      : "Tree the quadtree floor would build:");
  legend[1]
      .Put(leavesInView)
      .Put(" leaves in view; ")
      .Put(stats.nodeCount)
      .Put(" nodes, ")
      .Put(stats.leafCount)
      .Put(" leaves");
  legend[2].Put("depth ").Put(stats.depth).Put(", ").Put(stats.treeBytes).Put(" bytes");
}

std::array<std::string_view, 3> TreeView::Legend() const {
  std::array<std::string_view, 3> lines;
  for (int i = 0; i < legendLines; ++i) lines[static_cast<std::size_t>(i)] = legend[i].View();
  return lines;
}

void TreeView::Draw(engine::Image& screen) const {
  if (!on) return;
  for (const engine::Rect& r : outlines) fill(screen, r, kLineColor);
  // The legend keeps to the view: lines cut to the characters that fit and
  // left out when not whole, the band as wide as the longest.
  const std::int64_t fits =
      std::max<std::int64_t>((Global.ScreenWidth - 2) / engine::kDebugCellWidth, 0);
  const std::int64_t lines = std::min<std::int64_t>(
      legendLines, std::max<std::int64_t>(Global.ScreenHeight, 0) / kLineHeight);
  std::int64_t longest = 0;
  for (std::int64_t i = 0; i < lines; ++i) longest = std::max(longest, legend[i].Length());
  longest = std::min(longest, fits);
  if (longest == 0 || lines == 0) return;
  fill(screen, {0, 0, longest * engine::kDebugCellWidth + 2, lines * kLineHeight}, kBandColor);
  for (std::int64_t i = 0; i < lines; ++i) {
    engine::DebugPrintAt(screen, legend[i].View().substr(0, static_cast<std::size_t>(longest)), 0,
                         i * kLineHeight);
  }
}

}  // namespace qtree::game
