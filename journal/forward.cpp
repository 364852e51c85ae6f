#include "journal/forward.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "configuration/configuration.hpp"

namespace qtree::journal {
namespace {

using Record = floor::Changes::Record;

bool onTree() { return configuration::Global.FloorKind == 2; }

// Cells [x0, x1) of row y as the floor holds them now, into `out`.
void rowCells(const floor::Floor& floor, std::int64_t y, std::int64_t x0, std::int64_t x1,
              std::vector<std::int8_t>& out) {
  out.resize(static_cast<std::size_t>(x1 - x0));
  if (out.empty()) return;
  if (!onTree()) {
    std::memcpy(out.data(), floor.fullContent.row(y).cells + x0, out.size());
    return;
  }
  // Leaf by leaf: a long row of one value is a few leaves.
  floor.quadtreeContent.VisitLeaves(x0, y, x1, y + 1, [&](const quadtree::LeafArea& leaf) {
    const std::int64_t a = std::max(leaf.x, x0), b = std::min(leaf.x + leaf.width, x1);
    if (b > a) {
      std::memset(out.data() + (a - x0), static_cast<int>(static_cast<std::int8_t>(leaf.value)),
                  static_cast<std::size_t>(b - a));
    }
  });
}

// The rectangle as the floor holds it now, every cell of which exists.
void region(const floor::Floor& floor, const Record& r, floor::Changes& out) {
  out.BeginRegion(r.x, r.y, r.x1, r.y1);
  if (onTree()) {
    // Row by row, runs of one value: the journal keeps them as runs of a byte or two, where the
    // leaves of a rectangle's rim would take several bytes a cell. A row meets its leaves from
    // left to right.
    for (std::int64_t y = r.y; y < r.y1; ++y) {
      std::int64_t start = r.x, value = -2;
      floor.quadtreeContent.VisitLeaves(r.x, y, r.x1, y + 1, [&](const quadtree::LeafArea& leaf) {
        const std::int64_t x0 = std::max(leaf.x, r.x);
        if (leaf.value == value) return;
        if (value != -2) out.AddLeaf(start, y, x0 - start, 1, value);
        start = x0;
        value = leaf.value;
      });
      if (value != -2) out.AddLeaf(start, y, r.x1 - start, 1, value);
    }
  } else {
    for (std::int64_t y = r.y; y < r.y1; ++y) {
      out.AddRegionBytes(floor.fullContent.row(y).cells + r.x, r.x1 - r.x);
    }
  }
  out.EndRegion();
}

}  // namespace

floor::Changes Forward(const floor::Floor& floor, const floor::Changes& undo) {
  const std::vector<Record> records = undo.Records();
  floor::Changes out;
  // Applied newest first: so the cells go in first (they are set last, once every row has the
  // length it ends with), then the rows, then a growth of the row count (set first of all).
  std::int64_t oldCount = floor.RowCount();
  bool countChanged = false;
  // Each row an edit lengthened or shortened: the lengths it had on the way.
  struct RowSeen {
    std::int64_t y, first, least;
  };
  std::vector<RowSeen> rows;
  std::vector<std::int8_t> cells;
  for (const Record& r : records) {
    switch (r.kind) {
      case Record::Cell:
        // A cell that is gone again (a row shortened after) needs nothing.
        if (r.x < floor.RowLength(r.y)) out.AddCell(r.x, r.y, floor.CellAt(r.x, r.y));
        break;
      case Record::Row:
        rows.push_back({r.y, r.value, r.value});
        break;
      case Record::RowCount:
        if (!countChanged) oldCount = r.value;
        countChanged = true;
        break;
      case Record::Region: {
        bool whole = true;
        for (std::int64_t y = r.y; y < r.y1 && whole; ++y) whole = floor.RowLength(y) >= r.x1;
        if (whole) {
          region(floor, r, out);
          break;
        }
        // Not every cell is there any more: the ones that are, one by one.
        for (std::int64_t y = r.y; y < r.y1; ++y) {
          for (std::int64_t x = r.x; x < std::min(r.x1, floor.RowLength(y)); ++x) {
            out.AddCell(x, y, floor.CellAt(x, y));
          }
        }
        break;
      }
      case Record::Blocks: {
        const quadtree::BlockList& list = undo.Blocks(r);
        quadtree::BlockList::Reader first;
        quadtree::BlockList::Block b;
        if (!list.Next(first, b)) break;
        out.AddBlocks(floor.CellAt(b.x, b.y), quadtree::BlockList(list), r.size);
        break;
      }
      case Record::Runs: {
        const floor::RunList& list = undo.Runs(r);
        floor::RunList::Reader first;
        floor::RunList::Run run;
        if (!list.Next(first, run)) break;
        out.AddRuns(floor.CellAt(run.x0, run.y), floor::RunList(list), r.size);
        break;
      }
    }
  }
  const std::int64_t newCount = floor.RowCount();
  if (newCount < oldCount) out.AddRowCount(newCount);
  // Oldest record of a row first, so its first length is the one the edit began with.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RowSeen& a, const RowSeen& b) { return a.y < b.y; });
  for (std::size_t i = 0; i < rows.size();) {
    RowSeen row = rows[i];
    for (++i; i < rows.size() && rows[i].y == row.y; ++i) {
      row.least = std::min(row.least, rows[i].first);
    }
    // Every length the row took was the old length of the record after, or the one it has.
    const std::int64_t now = floor.RowLength(row.y);
    const std::int64_t least = std::min(row.least, now);
    if (now > least) {
      rowCells(floor, row.y, least, now, cells);
      out.AddRow(row.y, now, least, cells.data());
    }
    if (row.first > least) out.AddRow(row.y, least, row.first, nullptr);
  }
  if (newCount > oldCount) out.AddRowCount(newCount);
  return out;
}

}  // namespace qtree::journal
