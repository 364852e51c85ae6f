// TreeView: the floor's quadtree drawn over the view while T has it on.
//
// The Game holds one and switches it with T. While it is on, every tick that
// finds the view window moved (or the view just switched on) walks the tree
// once over the window, as the quadtree floor's GetContent does, and keeps
// the outlines of the leaves it meets (joined into one piece where they run
// on along a line) and the legend's text; Draw shows them
// over the floor and the character: each leaf's top and left edge and the
// tree's far edges, one pixel wide on the cells' boundaries, and a legend
// band in the view's top-left corner (below a view too small for it): which tree it is, the leaves
// in view, and on a line of its own the whole tree's nodes, leaves, depth and bytes (laid out with
// the other bands by Bands). The quadtree floor shows its own tree; the file floor builds the
// quadtree of its rows at the first switch and keeps it; on the checkerboard (and without a floor)
// only the legend is drawn, saying there is no tree.
//
// Memory: the first switch on makes room for the most outlines a view can
// hold (a byte per view cell, and a piece per cell and line) and, on the
// file floor, builds the tree. From then on nothing is allocated, whatever is
// walked or drawn. When memory runs out for either, the legend says so and
// nothing else is drawn; nothing fails.
//
//   TreeView view;                          // off
//   view.Switch();                          // on T
//   view.Update(floor, topLeftX, topLeftY); // each tick, after the floor's
//   view.Draw(screen);                      // each frame, before the overlay
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/image.hpp"
#include "floor/floor.hpp"
#include "game/band.hpp"
#include "game/text.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::game {

struct TreeView {
  bool on = false;

  // Turns the view on or off. Turned on, the next Update walks afresh.
  void Switch();
  // The tree changed (an edit): the next Update takes its counts and walks afresh.
  void TreeChanged() {
    walked = false;
    restat = true;
  }
  // The floor was read afresh: the file floor's tree is built again from its rows at the next
  // Update with the view on, and the counts and outlines taken anew.
  void FloorReplaced() {
    fileTree = {};
    fileTreeBuilt = false;
    outOfMemory = false;
    ready = false;
    TreeChanged();
  }
  // The file floor's tree, built now as the first switch builds it (the zoom draws deep levels
  // from it); nothing when built already or on another floor. Out of memory, the legend says so.
  void BuildFileTree(const floor::Floor& floor);
  // With the view on: makes its room at the first call, then, when the view
  // window's top-left floor cell is no longer (topLeftX, topLeftY) of the
  // last walk, walks the tree of `floor` over the window and sets the legend.
  // Off: nothing.
  void Update(const floor::Floor& floor, std::int64_t topLeftX, std::int64_t topLeftY);
  // With the view on: the outlines, then `legendBand` (the legend as Bands lays it out, hidden
  // while the help is up) with its top-left corner at (0, legendY). Changes nothing.
  void Draw(engine::Image& screen, const Band& legendBand, std::int64_t legendY) const;

  // The legend's lines as the last Update left them (one to three).
  std::array<std::string_view, 3> Legend() const;
  // The legend as it is drawn with no other band up: fitted to the view's size.
  Band LegendBand() const;
  // Leaves the last walk met.
  std::int64_t LeavesInView() const { return leavesInView; }

  // The quadtree of the file floor's rows, built at the first switch there.
  quadtree::Quadtree fileTree;
  bool fileTreeBuilt = false;
  bool outOfMemory = false;
  // Room made for the outlines (and the file floor's tree built).
  bool ready = false;
  // The window the outlines are for; `walked` false until the first walk.
  bool walked = false;
  std::int64_t walkedX = 0, walkedY = 0;
  std::int64_t leavesInView = 0;
  // The shown tree's counts, taken again after an edit.
  quadtree::Stats stats;
  bool restat = false;
  // Each outline piece as the pixels it covers: one wide or one high.
  std::vector<engine::Rect> outlines;
  // Per view cell, row by row: whether a leaf's left edge (1) or top edge (2)
  // runs along it, as the last walk found.
  std::vector<std::uint8_t> edges;
  Text legend[3];
  int legendLines = 0;

 private:
  // The tree shown on `floor`, or nullptr when it has none (or no memory).
  const quadtree::Quadtree* treeOf(const floor::Floor& floor) const;
  void walk(const quadtree::Quadtree& tree, std::int64_t topLeftX, std::int64_t topLeftY);
  void setLegend(const quadtree::Quadtree* tree);
};

}  // namespace qtree::game
