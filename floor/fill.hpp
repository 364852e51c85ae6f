// Fill: a bucket fill of the floor's cells, in steps that the editor can spread over frames.
//
// On the quadtree floor it is a RegionFill of the tree (its cost follows the region's leaves);
// on the file floor a RowsFill of the rows (a scanline fill, its cost following the cells), and
// then a RegionFill of the tree view's tree of those rows when there is one. The region is the
// cells 4-connected to the clicked one through its value, within the rows: a fill never
// lengthens a row or adds one, and stops at a row's end as at any other value.
//
// Once done, one record undoes the whole fill: the old value and the leaves (quadtree) or runs
// (rows) that held it, a few bytes each (see Changes). BeginReplay paints such a record back in
// the same steps (an undo or a redo of a fill), so that a large one does not stop a frame
// either. Between Begin (or BeginReplay) and the Step that says done, nothing else may edit the
// floor or replace it; Cancel forgets a fill of a floor that was replaced.
//
//   Fill fill;
//   if (fill.Begin(floor, x, y, 3, nullptr) == Fill::Start::Started) {
//     while (!fill.Step(1 << 16, undo)) drawAFrame();
//   }
#pragma once

#include <cstdint>
#include <optional>

#include "floor/changes.hpp"
#include "floor/floor.hpp"
#include "floor/rows_fill.hpp"
#include "quadtree/region_fill.hpp"

namespace qtree::floor {

class Fill {
 public:
  enum class Start : std::uint8_t { Started, NoCell, SameValue };
  // Starts filling the region of cell (x, y) with `value` (0 to 9) on a file or quadtree floor;
  // `alsoTree`: the tree view's tree of the file floor, filled the same way. NoCell when no row
  // holds the cell, SameValue when it holds `value` already: nothing is done then. Throws
  // std::bad_alloc when memory runs out.
  Start Begin(Floor& floor, std::int64_t x, std::int64_t y, std::int64_t value,
              quadtree::Quadtree* alsoTree);
  // Starts painting back the fill that `stroke` records, when it records one fill and nothing
  // else (false, nothing taken, otherwise); Step then appends the record that paints it back
  // again.
  bool BeginReplay(Floor& floor, Changes& stroke, quadtree::Quadtree* alsoTree);
  // How far a replay has gone, from 0 to 1.
  double Progress() const;
  // Goes on for about `work` units: a leaf of a tree, a cell of rows. True once the fill is
  // done, the record that undoes it appended to `undo`. Throws std::bad_alloc when memory runs
  // out, with the part done recorded in `undo`.
  bool Step(std::int64_t work, Changes& undo);
  bool Running() const { return running_; }
  // Cells filled so far.
  std::int64_t Cells() const;
  void Cancel();

 private:
  void record(Changes& undo);

  bool stepReplay(std::int64_t work, Changes& undo);

  std::optional<quadtree::RegionFill> tree_;
  std::optional<RowsFill> rows_;
  bool running_ = false;
  bool recorded_ = false;
  // A replay: the stroke painted back, the value its cells hold now, and how far it has gone.
  Changes replaying_;
  Changes::Record record_;
  std::optional<quadtree::BlockPaint> paint_;
  Floor* floor_ = nullptr;
  quadtree::Quadtree* alsoTree_ = nullptr;
  RunList::Reader runAt_;
  std::int64_t now_ = 0, done_ = 0, total_ = 0;
  bool replay_ = false;
};

}  // namespace qtree::floor
