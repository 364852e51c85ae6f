// RegionFill: a bucket fill on a region quadtree, whose cost follows the region's leaves rather
// than its cells; BlockPaint: painting a list of aligned blocks, which undoes and redoes it.
//
// The region of a cell is every cell 4-connected to it through cells of its value. A leaf holds
// one value over a whole square, so a region is a set of whole leaves, and the fill never splits
// one: it walks from leaf to neighbouring leaf, gives each leaf of the old value the new value in
// place (which also marks it as met), and mends the tree upward from each leaf as it changes it,
// merging four equal siblings, so that the tree ends exactly as MakeFromRows would build it from
// the filled rows. Cells outside the rows hold -1, so a fill of a value 0 to 9 never leaves them.
//
// The walk keeps the path from the root to the last node it met. Leaves that touch lie close in
// the tree, so reaching the next one climbs only to the two leaves' common ancestor, not to the
// root: a step costs a few levels on average, whatever the depth. Leaves smaller than 8 x 8
// cells (most of a detailed region's, along its edges) are taken a tile of 8 x 8 cells at a
// time: one read of the tile's leaves gives its cells of the old value as 64 bits, the region's
// part of it is found by shifts and masks, the leaves it covers take the new value in place (the
// tile's nodes are mended only where four of them became equal, which bits tell beforehand), one
// record lists them all, and only the tile's edges are looked beyond. A tile is met again from
// each side the region crosses; notes of the tiles read lately say what each has left to fill,
// so that most of those meetings cost neither a walk to the tile nor a read.
//
// Both work in steps, so that a caller can spread a large fill over several frames: Step does
// about `work` units (a leaf met, a block painted) and says whether it is done. Between steps the
// tree holds the right cells, the fill's part done so far; it must not be edited by anything else
// until Step has said done. Both need a tree whose root
// is a power-of-two square at (0, 0), as MakeFromRows and the edits keep it.
//
// Memory: the list of the blocks filled, a few bytes a leaf (see BlockList), the walk's stack
// of neighbours still to look at, and the notes of tiles (96 KB). Failures: the
// constructors and Step throw std::bad_alloc when memory runs out (the tree then holds a correct,
// possibly uncanonical, part of the fill, and Blocks() lists the leaves changed).
//
//   RegionFill fill(tree, 12, 40, 3);         // cell (12, 40)'s region is to read 3
//   while (!fill.Step(1 << 16)) drawAFrame();
//   BlockList undo = fill.TakeBlocks();        // the leaves that held fill.OldValue()
//   BlockPaint(tree, undo, fill.OldValue()).Run();  // back as it was
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "quadtree/block_list.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {

namespace detail {
// The path from the root to the node that holds a cell, moved from cell to cell.
class TreePath {
 public:
  explicit TreePath(Quadtree& tree);
  // Goes to the node of side 2^k that holds cell (x, y), or to the leaf above it that holds it.
  void MoveTo(std::int64_t x, std::int64_t y, int k);
  // Where the path ends: its node's code and level (side 2^Level()).
  Code Node() const { return path_[static_cast<std::size_t>(k_)]; }
  // The code of the quarter `q` of the path's node's parent (the path ends below the root).
  Code Sibling(std::size_t q) const;
  int Level() const { return k_; }
  int Top() const { return top_; }
  // Goes down to the quarter q of the inner node the path ends at, whose top-left cell is
  // (x, y); and back up to the node of level k above the path's end (k >= Level()).
  void Down(std::size_t q, std::int64_t x, std::int64_t y);
  void Up(int k) { k_ = k; }
  // Gives the leaf the path ends at the code `leaf`, in its parent's storage, keeping the shape.
  void Recolour(Code leaf);
  // Paints the block of side 2^k that holds the path's cell with `leaf` (the path has just moved
  // to it), splitting a larger leaf down to it or dropping what lay below it, then mends upward.
  void Paint(int k, Code leaf);
  // Mends upward from the leaf `leaf` the path ends at, at level k, where it was just given
  // that value in place: only where its parent's four children are now that one leaf.
  void Merge(int k, Code leaf);
  // Mends the tree upward from the path's node, which has just changed: each parent takes its
  // canonical form, until one changes in place.
  void MendUp();
  // Puts `code` in place of the path's node (whose storage it has taken over), and mends up.
  void Replace(Code code);
  // Mends the colours above the path's node, which changed in place (where colours are on).
  void MendColours();
  // From now on (where the tree keeps colours) the nodes whose colours a change makes stale are
  // marked and mended by MendMarked, rather than mended along the path at once: a
  // fill changes many leaves close together, whose ancestors are then mended about once, not
  // once a leaf. Until MendMarked, the marked colours are stale. The marks are allocated.
  void DeferColours();
  // Mends every marked node's colour, children first. Allocates nothing.
  void MendMarked();

