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
//   BlockList list;
//   list.Add(8, 4, 2);            // the 4 x 4 cells from (8, 4)
//   BlockList::Reader r;
//   BlockList::Block b;
//   while (list.Next(r, b)) use(b.x, b.y, b.k);
#pragma once

#include <cstddef>
#include <cstdint>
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
  };

  // Throws std::bad_alloc when the list cannot grow.
  void Add(std::int64_t x, std::int64_t y, int k) {
    std::uint8_t* const start = bytes_.Room(20);
    std::uint8_t* at = start;
    base::PutVarint(at, (base::Zigzag(x - lastX_) << 6) | static_cast<std::uint64_t>(k));
    base::PutVarint(at, base::Zigzag(y - lastY_));
    bytes_.Took(static_cast<std::size_t>(at - start));
    lastX_ = x;
    lastY_ = y;
    ++count_;
  }
  // The next block after `r`, moving `r` on; false at the end.
  bool Next(Reader& r, Block& b) const {
    const std::uint8_t* const start = bytes_.Next(r.at);
    if (start == nullptr) return false;
    const std::uint8_t* at = start;
    const std::uint64_t first = base::GetVarint(at);
    const std::uint64_t second = base::GetVarint(at);
    base::ByteChunks::Skip(r.at, static_cast<std::size_t>(at - start));
    b.k = static_cast<int>(first & 63);
    r.x += base::Unzigzag(first >> 6);
    r.y += base::Unzigzag(second);
    b.x = r.x;
    b.y = r.y;
    return true;
  }

  std::int64_t Count() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::int64_t Bytes() const { return bytes_.Bytes(); }

 private:
  base::ByteChunks bytes_;
  std::int64_t lastX_ = 0, lastY_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace qtree::quadtree
