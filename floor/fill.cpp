#include "floor/fill.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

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

bool Fill::BeginReplay(Floor& floor, Changes& stroke, quadtree::Quadtree* alsoTree) {
  const std::vector<Changes::Record> records = stroke.Records();
  if (records.size() != 1 ||
      (records[0].kind != Changes::Record::Blocks && records[0].kind != Changes::Record::Runs)) {
    return false;
  }
  const bool blocks = records[0].kind == Changes::Record::Blocks;
  if (blocks ? stroke.Blocks(records[0]).empty() : stroke.Runs(records[0]).empty()) return false;
  Cancel();
  record_ = records[0];
  replaying_ = std::move(stroke);
  stroke = Changes();
  floor_ = &floor;
  alsoTree_ = alsoTree;
  done_ = 0;
  // Every cell listed holds one value now, the fill's: the first one tells it.
  if (blocks) {
    const quadtree::BlockList& list = replaying_.Blocks(record_);
    quadtree::BlockList::Reader first;
    quadtree::BlockList::Block b;
    list.Next(first, b);
    now_ = floor.quadtreeContent.GetCell(b.x, b.y);
    total_ = list.Count();
    paint_.emplace(floor.quadtreeContent, list, record_.value);
  } else {
    const RunList& runs = replaying_.Runs(record_);
    RunList::Reader first;
    RunList::Run run;
    runs.Next(first, run);
    now_ = floor.fullContent.row(run.y).cells[run.x0];
    total_ = runs.Count();
    runAt_ = {};
  }
  replay_ = running_ = true;
  recorded_ = false;
  return true;
}

bool Fill::stepReplay(std::int64_t work, Changes& undo) {
  bool finished = false;
  if (paint_) {
    finished = paint_->Step(work);
  } else {
    // A run is a few cells at least: a unit of work a run is far under the tree's.
    finished = PaintRuns(floor_->fullContent, replaying_.Runs(record_), record_.value, runAt_, work,
                         alsoTree_);
  }
  done_ = work >= total_ - done_ ? total_ : done_ + work;
  if (!finished) return false;
  // The same cells, holding what they held before this replay, paint it back again.
  if (record_.kind == Changes::Record::Blocks) {
    undo.AddBlocks(now_, replaying_.TakeBlocks(record_), record_.size);
  } else {
    undo.AddRuns(now_, replaying_.TakeRuns(record_), record_.size);
  }
  Cancel();
  return true;
}

double Fill::Progress() const {
  return total_ > 0 ? static_cast<double>(done_) / static_cast<double>(total_) : 1.0;
}

bool Fill::Step(std::int64_t work, Changes& undo) {
  if (!running_) return true;
  if (replay_) return stepReplay(work, undo);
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
  paint_.reset();
  replaying_.clear();
  floor_ = nullptr;
  alsoTree_ = nullptr;
  replay_ = running_ = false;
}

}  // namespace qtree::floor