 private:
  Quadtree& t_;
  std::array<Code, 64> path_{};  // path_[k]: the node of side 2^k on the path
  int top_ = 0;
  int k_ = 0;
  std::int64_t x_ = 0, y_ = 0;  // a cell every node of the path holds
  // The path's nodes from level `from` up need their colours mended, those below `fresh` new
  // codes: marked (DeferColours), or at once from level `mendFrom` up, joins having set those
  // below it.
  void coloursUp(int from, int fresh, int mendFrom);
  bool defer_ = false;
  std::array<std::vector<Code>, 64> marks_;  // marks_[k]: the Groups marked at level k
};
}  // namespace detail

class RegionFill {
 public:
  // Starts filling the region of cell (x, y) with `value`. A cell outside the tree, or holding
  // -1 or `value` already, gives a fill that is done at once and changed nothing (Leaves() 0).
  // Throws std::bad_alloc when `value` cannot be stored.
  RegionFill(Quadtree& tree, std::int64_t x, std::int64_t y, std::int64_t value);
  // Goes on for about `work` leaves; true once the whole region holds the new value and the
  // tree is canonical again.
  bool Step(std::int64_t work);
  bool Done() const { return phase_ == Phase::Done; }
  // The value the region held (-1 when the fill changed nothing).
  std::int64_t OldValue() const { return oldValue_; }
  // The leaves and cells given the new value so far.
  std::int64_t Leaves() const { return blocks_.Count(); }
  std::int64_t Cells() const { return cells_; }
  // The leaves filled, as they were before the fill: what undoes it, with OldValue().
  BlockList TakeBlocks() { return std::move(blocks_); }

 private:
  // What the walk has still to look at: a leaf of the region, given the new value already,
  // whose neighbours are to be looked at (its top-left cell, side 2^k with k >= tileK_, and the
  // side, 0 up, 1 right, 2 down, 3 left, that lies wholly inside the leaf it was found from, so
  // need not be looked at; 4: none); or (k == kTile) a tile of side 2^tileK_ to fill from the
  // cells `seeds` (bit 8 y + x for cell (x, y) of the tile), which touch the region.
  struct Item {
    std::int64_t x, y;
    std::uint64_t seeds;
    std::uint8_t k, from;
  };
  static constexpr std::uint8_t kTile = 0xFF;
  enum class Phase : std::uint8_t { Walk, Done };
  // Looks at the neighbours on side `side` of the leaf `leaf`.
  void lookBeside(const Item& leaf, int side);
  // Looks at the leaves of the inner node the path ends at that lie along its side `side`.
  void lookAlong(std::int64_t x, std::int64_t y, int k, int side);
  // Gives the leaf the path ends at the new value, and keeps it to look beside.
  void take(std::int64_t x, std::int64_t y, int from);
  // Fills a tile from its seeds: as bits, eight cells a row, whatever its leaves.
  void fillTile(const Item& tile);
  // The canonical code of the node `code` of side 2^k after its leaves were given new values.
  Code mend(Code code, int k);
  // Sets the colours of the Groups of a tile's node `code` (where colours are on), bottom up,
  // after its leaves were given new values in place.
  void recolourTile(Code code);
  void finish();

  // What the walk knows of the tiles it read lately: the cells of the old value each had left,
  // so that a tile met again from a side filled already costs no walk to it. A tile's cells of
  // the old value only ever leave (the walk fills them; nothing else changes a tile's leaves), so
  // a note stays true; a tile whose note another one took is read again. Placed by the tile's
  // position, the notes cover a square of tiles around wherever the walk is.
  struct Note {
    std::int64_t x = -1, y = -1;  // the tile's top-left cell; -1: none
    std::uint64_t left = 0;
  };
  static constexpr std::size_t kNotesSide = 64;
  Note& noteOf(std::int64_t x, std::int64_t y);
  // Whether the note of the tile at (x, y) says none of `seeds` is left to fill.
  bool settled(std::int64_t x, std::int64_t y, std::uint64_t seeds);

  Quadtree& tree_;
  detail::TreePath path_;
  Code old_ = kAbsent, new_ = kAbsent;
  std::int64_t oldValue_ = -1;
  std::int64_t cells_ = 0;
  Phase phase_ = Phase::Done;
  // The tiles' level: 3 (8 x 8 cells), or the root's where the tree is smaller; and the bits of
  // each of a tile's edges.
  int tileK_ = 0;
  std::array<std::uint64_t, 4> edge_{};
  // A deque rather than a vector: growing copies nothing, so no step stalls on it.
  std::deque<Item> stack_;
  std::vector<Note> notes_;  // kNotesSide^2
  BlockList blocks_;
};

// Paints every block of a list with one value, in steps; the tree is canonical once done.
class BlockPaint {
 public:
  // Throws std::bad_alloc when `value` cannot be stored. `blocks` must outlive the paint.
  BlockPaint(Quadtree& tree, const BlockList& blocks, std::int64_t value);
  // Paints about `work` blocks; true once all are painted.
  bool Step(std::int64_t work);
  void Run() {
    while (!Step(std::int64_t{1} << 20)) {
    }
  }

 private:
  Quadtree& tree_;
  detail::TreePath path_;
  Code leaf_;
  const BlockList& blocks_;
  BlockList::Reader next_;
  bool done_ = false;
};

}  // namespace qtree::quadtree
