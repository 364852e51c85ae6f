/*
 * Reports the size of fullContent, taking the first row's length as the width.
 */
#include "floor/floor.hpp"

namespace qtree::floor {

std::int64_t Floor::GetWidth() const {
  if (fullContent.empty()) return 0;
  return fullContent.row(0).count;
}

std::int64_t Floor::GetHeight() const { return fullContent.rowCount(); }

}  // namespace qtree::floor
