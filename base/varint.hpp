// Numbers in a byte buffer at 7 bits a byte (the high bit says another byte follows), and the
// zigzag map that gives small signed numbers small codes: the lists of blocks and runs that a
// fill replaced keep their positions as small changes this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtree::base {

inline std::uint64_t Zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t Unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

// Throws std::bad_alloc when the buffer cannot grow.
inline void PutVarint(std::vector<std::uint8_t>& bytes, std::uint64_t n) {
  while (n >= 0x80) {
    bytes.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  bytes.push_back(static_cast<std::uint8_t>(n));
}

// The number at `at`, moving `at` past it; the buffer must hold a whole number there.
inline std::uint64_t GetVarint(const std::vector<std::uint8_t>& bytes, std::size_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = bytes[at++];
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

// The same on raw bytes, for records of several numbers: `at` moves past what it writes or
// reads; a number takes at most 10 bytes.
inline void PutVarint(std::uint8_t*& at, std::uint64_t n) {
  while (n >= 0x80) {
    *at++ = static_cast<std::uint8_t>(n | 0x80);
    n >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(n);
}
inline std::uint64_t GetVarint(const std::uint8_t*& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = *at++;
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

}  // namespace qtree::base
