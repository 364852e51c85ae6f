/*
 * Packs what edits replaced into one byte buffer and reads it back in the order written. The Add
 * methods append a tag and then numbers of variable length; a fill's cells go to a separate list,
 * which the record names by index. Records walks the buffer from the front, since a record's
 * length is known only by decoding it. Writer and reader each track the last cell, and must move
 * or reset it at the same records, or one-byte cells decode to wrong places.
 */
#include "floor/changes.hpp"

#include <cstring>
#include <utility>

namespace qtree::floor {
namespace {

// Record tags. A byte with the high bit set is a cell next to the previous cell record's: the
// direction in bits 4-6, the old value in bits 0-3.
enum Tag : std::uint8_t { kCell = 1, kRow, kRowCount, kRegionBytes, kRegionLeaves, kBlocks, kRuns };
// The plain tags stay below this bit, so one test tells the two forms apart.
constexpr std::uint8_t kNear = 0x80;
// The index here is what the buffer stores, so reordering the entries would change what recorded
// bytes mean. Eight directions fill three bits, leaving no code for the same cell again.
constexpr std::int64_t kStep[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                      {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

}  // namespace

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02. A negative number cast to unsigned takes ten bytes and comes back unchanged.
void Changes::putNumber(std::uint64_t n) {
  while (n >= 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(n));
}

// Moves `at` past the number, so successive calls read successive fields.
std::uint64_t Changes::number(std::size_t& at) const {
  std::uint64_t n = 0;
  for (int shift = 0; at < bytes_.size(); shift += 7) {
    const std::uint8_t b = bytes_[at++];
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  return n;
}

void Changes::AddCell(std::int64_t x, std::int64_t y, std::int64_t old) {
  ++cells_;
  const std::int64_t dx = x - lastX_, dy = y - lastY_;
  lastX_ = x;
  lastY_ = y;
  // After cell (5, 5), cell (6, 5) with old value 3 has direction 4 and becomes the single byte
  // 0xC3. An old value of -1 or above 15 does not fit four bits and takes the full form.
  if (old >= 0 && old < 16 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 && (dx | dy) != 0) {
    for (std::uint8_t d = 0; d < 8; ++d) {
      if (kStep[d][0] == dx && kStep[d][1] == dy) {
        bytes_.push_back(static_cast<std::uint8_t>(kNear | d << 4 | old));
        return;
      }
    }
  }
  bytes_.push_back(kCell);
  putNumber(static_cast<std::uint64_t>(x));
  putNumber(static_cast<std::uint64_t>(y));
  // Shifted by one so that -1 is stored as 0, in one byte instead of ten.
  putNumber(static_cast<std::uint64_t>(old + 1));
}

void Changes::AddRow(std::int64_t y, std::int64_t oldLength, std::int64_t newLength,
                     const std::int8_t* removed) {
  // With nullptr the count is 0, so the insert below adds nothing. The last cell is left alone
  // here, as in Records.
  const std::int64_t removedCount = removed != nullptr ? oldLength - newLength : 0;
  cells_ += oldLength > newLength ? oldLength - newLength : newLength - oldLength;
  bytes_.push_back(kRow);
  putNumber(static_cast<std::uint64_t>(y));
  putNumber(static_cast<std::uint64_t>(oldLength));
  putNumber(static_cast<std::uint64_t>(removedCount));
  bytes_.insert(bytes_.end(), reinterpret_cast<const std::uint8_t*>(removed),
                reinterpret_cast<const std::uint8_t*>(removed) + removedCount);
}

void Changes::AddRowCount(std::int64_t oldCount) {
  bytes_.push_back(kRowCount);
  putNumber(static_cast<std::uint64_t>(oldCount));
}

void Changes::BeginRegion(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  // Kept as an offset, not a pointer, because the buffer may move as it grows. The tag is
  // provisional until EndRegion knows whether leaves were added.
  regionTag_ = bytes_.size();
  bytes_.push_back(kRegionBytes);
  putNumber(static_cast<std::uint64_t>(x0));
  putNumber(static_cast<std::uint64_t>(y0));
  putNumber(static_cast<std::uint64_t>(x1));
  putNumber(static_cast<std::uint64_t>(y1));
  regionStart_ = bytes_.size();
  regionX_ = x0;
  regionY_ = y0;
  cells_ += (x1 - x0) * (y1 - y0);
  // A fixed width, because a variable one could not be filled in later without shifting the
  // payload.
  bytes_.resize(bytes_.size() + sizeof(std::uint64_t));  // the payload's size, set at the end
}

void Changes::AddRegionBytes(const std::int8_t* cells, std::int64_t count) {
  bytes_.insert(bytes_.end(), reinterpret_cast<const std::uint8_t*>(cells),
                reinterpret_cast<const std::uint8_t*>(cells) + count);
}

void Changes::AddLeaf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                      std::int64_t value) {
  // Relative to the region's corner to keep the numbers short. A leaf starting left of the corner
  // gives a negative difference, which NextLeaf adds back correctly.
  putNumber(static_cast<std::uint64_t>(x - regionX_));
  putNumber(static_cast<std::uint64_t>(y - regionY_));
  putNumber(static_cast<std::uint64_t>(width));
  putNumber(static_cast<std::uint64_t>(height));
  putNumber(static_cast<std::uint64_t>(value + 1));
  leaves_ = true;
}

void Changes::EndRegion() {
  const std::uint64_t size = bytes_.size() - regionStart_ - sizeof(std::uint64_t);
  std::memcpy(bytes_.data() + regionStart_, &size, sizeof size);
  if (leaves_) bytes_[regionTag_] = kRegionLeaves;
  leaves_ = false;
  // From (-2, -2) no cell with coordinates of 0 or more is a neighbour, so the next such cell is
  // written in full.
  lastX_ = lastY_ = -2;
}

// List must also match the vector's element type, so only an rvalue is accepted.
template <class List>
void Changes::addFill(std::uint8_t tag, std::int64_t old, List&& list, std::int64_t cells,
                      std::vector<List>& lists) {
  bytes_.push_back(tag);
  putNumber(static_cast<std::uint64_t>(old + 1));
  // The index the list is about to get, so this must come before the push_back.
  putNumber(lists.size());
  putNumber(static_cast<std::uint64_t>(cells));
  // Measured before the move below empties the list.
  listBytes_ += list.Bytes();
  cells_ += cells;
  lists.push_back(std::move(list));
  lastX_ = lastY_ = -2;
}

void Changes::AddBlocks(std::int64_t old, quadtree::BlockList&& blocks, std::int64_t cells) {
  addFill(kBlocks, old, std::move(blocks), cells, blockLists_);
}

void Changes::AddRuns(std::int64_t old, RunList&& runs, std::int64_t cells) {
  addFill(kRuns, old, std::move(runs), cells, runLists_);
}

std::vector<Changes::Record> Changes::Records() const {
  std::vector<Record> records;
  std::int64_t lastX = -2, lastY = -2;
  for (std::size_t at = 0; at < bytes_.size();) {
    const std::uint8_t tag = bytes_[at++];
    Record r;
    if ((tag & kNear) != 0) {
      r.kind = Record::Cell;
      r.x = lastX + kStep[(tag >> 4) & 7][0];
      r.y = lastY + kStep[(tag >> 4) & 7][1];
      r.value = tag & 0x0F;
      lastX = r.x;
      lastY = r.y;
    } else if (tag == kCell) {
      r.kind = Record::Cell;
      r.x = static_cast<std::int64_t>(number(at));
      r.y = static_cast<std::int64_t>(number(at));
      r.value = static_cast<std::int64_t>(number(at)) - 1;
      lastX = r.x;
      lastY = r.y;
    } else if (tag == kRow) {
      r.kind = Record::Row;
      r.y = static_cast<std::int64_t>(number(at));
      r.value = static_cast<std::int64_t>(number(at));
      r.size = static_cast<std::int64_t>(number(at));
      r.payload = static_cast<std::int64_t>(at);
      // Steps over the removed cells, which would otherwise be read as tags.
      at += static_cast<std::size_t>(r.size);
    } else if (tag == kRowCount) {
      r.kind = Record::RowCount;
      r.value = static_cast<std::int64_t>(number(at));
    } else if (tag == kBlocks || tag == kRuns) {
      r.kind = tag == kBlocks ? Record::Blocks : Record::Runs;
      r.value = static_cast<std::int64_t>(number(at)) - 1;
      // An index into the lists, not a buffer offset, so there are no bytes to skip.
      r.payload = static_cast<std::int64_t>(number(at));
      r.size = static_cast<std::int64_t>(number(at));
      lastX = lastY = -2;
    } else {
      r.kind = Record::Region;
      r.x = static_cast<std::int64_t>(number(at));
      r.y = static_cast<std::int64_t>(number(at));
      r.x1 = static_cast<std::int64_t>(number(at));
      r.y1 = static_cast<std::int64_t>(number(at));
      std::uint64_t size = 0;
      // Copied bytewise, since the size may lie at an unaligned address.
      std::memcpy(&size, bytes_.data() + at, sizeof size);
      at += sizeof size;
      r.payload = static_cast<std::int64_t>(at);
      r.size = static_cast<std::int64_t>(size);
      // A region of leaves is told by its tag; one of bytes holds a byte a cell.
      r.value = tag == kRegionLeaves ? 1 : 0;
      at += size;
      lastX = lastY = -2;
    }
    records.push_back(r);
  }
  return records;
}

// At the payload's end it returns false and leaves `at` and `leaf` untouched.
bool Changes::NextLeaf(const Record& r, std::int64_t& at, Leaf& leaf) const {
  if (at >= r.payload + r.size) return false;
  auto i = static_cast<std::size_t>(at);
  leaf.x = r.x + static_cast<std::int64_t>(number(i));
  leaf.y = r.y + static_cast<std::int64_t>(number(i));
  leaf.width = static_cast<std::int64_t>(number(i));
  leaf.height = static_cast<std::int64_t>(number(i));
  leaf.value = static_cast<std::int64_t>(number(i)) - 1;
  at = static_cast<std::int64_t>(i);
  return true;
}

}  // namespace qtree::floor
