// BlockList: aligned square blocks of cells (side 2^k, top-left cell a multiple of it), kept as
// a fill meets them, a few bytes each rather than the 17 of their fields.
//
// Each block is stored against the one before it: the change of its column, zigzagged and
// shifted left by six with k in the low six bits, then the change of its row, zigzagged, both as
// 7-bit varints, in chunks that grow without copying (base::ByteChunks). A fill steps to
// neighbouring leaves, so most changes are small: about three bytes a block, at most 20 in every
// case (10 for the floors a file can hold). Coordinates stay below 2^56, as those of every cell a
// floor's rows hold do.
//
// The small blocks a fill meets come a tile of 8 x 8 cells at a time, so they may be stored as
// the tile's cells instead: the tile's top-left cell as above with 63 in place of k, then the
// cells as 64 bits (bit 8 y + x for cell (x, y) of the tile), one record for all of them. The
// blocks read back from it are the largest aligned squares the cells hold, each taken at the
// first cell left in row order: exactly the leaves of a canonical tree that the cells cover,
// where the cells are whole leaves smaller than the tile that hold one value (see AddCells). Such
// a record holds two blocks or more (one is stored as a block), so it costs at most 14 bytes a
// block (9 for the floors a file can hold), and far less where a tile's region has many leaves.
//
//   BlockList list;
//   list.Add(8, 4, 2);            // the 4 x 4 cells from (8, 4)
//   list.AddCells(16, 8, 0x0303, 1);  // the 2 x 2 cells from (16, 8)
//   BlockList::Reader r;
//   BlockList::Block b;
//   while (list.Next(r, b)) use(b.x, b.y, b.k);
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_chunks.hpp"
#include "base/varint.hpp"

namespace qtree::quadtree {

class BlockList {
 public:
  struct Block {
    std::int64_t x = 0, y = 0;
    int k = 0;
    friend bool operator==(const Block&, const Block&) = default;
  };
  // Where reading stands.
  struct Reader {
    base::ByteChunks::Reader at;
    std::int64_t x = 0, y = 0;
    std::uint64_t cells = 0;  // of the tile at (x, y), still to read as blocks
  };

  // Throws std::bad_alloc when the list cannot grow.
  void Add(std::int64_t x, std::int64_t y, int k) {
    std::uint8_t* const start = bytes_.Room(20);
    std::uint8_t* at = start;
    putPlace(at, x, y, static_cast<std::uint64_t>(k));
    bytes_.Took(static_cast<std::size_t>(at - start));
    ++count_;
  }
  // The `blocks` blocks that cover `cells` of the tile of 8 x 8 cells whose top-left cell
  // is (x, y), a multiple of 8 (or (0, 0) for a smaller tree): each a leaf smaller than the tile
  // of a canonical tree, all of one value, so that the cells' largest aligned squares are they.
  void AddCells(std::int64_t x, std::int64_t y, std::uint64_t cells, std::int64_t blocks) {
    if (cells == 0) return;
    if (blocks == 1) {
      // As a block: fewer bytes, and no record of a tile's cells holds fewer than two blocks.
      const int i = std::countr_zero(cells);
      Add(x + (i & 7), y + (i >> 3),
          std::countr_zero(static_cast<unsigned>(std::popcount(cells))) / 2);
      return;
    }
    std::uint8_t* const start = bytes_.Room(28);
    std::uint8_t* at = start;
    putPlace(at, x, y, kCells);
    std::memcpy(at, &cells, sizeof cells);  // in the machine's order: the list stays in memory
    at += sizeof cells;
    bytes_.Took(static_cast<std::size_t>(at - start));
    count_ += blocks;
  }
  // The next block after `r`, moving `r` on; false at the end.
  bool Next(Reader& r, Block& b) const {
    if (r.cells == 0) {
      const std::uint8_t* const start = bytes_.Next(r.at);
      if (start == nullptr) return false;
      const std::uint8_t* at = start;
      const std::uint64_t first = base::GetVarint(at);
      const std::uint64_t second = base::GetVarint(at);
      r.x += base::Unzigzag(first >> 6);
      r.y += base::Unzigzag(second);
      b.k = static_cast<int>(first & 63);
      if (b.k == kCells) {
        std::memcpy(&r.cells, at, sizeof r.cells);
        at += sizeof r.cells;
      }
      base::ByteChunks::Skip(r.at, static_cast<std::size_t>(at - start));
      if (r.cells == 0) {
        b.x = r.x;
        b.y = r.y;
        return true;
      }
    }
    // The first cell left is a block's top-left one; its block the largest square held there.
    const int i = std::countr_zero(r.cells);
    const int cx = i & 7, cy = i >> 3;
    b.k = 3;
    while (b.k > 0 && (((cx | cy) & ((1 << b.k) - 1)) != 0 ||
                       ((r.cells >> i) & kSquare[b.k]) != kSquare[b.k])) {
      --b.k;
    }
    r.cells &= ~(kSquare[b.k] << i);
    b.x = r.x + cx;
    b.y = r.y + cy;
    return true;
  }
  std::int64_t Count() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::int64_t Bytes() const { return bytes_.Bytes(); }

 private:
  static constexpr int kCells = 63;  // in place of k: a tile's cells follow
  // The tile bits of a square of side 2^k at the tile's top-left cell.
  static constexpr std::uint64_t kSquare[4] = {0x1, 0x303, 0x0F0F0F0F, ~std::uint64_t{0}};

  void putPlace(std::uint8_t*& at, std::int64_t x, std::int64_t y, std::uint64_t k) {
    base::PutVarint(at, (base::Zigzag(x - lastX_) << 6) | k);
    base::PutVarint(at, base::Zigzag(y - lastY_));
    lastX_ = x;
    lastY_ = y;
  }

  base::ByteChunks bytes_;
  std::int64_t lastX_ = 0, lastY_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace qtree::quadtree
