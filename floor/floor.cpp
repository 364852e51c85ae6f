#include "floor/floor.hpp"

namespace qtree::floor {

std::int64_t Floor::GetWidth() const {
  if (fullContent.empty()) return 0;
  return static_cast<std::int64_t>(fullContent.front().size());
}

std::int64_t Floor::GetHeight() const { return static_cast<std::int64_t>(fullContent.size()); }

}  // namespace qtree::floor
