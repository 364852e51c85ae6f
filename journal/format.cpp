/*
 * Turns floor edits into the bytes of a journal and back. A journal is a magic followed by
 * records, each a payload framed by its length and a checksum over both. The Encode functions
 * build payloads whose first byte is a tag, AppendRecord frames them onto the buffer StartFile
 * begins, and Parse walks the result, telling a torn end from damage in the middle. EncodeEdit and
 * decodeEdit mirror each other: both keep the same previous cell, block or run and store
 * differences from it, so a change to one must be made in the other.
 */
#include "journal/format.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/varint.hpp"
#include "floor/floor.hpp"
#include "journal/hash.hpp"

namespace qtree::journal {
namespace {

using Record = floor::Changes::Record;

// Payload tags.
constexpr std::uint8_t kHeaderTag = 'H', kChecksumTag = 'C', kEditTag = 'E';
// An edit's parts. A byte with the high bit set is a cell next to the previous cell (direction in
// bits 4-6, value in bits 0-3); 0x40-0x4F a cell a short hop away (value in bits 0-3, then a
// byte of dx + 8 and dy + 8 in its nibbles).
enum Part : std::uint8_t {
  // These numbers are stored in the file: reordering them changes what existing journals mean.
  // They must stay below 0x40, where the hop and near tags begin.
  kFarCell = 1,
  kRow,
  kRowCount,
  kRegionBytes,
  kRegionLeaves,
  kBlocks,
  kRuns,
  kRegionRuns
};
// The decoder tests kNear first, so a near cell's direction bits may cover the kHop bit without
// being taken for a hop.
constexpr std::uint8_t kNear = 0x80, kHop = 0x40;
// The index is the direction stored in a near cell's byte, so the order is part of the format.
// Index 4 is one to the right: with value 3 the byte is 0x80 | 4 << 4 | 3 = 0xC3.
constexpr std::int64_t kStep[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                      {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
// Coordinates and lengths past this are no floor's.
constexpr std::uint64_t kMaxCoordinate = std::uint64_t{1} << 40;

void put(std::vector<std::uint8_t>& out, std::uint64_t n) { base::PutVarint(out, n); }
void putSigned(std::vector<std::uint8_t>& out, std::int64_t n) { put(out, base::Zigzag(n)); }
// Lowest byte first whatever the host's byte order; Word and wordAt read it back the same way.
void put64(std::vector<std::uint8_t>& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

// Cells as runs of one value: a byte of the value and the run's length less one (up to 14) in
// the high nibble; 15 there and the length less 16 follows.
void putRuns(std::vector<std::uint8_t>& out, const std::int8_t* cells, std::int64_t count) {
  // 15 cells of value 3 are the one byte 0xE3; 16 are 0xF3 and then 0; 20 are 0xF3 and then 4. A
  // count of 0 writes nothing.
  for (std::int64_t i = 0; i < count;) {
    std::int64_t end = i + 1;
    while (end < count && cells[end] == cells[i]) ++end;
    const std::int64_t n = end - i;
    const auto value = static_cast<std::uint8_t>(cells[i] & 0x0F);
    if (n <= 15) {
      out.push_back(static_cast<std::uint8_t>((n - 1) << 4 | value));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xF0 | value));
      put(out, static_cast<std::uint64_t>(n - 16));
    }
    i = end;
  }
}

// Reads a payload, failing (ok false) rather than reading past its end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok = true;
  bool AtEnd() const { return at_ >= bytes_.size(); }
  std::uint8_t Byte() {
    if (AtEnd()) return fail();
    return bytes_[at_++];
  }
  // Seven bits a byte, lowest first, the high bit saying that more follow. Ten bytes cover 64
  // bits, so a tenth byte that still asks for more fails instead of shifting out of range.
  std::uint64_t Number() {
    std::uint64_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = Byte();
      if (!ok) return 0;
      n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return n;
    }
    return fail();
  }
  std::int64_t Signed() { return base::Unzigzag(Number()); }
  // A coordinate or a length: no larger than any floor's.
  std::int64_t Place() {
    const std::uint64_t n = Number();
    // The bound also keeps the sums the decoder makes of two or three places far from overflowing
    // 64 bits.
    if (n > kMaxCoordinate) return fail();
    return static_cast<std::int64_t>(n);
  }
  // A value stored plus one: -1 to 9.
  std::int64_t Value() {
    // A refused number comes back as 0, itself a valid value, so a caller has to look at ok as
    // well as at the result.
    const std::uint64_t n = Number();
    if (n > 10) return fail();
    return static_cast<std::int64_t>(n) - 1;
  }
  std::uint64_t Word() {
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    return n;
  }
  // `count` cells from runs, appended to `out`; each a value 0 to 9. A run may go on past them
  // (a region's runs go from a row to the next): its rest is taken by the next call.
  void Runs(std::int64_t count, std::vector<std::int8_t>& out, bool carry = false) {
    // Takes cells from the unfinished run first and reads a new one only when that is used up.
    // With rows of 5 cells, a run of 10 gives the first row 5 and leaves 5 in runLeft_ for the
    // next call.
    while (ok && count > 0) {
      if (runLeft_ == 0) {
        const std::uint8_t b = Byte();
        // At the end of the bytes Byte gives 0, which reads here as a run of one cell of value 0.
        // That cell may still be appended, so `out` counts only if ok holds afterwards.
        runLeft_ = (b >> 4) == 15 ? 16 + Place() : (b >> 4) + 1;
        runValue_ = static_cast<std::int8_t>(b & 0x0F);
        // Without carry a run has to end within the cells asked for; a longer one means the counts
        // and the runs disagree.
        if (runValue_ > 9 || (!carry && runLeft_ > count)) {
          fail();
          return;
        }
      }
      const std::int64_t n = std::min(runLeft_, count);
      out.insert(out.end(), static_cast<std::size_t>(n), runValue_);
      count -= n;
      runLeft_ -= n;
    }
  }
  // Whether a run was left unfinished.
  bool RunLeft() const { return runLeft_ != 0; }
  // Moving to the end makes later reads fail too and ends loops that wait for AtEnd, so callers
  // can read several fields and test ok once. The 0 returned is only a filler.
  std::uint8_t fail() {
    ok = false;
    at_ = bytes_.size();
    return 0;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  // Cells of the current run not yet handed out; kept between calls to Runs.
  std::int64_t runLeft_ = 0;
  std::int8_t runValue_ = 0;
};

// Built byte by byte, so `p` needs no alignment and the host's byte order does not matter. Four
// bytes must be readable.
std::uint32_t lengthAt(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t wordAt(const std::uint8_t* p) {
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | p[i];
  return n;
}

// Whether a whole record, its checksum right, starts at `at`.
bool wholeAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  // `at` must not be past the end, or the unsigned subtraction wraps. The length is likewise
  // compared with what remains, not added to `at`, so a damaged one cannot overflow the test.
  if (bytes.size() - at < kFrameBytes) return false;
  const std::uint64_t length = lengthAt(bytes.data() + at);
  if (length > bytes.size() - at - kFrameBytes || length > kMaxPayload) return false;
  Hash64 h;
  // The same bytes in the same order as AppendRecord hashes: the length, then the payload, leaving
  // out the checksum between them.
  h.Add(bytes.data() + at, 4);
  h.Add(bytes.data() + at + kFrameBytes, length);
  return h.Sum() == wordAt(bytes.data() + at + 4);
}

// Adds the parts of one edit to `out` in their stored order. On false, `out` may already hold some
// of them and has to be thrown away, as Parse does.
bool decodeEdit(Cursor& in, floor::Changes& out) {
  // The encoder starts from the same far-off point. No floor cell is within a hop of it, so the
  // first cell is stored with its full coordinates, and a near or hop tag in first place gives a
  // negative coordinate and is refused.
  std::int64_t lastX = -1000, lastY = -1000;
  std::vector<std::int8_t> cells;
  auto cell = [&](std::int64_t x, std::int64_t y, std::int64_t v) {
    if (x < 0 || y < 0 || v < 0 || v > 9) {
      in.fail();
      return;
    }
    out.AddCell(x, y, v);
    lastX = x;
    lastY = y;
  };
  while (in.ok && !in.AtEnd()) {
    const std::uint8_t tag = in.Byte();
    if ((tag & kNear) != 0) {
      const auto d = static_cast<std::size_t>((tag >> 4) & 7);
      cell(lastX + kStep[d][0], lastY + kStep[d][1], tag & 0x0F);
    } else if ((tag & 0xF0) == kHop) {
      const std::uint8_t hop = in.Byte();
      cell(lastX + (hop >> 4) - 8, lastY + (hop & 0x0F) - 8, tag & 0x0F);
    } else if (tag == kFarCell) {
      // Read in a declaration of their own because the order in which call arguments are evaluated
      // is not fixed, and these reads must follow the byte order.
      const std::int64_t x = in.Place(), y = in.Place();
      cell(x, y, in.Value());
    } else if (tag == kRow) {
      const std::int64_t y = in.Place(), length = in.Place(), count = in.Place();
      // Checked before any cell is read: one run may claim an enormous length in a few bytes, and
      // `count` is what bounds the memory it fills.
      if (!in.ok || count > length || length > floor::kMaxEditedRow) return false;
      cells.clear();
      in.Runs(count, cells);
      if (!in.ok) return false;
      out.AddRow(y, length, length - count, count > 0 ? cells.data() : nullptr);
    } else if (tag == kRowCount) {
      out.AddRowCount(in.Place());
    } else if (tag == kRegionBytes || tag == kRegionLeaves) {
      const std::int64_t x0 = in.Place(), y0 = in.Place(), x1 = in.Place(), y1 = in.Place();
      if (!in.ok || x1 <= x0 || y1 <= y0 || x1 > floor::kMaxEditedRow) return false;
      out.BeginRegion(x0, y0, x1, y1);
      if (tag == kRegionBytes) {
        const std::int64_t width = x1 - x0;
        // Row by row, so that a corrupt size cannot ask for more memory than the runs give.
        for (std::int64_t y = y0; y < y1 && in.ok; ++y) {
          cells.clear();
          // Each row but the last may leave part of a run for the next.
          in.Runs(width, cells, y + 1 < y1);
          if (in.ok) out.AddRegionBytes(cells.data(), width);
        }
        // A run reaching past the last row does not fit the rectangle; left alone, its rest would
        // also be taken for the first cells of a later row or region.
        if (in.RunLeft()) return false;
      } else {
        const std::uint64_t leaves = in.Number();
        // `leaves` is not bounded beforehand: a false count runs out of bytes, which clears ok and
        // ends the loop.
        for (std::uint64_t i = 0; i < leaves && in.ok; ++i) {
          // Corners are stored relative to the region's own; the leaf must then lie wholly inside
          // it and have a value of 0 or more.
          const std::int64_t x = x0 + in.Place(), y = y0 + in.Place();
          const std::int64_t w = in.Place(), h = in.Place(), v = in.Value();
          if (w <= 0 || h <= 0 || x + w > x1 || y + h > y1 || v < 0) return false;
          out.AddLeaf(x, y, w, h, v);
        }
      }
      out.EndRegion();
    } else if (tag == kRegionRuns) {
      // A quadtree's rectangle as runs in row order, each row's part a leaf one cell high.
      const std::int64_t x0 = in.Place(), y0 = in.Place(), x1 = in.Place(), y1 = in.Place();
      if (!in.ok || x1 <= x0 || y1 <= y0 || x1 > floor::kMaxEditedRow) return false;
      out.BeginRegion(x0, y0, x1, y1);
      std::int64_t x = x0, y = y0;
      while (in.ok && y < y1) {
        const std::uint8_t b = in.Byte();
        std::int64_t n = (b >> 4) == 15 ? 16 + in.Place() : (b >> 4) + 1;
        if ((b & 0x0F) > 9) return false;
        // Cuts the run at row ends. In a rectangle 4 wide, a run of 10 from the left edge becomes
        // leaves of 4, 4 and 2, and the next run starts at the third cell of that last row.
        while (in.ok && n > 0) {
          // The rows are full but the run is not used up, so it does not fit the rectangle.
          if (y >= y1) return false;
          const std::int64_t length = std::min(n, x1 - x);
          out.AddLeaf(x, y, length, 1, b & 0x0F);
          n -= length;
          x += length;
          if (x == x1) {
            x = x0;
            ++y;
          }
        }
      }
      if (!in.ok) return false;
      out.EndRegion();
    } else if (tag == kBlocks) {
      const std::int64_t value = in.Value(), cellCount = in.Place();
      const std::uint64_t count = in.Number();
      if (value < 0) return false;
      quadtree::BlockList list;
      std::int64_t x = 0, y = 0;
      for (std::uint64_t i = 0; i < count && in.ok; ++i) {
        const std::uint64_t first = in.Number();
        // Column and row are differences from the previous block, the first from (0, 0). The
        // column's shares its number with k in the low four bits.
        x += base::Unzigzag(first >> 4);
        int k = static_cast<int>(first & 15);
        // 15 there means that k follows as a number of its own. Capping it at 63 keeps the cast to
        // int in range and still leaves a bad k for the test below to refuse.
        if (k == 15) k = static_cast<int>(std::min<std::uint64_t>(in.Number(), 63));
        y += base::Unzigzag(in.Number());
        if (x < 0 || y < 0 || k > 40) return false;
        list.Add(x, y, k);
      }
      if (!in.ok) return false;
      out.AddBlocks(value, std::move(list), cellCount);
    } else if (tag == kRuns) {
      const std::int64_t value = in.Value(), cellCount = in.Place();
      const std::uint64_t count = in.Number();
      if (value < 0) return false;
      floor::RunList list;
      std::int64_t y = 0, x0 = 0;
      for (std::uint64_t i = 0; i < count && in.ok; ++i) {
        const std::uint64_t first = in.Number();
        const std::uint64_t step = first & 3;
        // 0, 1 and 2 are the row before, the same row and the row after; 3 means that a signed row
        // change follows.
        y += step == 3 ? in.Signed() : static_cast<std::int64_t>(step) - 1;
        x0 += base::Unzigzag(first >> 2);
        // Stored less one, so a run of no cells cannot be expressed.
        const std::int64_t length = in.Place() + 1;
        if (y < 0 || x0 < 0 || x0 + length > floor::kMaxEditedRow) return false;
        list.Add(y, x0, x0 + length);
      }
      if (!in.ok) return false;
      out.AddRuns(value, std::move(list), cellCount);
    } else {
      // An unknown part has no length to skip by, so the rest of the edit cannot be read either.
      return false;
    }
  }
  return in.ok;
}

}  // namespace

// The magic stands alone, without a frame. The header has to be the first record appended, or
// Parse refuses the journal.
std::vector<std::uint8_t> StartFile() { return {std::begin(kMagic), std::end(kMagic)}; }

// Writes the length in 4 bytes, the checksum in 8, then the payload; the first two together must
// be the kFrameBytes the reader steps over. A payload larger than kMaxPayload would be written but
// not read back.
void AppendRecord(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::uint8_t frame[4] = {
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  Hash64 h;
  h.Add(frame, sizeof frame);
  h.Add(payload.data(), payload.size());
  out.insert(out.end(), frame, frame + sizeof frame);
  put64(out, h.Sum());
  out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<std::uint8_t> EncodeHeader(const Header& header) {
  std::vector<std::uint8_t> out{kHeaderTag};
  // The version goes first so that Parse can refuse another one before reading fields that may be
  // laid out differently.
  put(out, static_cast<std::uint64_t>(header.version));
  put(out, static_cast<std::uint64_t>(header.floorKind));
  putSigned(out, header.stamp.device);
  putSigned(out, header.stamp.inode);
  putSigned(out, header.stamp.size);
  putSigned(out, header.stamp.modifiedNs);
  put(out, header.stamp.known ? 1 : 0);
  put(out, header.path.size());
  out.insert(out.end(), header.path.begin(), header.path.end());
  return out;
}

std::vector<std::uint8_t> EncodeChecksum(const Checksum& checksum) {
  std::vector<std::uint8_t> out{kChecksumTag};
  put(out, static_cast<std::uint64_t>(checksum.size));
  // Eight fixed bytes: a hash uses all its bits, and at seven bits a byte it would mostly take
  // more.
  put64(out, checksum.sum);
  return out;
}

// Writes one part per record, in the records' order, choosing the shorter forms where they fit.
std::vector<std::uint8_t> EncodeEdit(const floor::Changes& forward) {
  std::vector<std::uint8_t> out{kEditTag};
  std::int64_t lastX = -1000, lastY = -1000;
  for (const Record& r : forward.Records()) {
    switch (r.kind) {
      case Record::Cell: {
        const std::int64_t dx = r.x - lastX, dy = r.y - lastY;
        // Updated for each cell whichever form it takes, and by no other kind of record; the
        // decoder does the same.
        lastX = r.x;
        lastY = r.y;
        const auto value = static_cast<std::uint8_t>(r.value);
        bool done = false;
        for (std::uint8_t d = 0; d < 8 && !done; ++d) {
          if (kStep[d][0] == dx && kStep[d][1] == dy) {
            out.push_back(static_cast<std::uint8_t>(kNear | d << 4 | value));
            done = true;
          }
        }
        if (done) break;
        // The differences that fit a nibble once 8 is added: 5 across and 2 up is 13 and 6, the
        // byte 0xD6. The same cell again is no step in kStep and goes this way too, as 0x88.
        if (dx >= -8 && dx <= 7 && dy >= -8 && dy <= 7) {
          out.push_back(static_cast<std::uint8_t>(kHop | value));
          out.push_back(static_cast<std::uint8_t>((dx + 8) << 4 | (dy + 8)));
          break;
        }
        out.push_back(kFarCell);
        put(out, static_cast<std::uint64_t>(r.x));
        put(out, static_cast<std::uint64_t>(r.y));
        put(out, static_cast<std::uint64_t>(r.value + 1));
        break;
      }
      case Record::Row:
        out.push_back(kRow);
        put(out, static_cast<std::uint64_t>(r.y));
        // For a row, `value` is its length and `size` the number of cells stored, which may be
        // fewer; the decoder works out the difference.
        put(out, static_cast<std::uint64_t>(r.value));
        put(out, static_cast<std::uint64_t>(r.size));
        putRuns(out, forward.RegionBytes(r), r.size);
        break;
      case Record::RowCount:
        out.push_back(kRowCount);
        put(out, static_cast<std::uint64_t>(r.value));
        break;
      // A `value` of 1 marks a region held as leaves; any other is held as one byte a cell.
      case Record::Region: {
        std::vector<floor::Changes::Leaf> leaves;
        std::int64_t at = r.payload;
        floor::Changes::Leaf leaf{};
        while (r.value == 1 && forward.NextLeaf(r, at, leaf)) leaves.push_back(leaf);
        // Leaves one cell high that fill the rectangle row by row (as Forward makes them) go as
        // runs, like a rectangle of rows; any others one by one.
        bool rows = true;
        // The cell where the next leaf must start for the leaves to fill the rectangle in row
        // order. With rows of 6, widths 4, 2 and 6 pass; a gap, an overlap or a leaf two cells
        // high does not.
        std::int64_t cx = r.x, cy = r.y;
        for (const floor::Changes::Leaf& l : leaves) {
          rows = l.height == 1 && l.y == cy && l.x == cx && l.x + l.width <= r.x1;
          if (!rows) break;
          cx += l.width;
          if (cx == r.x1) {
            cx = r.x;
            ++cy;
          }
        }
        // Leaves that stop before the last row is full, or a region with none, do not qualify: the
        // run form has no way to leave cells out.
        rows = rows && cy == r.y1 && cx == r.x;
        out.push_back(r.value != 1 ? kRegionBytes : rows ? kRegionRuns : kRegionLeaves);
        put(out, static_cast<std::uint64_t>(r.x));
        put(out, static_cast<std::uint64_t>(r.y));
        put(out, static_cast<std::uint64_t>(r.x1));
        put(out, static_cast<std::uint64_t>(r.y1));
        if (r.value != 1) {
          // Runs may go on from a row to the next: a rectangle of one value is one run.
          putRuns(out, forward.RegionBytes(r), (r.x1 - r.x) * (r.y1 - r.y));
          break;
        }
        if (rows) {
          for (std::size_t i = 0; i < leaves.size();) {
            std::int64_t n = leaves[i].width;
            std::size_t j = i + 1;
            // Neighbouring leaves of one value join, across row ends too: widths 4, 2 and 6 of
            // value 3 become one run of 12, the byte 0xB3. The decoder cuts it at the row ends
            // into two leaves of 6, so the cells come back the same though the leaves may not.
            for (; j < leaves.size() && leaves[j].value == leaves[i].value; ++j)
              n += leaves[j].width;
            const auto value = static_cast<std::uint8_t>(leaves[i].value & 0x0F);
            // The byte form of putRuns, which needs an array of cells and so cannot serve here.
            if (n <= 15) {
              out.push_back(static_cast<std::uint8_t>((n - 1) << 4 | value));
            } else {
              out.push_back(static_cast<std::uint8_t>(0xF0 | value));
              put(out, static_cast<std::uint64_t>(n - 16));
            }
            i = j;
          }
          break;
        }
        put(out, leaves.size());
        for (const floor::Changes::Leaf& l : leaves) {
          put(out, static_cast<std::uint64_t>(l.x - r.x));
          put(out, static_cast<std::uint64_t>(l.y - r.y));
          put(out, static_cast<std::uint64_t>(l.width));
          put(out, static_cast<std::uint64_t>(l.height));
          put(out, static_cast<std::uint64_t>(l.value + 1));
        }
        break;
      }
      case Record::Blocks: {
        out.push_back(kBlocks);
        put(out, static_cast<std::uint64_t>(r.value + 1));
        put(out, static_cast<std::uint64_t>(r.size));
        const quadtree::BlockList& list = forward.Blocks(r);
        put(out, static_cast<std::uint64_t>(list.Count()));
        quadtree::BlockList::Reader reader;
        quadtree::BlockList::Block b;
        std::int64_t x = 0, y = 0;
        while (list.Next(reader, b)) {
          // A fill steps to neighbours: a column change of -4 to 3 and k below 15 is a byte.
          put(out, base::Zigzag(b.x - x) << 4 | static_cast<std::uint64_t>(std::min(b.k, 15)));
          // A k of exactly 15 is written out too, since 15 in the low bits only says that a number
          // follows.
          if (b.k >= 15) put(out, static_cast<std::uint64_t>(b.k));
          put(out, base::Zigzag(b.y - y));
          x = b.x;
          y = b.y;
        }
        break;
      }
      case Record::Runs: {
        out.push_back(kRuns);
        put(out, static_cast<std::uint64_t>(r.value + 1));
        put(out, static_cast<std::uint64_t>(r.size));
        const floor::RunList& list = forward.Runs(r);
        put(out, static_cast<std::uint64_t>(list.Count()));
        floor::RunList::Reader reader;
        floor::RunList::Run run;
        std::int64_t y = 0, x0 = 0;
        while (list.Next(reader, run)) {
          const std::int64_t dy = run.y - y;
          // From a run at row 5, column 10, to one at row 6, columns 8 to 11: the row step is 2,
          // the column change of -2 becomes 3, so the number is 3 * 4 + 2 = 14, followed by the
          // length less one, 3.
          const std::uint64_t step = dy >= -1 && dy <= 1 ? static_cast<std::uint64_t>(dy + 1) : 3;
          put(out, base::Zigzag(run.x0 - x0) * 4 + step);
          if (step == 3) putSigned(out, dy);
          put(out, static_cast<std::uint64_t>(run.x1 - run.x0 - 1));
          y = run.y;
          x0 = run.x0;
        }
        break;
      }
    }
  }
  return out;
}

// Reads records until the bytes end or one cannot be accepted. Either way the result keeps what
// was read before that point, and wholeBytes says how far it reaches.
Parsed Parse(std::span<const std::uint8_t> bytes) {
  Parsed p;
  auto corrupt = [&](std::string why) {
    p.end = Parsed::End::Corrupt;
    p.why = std::move(why);
    return p;
  };
  if (bytes.size() < sizeof kMagic) {
    // A journal is made with its magic and header in one write: less is a start cut short.
    if (std::memcmp(bytes.data(), kMagic, bytes.size()) != 0) return corrupt("not a journal");
    p.end = Parsed::End::Torn;
    return p;
  }
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return corrupt("not a journal");
  std::size_t at = sizeof kMagic;
  p.wholeBytes = static_cast<std::int64_t>(at);
  while (at < bytes.size()) {
    if (!wholeAt(bytes, at)) {
      // Torn when nothing the program wrote after it could be lost with it: no whole record
      // starts anywhere after (a damaged length that reaches past the end looks like a tear,
      // but the records after it tell).
      bool later = false;
      // Tries each later byte, because the damaged length cannot be relied on to say where the
      // next record begins.
      for (std::size_t q = at + 1; q + kFrameBytes <= bytes.size() && !later; ++q) {
        later = wholeAt(bytes, q);
      }
      if (!later) {
        p.end = Parsed::End::Torn;
        return p;
      }
      return corrupt("a record fails its checksum");
    }
    const std::uint32_t length = lengthAt(bytes.data() + at);
    const std::span<const std::uint8_t> payload = bytes.subspan(at + kFrameBytes, length);
    at += kFrameBytes + length;
    // Limited to this payload, so a malformed record cannot read into the next one.
    Cursor in(payload);
    const std::uint8_t tag = in.Byte();
    if (!p.header && tag != kHeaderTag) return corrupt("it does not begin with its header");
    if (tag == kHeaderTag) {
      if (p.header) return corrupt("a second header");
      Header h;
      h.version = static_cast<std::int64_t>(in.Number());
      // A version number that could not be read is left to the cut-short test below, as its 0 says
      // nothing about the version.
      if (in.ok && h.version != kVersion) return corrupt("a version this program does not read");
      h.floorKind = static_cast<std::int64_t>(in.Number());
      h.stamp.device = in.Signed();
      h.stamp.inode = in.Signed();
      h.stamp.size = in.Signed();
      h.stamp.modifiedNs = in.Signed();
      h.stamp.known = in.Number() == 1;
      const std::uint64_t size = in.Number();
      // Tested before the loop, so a damaged size cannot make the path longer than the payload.
      if (!in.ok || size > payload.size()) return corrupt("a header cut short");
      for (std::uint64_t i = 0; i < size && in.ok; ++i)
        h.path.push_back(static_cast<char>(in.Byte()));
      if (!in.ok || !in.AtEnd()) return corrupt("a header cut short");
      p.header = std::move(h);
    } else if (tag == kChecksumTag) {
      Checksum c;
      c.size = in.Place();
      c.sum = in.Word();
      // Bytes left over are refused like missing ones, and so is a second checksum record.
      if (!in.ok || !in.AtEnd() || p.checksum) return corrupt("a checksum record it cannot read");
      p.checksum = c;
    } else if (tag == kEditTag) {
      floor::Changes edit;
      if (!decodeEdit(in, edit)) return corrupt("an edit it cannot read");
      p.edits.push_back(std::move(edit));
    } else {
      return corrupt("a record of a kind it does not know");
    }
    // Moved only once the record has been understood: a record with a right checksum but
    // unreadable contents stays outside the count.
    p.wholeBytes = static_cast<std::int64_t>(at);
  }
  return p;
}

}  // namespace qtree::journal
