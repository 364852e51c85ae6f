// ByteChunks: bytes appended in records of a few bytes, held in chunks so that growing never
// copies what is held (a vector that doubles copies all of it, and a list of millions of
// records would stall a frame doing so). Chunks start small, so a short list costs little, and
// double up to kLargest. A record never straddles two chunks.
//
//   ByteChunks bytes;
//   std::uint8_t* at = bytes.Room(20);  // room for a record of up to 20 bytes
//   at[0] = 7;
//   bytes.Took(1);
//   ByteChunks::Reader r;
//   const std::uint8_t* record = bytes.Next(r);  // nullptr at the end
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtree::base {

class ByteChunks {
 public:
  static constexpr std::size_t kSmallest = 256, kLargest = std::size_t{1} << 16;

  // Where reading stands: the chunk and the byte in it.
  struct Reader {
    std::size_t chunk = 0, at = 0;
  };

  // Room for a record of up to `size` (<= kSmallest) bytes, in the last chunk or a new one.
  // Throws std::bad_alloc when no chunk can be added.
  std::uint8_t* Room(std::size_t size) {
    if (chunks_.empty() || chunks_.back().size() - used_.back() < size) {
      const std::size_t next =
          chunks_.empty() ? kSmallest : std::min(kLargest, 2 * chunks_.back().size());
      used_.reserve(used_.size() + 1);
      chunks_.emplace_back(next);
      used_.push_back(0);
      bytes_ += static_cast<std::int64_t>(next);
    }
    return chunks_.back().data() + used_.back();
  }
  // The record just made in Room took `size` bytes.
  void Took(std::size_t size) { used_.back() += size; }
  // Where the next record starts, for reading; nullptr at the end. `r` then stands at it: the
  // reader moves it on with Skip.
  const std::uint8_t* Next(Reader& r) const {
    while (r.chunk < chunks_.size() && r.at >= used_[r.chunk]) {
      ++r.chunk;
      r.at = 0;
    }
    return r.chunk < chunks_.size() ? chunks_[r.chunk].data() + r.at : nullptr;
  }
  static void Skip(Reader& r, std::size_t size) { r.at += size; }

  bool empty() const { return chunks_.empty(); }
  // The memory the chunks take.
  std::int64_t Bytes() const { return bytes_; }

 private:
  std::vector<std::vector<std::uint8_t>> chunks_;  // each made at its full size
  std::vector<std::size_t> used_;                  // the bytes each one's records take
  std::int64_t bytes_ = 0;
};

}  // namespace qtree::base
