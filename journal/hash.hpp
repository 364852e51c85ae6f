// Hash64: the 64-bit checksum of the journal's records and of the floor file a journal was made
// from, fed in pieces of any size.
//
// Eight bytes at a time (little-endian words), each multiplied in and rotated, the last partial
// word padded with zeros, then the byte count and a final mix: a few cycles a word, so hashing a
// floor file costs about what reading it from the page cache does. It is a checksum against torn
// writes and changed files, not against someone who means harm. docs/developing.md gives it
// step by step.
//
//   Hash64 h;
//   h.Add(bytes, 10);
//   h.Add(more, 3);
//   std::uint64_t sum = h.Sum();
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qtree::journal {

class Hash64 {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    count_ += size;
    // Finish the word a previous piece began.
    while (used_ > 0 && size > 0) {
      partial_ |= static_cast<std::uint64_t>(*p++) << (8 * used_);
      --size;
      if (++used_ == 8) {
        mix(partial_);
        partial_ = 0;
        used_ = 0;
      }
    }
    for (; size >= 8; size -= 8, p += 8) mix(load(p));
    for (; size > 0; --size) partial_ |= static_cast<std::uint64_t>(*p++) << (8 * used_++);
  }

  std::uint64_t Sum() const {
    std::uint64_t h = state_;
    if (used_ > 0) h = step(h, partial_);
    h ^= count_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
  }

  static std::uint64_t Of(const void* data, std::size_t size) {
    Hash64 h;
    h.Add(data, size);
    return h.Sum();
  }

 private:
  static std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  static std::uint64_t step(std::uint64_t h, std::uint64_t w) {
    h ^= w * 0xC2B2AE3D27D4EB4Fu;
    return std::rotl(h, 31) * 0x9E3779B185EBCA87u;
  }
  void mix(std::uint64_t w) { state_ = step(state_, w); }

  std::uint64_t state_ = 0x9E3779B97F4A7C15u;
  std::uint64_t partial_ = 0;
  std::uint64_t count_ = 0;
  std::size_t used_ = 0;
};

}  // namespace qtree::journal
