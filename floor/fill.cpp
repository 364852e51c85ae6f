#include "floor/fill.hpp"

#include <new>

#include "configuration/configuration.hpp"

namespace qtree::floor {

Fill::Start Fill::Begin(Floor& floor, std::int64_t x, std::int64_t y, std::int64_t value,
                        quadtree::Quadtree* alsoTree) {
  Cancel();
  const std::int64_t old = floor.CellAt(x, y);
  if (old < 0) return Start::NoCell;
  if (old == value) return Start::SameValue;
  if (configuration::Global.FloorKind == 2) {
    tree_.emplace(floor.quadtreeContent, x, y, value);
  } else {
    rows_.emplace(floor.fullContent, x, y, value);
    if (alsoTree != nullptr) tree_.emplace(*alsoTree, x, y, value);
  }
  running_ = true;
  recorded_ = false;
  return Start::Started;
}

bool Fill::Step(std::int64_t work, Changes& undo) {
  if (!running_) return true;
  try {
    if (rows_ && !rows_->Done()) {
      rows_->Step(work);
      if (!rows_->Done()) return false;
      // The tree view's tree follows, as the rows' edits make it.
      record(undo);
      if (tree_) return false;
    }
    if (tree_ && !tree_->Step(work)) return false;
  } catch (const std::bad_alloc&) {
    // What was filled is in the lists: it is recorded, and the fill stops there.
    record(undo);
    Cancel();
    throw;
  }
  record(undo);
  Cancel();
  return true;
}

void Fill::record(Changes& undo) {
  if (recorded_) return;
  recorded_ = true;
  if (rows_) {
    if (rows_->Cells() > 0) undo.AddRuns(rows_->OldValue(), rows_->TakeRuns(), rows_->Cells());
  } else if (tree_ && tree_->Cells() > 0) {
    undo.AddBlocks(tree_->OldValue(), tree_->TakeBlocks(), tree_->Cells());
  }
}

std::int64_t Fill::Cells() const {
  if (rows_) return rows_->Cells();
  return tree_ ? tree_->Cells() : 0;
}

void Fill::Cancel() {
  tree_.reset();
  rows_.reset();
  running_ = false;
}

}  // namespace qtree::floor
