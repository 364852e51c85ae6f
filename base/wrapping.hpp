// Signed 64-bit arithmetic that wraps in two's complement, as the program's
// positions and computed sizes do: nothing bounds where the camera and the
// character go, and the products of settings are not checked where they are
// made. Done in unsigned arithmetic, because signed overflow is undefined.
#pragma once

#include <cstdint>

namespace qtree {

inline std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline std::int64_t wrappingSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

inline std::int64_t wrappingMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

}  // namespace qtree
