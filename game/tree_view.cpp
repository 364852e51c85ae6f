#include "game/tree_view.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "game/bands.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr engine::Color kLineColor{255, 0, 255, 255};
constexpr std::uint8_t kLeftEdge = 1, kTopEdge = 2;
constexpr std::string_view kNoMemory = "No tree, not enough memory to build it";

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

void TreeView::BuildFileTree(const floor::Floor& floor) {
  if (Global.FloorKind != 1 || fileTreeBuilt || outOfMemory) return;
  try {
    fileTree = quadtree::MakeFromRows(floor.fullContent);
    fileTreeBuilt = true;
    restat = true;
  } catch (const std::bad_alloc&) {
    fileTree = {};
    outOfMemory = true;
    log::Println(kNoMemory);
    log::Flush();
  }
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
      if (Global.FloorKind == 1 && !fileTreeBuilt) {
        fileTree = quadtree::MakeFromRows(floor.fullContent);
        fileTreeBuilt = true;
      }
      if (const quadtree::Quadtree* tree = treeOf(floor)) stats = tree->GetStats();
      // A piece is a run of at least one cell along a line, left or top
      // edges, plus the tree's two far edges.
      const auto cells = static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileX, 0)) *
                         static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileY, 0));
      edges.assign(cells, 0);
      outlines.reserve(2 * cells + 2);
    } catch (const std::bad_alloc&) {
      fileTree = {};
      fileTreeBuilt = false;
      outlines = {};
      edges = {};
      outOfMemory = true;
      // The legend says so; a failure is a logger line as well (with the room given back).
      log::Println(kNoMemory);
      log::Flush();
    }
  }
  if (restat) {
    restat = false;
    if (const quadtree::Quadtree* tree = treeOf(floor)) stats = tree->GetStats();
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
  const std::int64_t columns = Global.NumTileX, rows = Global.NumTileY, tile = Global.TileSize;
  const std::int64_t right = endOf(topLeftX, columns), bottom = endOf(topLeftY, rows);
  // A rectangle's part of the view, in view cells; clipped before subtracting,
  // so nothing overflows however far out the view is.
  struct Cells {
    std::int64_t x0, y0, x1, y1;
  };
  const auto inView = [&](std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return Cells{std::max(x, topLeftX) - topLeftX, std::max(y, topLeftY) - topLeftY,
                 std::min(endOf(x, width), right) - topLeftX,
                 std::min(endOf(y, height), bottom) - topLeftY};
  };
  const auto edgesAt = [this, columns](std::int64_t x, std::int64_t y) -> std::uint8_t& {
    return edges[static_cast<std::size_t>(y * columns + x)];
  };
  std::fill(edges.begin(), edges.end(), std::uint8_t{0});
  tree.VisitLeaves(topLeftX, topLeftY, right, bottom, [&](const quadtree::LeafArea& leaf) {
    ++leavesInView;
    const Cells c = inView(leaf.x, leaf.y, leaf.width, leaf.height);
    if (leaf.x >= topLeftX) {
      for (std::int64_t y = c.y0; y < c.y1; ++y) edgesAt(c.x0, y) |= kLeftEdge;
    }
    if (leaf.y >= topLeftY) {
      for (std::int64_t x = c.x0; x < c.x1; ++x) edgesAt(x, c.y0) |= kTopEdge;
    }
  });
  // Each run of cells along one line becomes one piece: in a region of small
  // leaves a whole row of top edges is one stroke, not one per leaf.
  for (std::int64_t x = 0; x < columns; ++x) {
    for (std::int64_t y = 0; y < rows;) {
      if ((edgesAt(x, y) & kLeftEdge) == 0) {
        ++y;
        continue;
      }
      const std::int64_t first = y;
      while (y < rows && (edgesAt(x, y) & kLeftEdge) != 0) ++y;
      outlines.push_back({x * tile, first * tile, x * tile + 1, y * tile});
    }
  }
  for (std::int64_t y = 0; y < rows; ++y) {
    for (std::int64_t x = 0; x < columns;) {
      if ((edgesAt(x, y) & kTopEdge) == 0) {
        ++x;
        continue;
      }
      const std::int64_t first = x;
      while (x < columns && (edgesAt(x, y) & kTopEdge) != 0) ++x;
      outlines.push_back({first * tile, y * tile, x * tile, y * tile + 1});
    }
  }
  // The far edges of the square the tree covers close its last leaves.
  const Cells t = inView(root->topLeftX, root->topLeftY, root->width, root->height);
  if (t.x0 >= t.x1 || t.y0 >= t.y1) return;
  if (endOf(root->topLeftX, root->width) <= right) {
    outlines.push_back({t.x1 * tile - 1, t.y0 * tile, t.x1 * tile, t.y1 * tile});
  }
  if (endOf(root->topLeftY, root->height) <= bottom) {
    outlines.push_back({t.x0 * tile, t.y1 * tile - 1, t.x1 * tile, t.y1 * tile});
  }
}

void TreeView::setLegend(const quadtree::Quadtree* tree) {
  for (Text& line : legend) line = Text();
  if (tree == nullptr) {
    // "No tree," stays when the view is too narrow for the reason.
    legendLines = 1;
    if (outOfMemory) {
      legend[0].Put(kNoMemory);
    } else if (Global.FloorKind == 0) {
      legend[0].Put("No tree, the checkerboard is computed");
    } else {
      legend[0].Put("No tree, this floor has no cells");
    }
    return;
  }
  legendLines = 3;
  legend[0].Put(Global.FloorKind == 2 ? "Tree of this quadtree floor:"
                                      : "Tree the quadtree floor would build:");
  legend[1].Put(leavesInView).Put(" leaves in view");
  // One line, broken only after its commas where the view is narrow: a
  // figure never stands apart from its word, nor the whole tree's figures
  // from "whole tree".
  legend[2]
      .Put("whole tree: ")
      .Put(stats.nodeCount)
      .Put(" nodes, ")
      .Put(stats.leafCount)
      .Put(" leaves, depth ")
      .Put(stats.depth)
      .Put(", ")
      .Put(stats.treeBytes)
      .Put(" bytes");
}

std::array<std::string_view, 3> TreeView::Legend() const {
  std::array<std::string_view, 3> lines;
  for (int i = 0; i < legendLines; ++i) lines[static_cast<std::size_t>(i)] = legend[i].View();
  return lines;
}

void TreeView::Draw(engine::Image& screen, const Band& legendBand, std::int64_t legendY) const {
  if (!on) return;
  for (const engine::Rect& r : outlines) fill(screen, r, kLineColor);
  legendBand.Draw(screen, 0, legendY);
}

Band TreeView::LegendBand() const {
  Bands::Input in;
  in.viewWidth = in.baseWidth = std::max<std::int64_t>(Global.ScreenWidth, 0);
  in.viewHeight = in.baseHeight = std::max<std::int64_t>(Global.ScreenHeight, 0);
  in.legend = Legend();
  in.legendLines = legendLines;
  return Bands::Lay(in).legend;
}

}  // namespace qtree::game
