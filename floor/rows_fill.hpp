// RowsFill: a bucket fill on rows of cells at a byte a cell, by scanlines, in steps.
//
// The region of a cell is every cell 4-connected to it through cells of its value, within the
// rows: a row's end and a shorter row's gap stop it, as -1 would. The fill takes a whole run of
// a row at once (found eight cells at a time), and looks for more of the region only along the
// runs above and below it that the run reaches past, so each cell is looked at a few times at
// most. It records the runs it filled, which is what undoes it.
//
// Step does about `work` cells' worth and says whether it is done; between steps the rows hold
// part of the fill and must not be edited by anything else. Memory: the runs (three or four
// bytes each) and a stack of spans still to look at. Throws std::bad_alloc when memory runs out,
// with what was filled listed in the runs.
//
//   RowsFill fill(rows, 3, 8, 2);
//   while (!fill.Step(1 << 20)) drawAFrame();
//   RunList undo = fill.TakeRuns();  // each held fill.OldValue()
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "floor/run_list.hpp"
#include "quadtree/byte_rows.hpp"

namespace qtree::floor {

class RowsFill {
 public:
  // Starts filling the region of cell (x, y) with `value`; done at once, changing nothing, when
  // no row holds the cell or it holds `value` already.
  RowsFill(quadtree::ByteRows& rows, std::int64_t x, std::int64_t y, std::int64_t value);
  bool Step(std::int64_t work);
  bool Done() const { return stack_.empty(); }
  std::int64_t OldValue() const { return oldValue_; }
  std::int64_t Cells() const { return cells_; }
  RunList TakeRuns() { return std::move(runs_); }

 private:
  // The columns [x1, x2] of row y, to be looked at from the row y - dy.
  struct Span {
    std::int64_t y;
    std::int32_t x1, x2;
    std::int8_t dy;
  };

  quadtree::ByteRows& rows_;
  quadtree::ByteRows::Cell old_ = 0, new_ = 0;
  std::int64_t oldValue_ = -1;
  std::int64_t cells_ = 0;
  // A deque rather than a vector: growing copies nothing, so no step stalls on it.
  std::deque<Span> stack_;
  RunList runs_;
};

// Paints every run of `runs` with `value`: the undo and redo of a RowsFill. The second form
// paints at most `most` runs from `at` on, moving `at`, and on `alsoTree` too when given (the
// tree view's tree of the rows); true once no run is left.
void PaintRuns(quadtree::ByteRows& rows, const RunList& runs, std::int64_t value);
bool PaintRuns(quadtree::ByteRows& rows, const RunList& runs, std::int64_t value,
               RunList::Reader& at, std::int64_t most, quadtree::Quadtree* alsoTree);

}  // namespace qtree::floor
