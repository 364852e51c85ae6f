// Sums of positions that cannot overflow: positions come from the camera and
// the character, which nothing bounds, so they wrap instead.
#pragma once

#include <cstdint>

namespace qtree::floor {

inline std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline std::int64_t wrappingSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace qtree::floor
