#include <algorithm>
#include <limits>

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {
namespace {

// Sets `count` (>= 0) cells from `offset` on in each of `rowCount` rows from `first` on. The
// branches on the span's length are taken once per rectangle rather than once per row. Short
// spans, which most leaves give a window, are set with a few overlapping stores rather than a
// loop whose exit the processor cannot foresee. Longer ones go four stores per step: g++ 12 at
// -O2 (its very cheap vectoriser cost model) leaves a plain loop of 64-bit stores scalar, but
// turns four adjacent stores of one value into vector stores.
inline void fillRect(std::vector<std::int64_t>* first, std::int64_t rowCount, std::int64_t offset,
                     std::int64_t count, std::int64_t value) {
  std::vector<std::int64_t>* const end = first + rowCount;
  if (count <= 0) {
    return;
  }
  if (count < 4) {
    // Cells 0, count / 2 and count - 1 are all the cells of a span of one, two or three.
    const std::int64_t middle = count / 2;
    for (auto* row = first; row != end; ++row) {
      std::int64_t* out = row->data() + offset;
      out[0] = value;
      out[middle] = value;
      out[count - 1] = value;
    }
    return;
  }
  const auto four = [value](std::int64_t* at) {
    at[0] = value;
    at[1] = value;
    at[2] = value;
    at[3] = value;
  };
  for (auto* row = first; row != end; ++row) {
    std::int64_t* out = row->data() + offset;
    for (std::int64_t i = 0; i + 4 < count; i += 4) {
      four(out + i);
    }
    four(out + count - 4);
  }
}

}  // namespace

void Quadtree::GetContent(std::int64_t topLeftX, std::int64_t topLeftY, Rows& contentHolder) const {
  if (contentHolder.empty()) {
    return;
  }
  // The tree fills the rectangle every row has; the cells of longer rows beyond it, which only
  // a ragged holder has, are looked up one by one.
  std::size_t common = contentHolder.front().size();
  std::size_t longest = common;
  for (const auto& row : contentHolder) {
    common = std::min(common, row.size());
    longest = std::max(longest, row.size());
  }
  const auto windowWidth = static_cast<std::int64_t>(common);
  const auto windowHeight = static_cast<std::int64_t>(contentHolder.size());
  std::vector<std::int64_t>* const window = contentHolder.data();

  // Cells past the int64 range do not exist, so the window ends there at the latest.
  const detail::Range floorColumns =
      detail::intersect(topLeftX, std::numeric_limits<std::int64_t>::max(), topLeftX, windowWidth);
  const detail::Range floorRows =
      detail::intersect(topLeftY, std::numeric_limits<std::int64_t>::max(), topLeftY, windowHeight);
  const detail::Clip clip = windowWidth == 0
                                ? detail::Clip{0, 0, 0, 0}
                                : clipOf(topLeftX, topLeftY, floorColumns.last, floorRows.last);
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) {
    fillRect(window, windowHeight, 0, windowWidth, -1);
  } else {
    // The window cell of the clip's top-left corner: within the window, so small.
    const std::int64_t column = detail::minus(detail::plus(rootX, clip.x0), topLeftX);
    const std::int64_t row = detail::minus(detail::plus(rootY, clip.y0), topLeftY);
    const std::int64_t columnEnd = column + (clip.x1 - clip.x0);
    const std::int64_t rowEnd = row + (clip.y1 - clip.y0);
    // -1 around the part the root covers: the bands above and below it, then beside it.
    fillRect(window, row, 0, windowWidth, -1);
    fillRect(window + rowEnd, windowHeight - rowEnd, 0, windowWidth, -1);
    fillRect(window + row, rowEnd - row, 0, column, -1);
    fillRect(window + row, rowEnd - row, columnEnd, windowWidth - columnEnd, -1);
    // Window cell of root-relative cell (x, y): (x + shiftX, y + shiftY).
    const std::int64_t shiftX = column - clip.x0;
    const std::int64_t shiftY = row - clip.y0;
    const std::int64_t* const value = values.data();
    auto fill = [window, &clip, shiftX, shiftY, value](std::int64_t x, std::int64_t y,
                                                       std::int64_t w, std::int64_t h, Code code) {
      const std::int64_t x0 = std::max(x, clip.x0);
      const std::int64_t y0 = std::max(y, clip.y0);
      const std::int64_t x1 = std::min(x + w, clip.x1);
      const std::int64_t y1 = std::min(y + h, clip.y1);
      // An absent child, which only a tree built by hand has, leaves no cell stale.
      const std::int64_t cell = code == kAbsent ? -1 : value[code & 0xFF];
      fillRect(window + (y0 + shiftY), y1 - y0, x0 + shiftX, x1 - x0, cell);
    };
    walk(clip, fill);
  }
  if (longest == common) {
    return;
  }
  for (std::int64_t y = 0; y < windowHeight; ++y) {
    auto& row = contentHolder[static_cast<std::size_t>(y)];
    for (std::size_t x = common; x < row.size(); ++x) {
      std::int64_t fx = 0;
      std::int64_t fy = 0;
      const bool outOfRange = __builtin_add_overflow(topLeftX, static_cast<std::int64_t>(x), &fx) ||
                              __builtin_add_overflow(topLeftY, y, &fy);
      row[x] = outOfRange ? -1 : GetCell(fx, fy);
    }
  }
}

std::int64_t Quadtree::GetCell(std::int64_t x, std::int64_t y) const {
  // Unsigned differences: one comparison per side, and no overflow for far-out points.
  const std::uint64_t dx = static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(rootX);
  const std::uint64_t dy = static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(rootY);
  if (root == kAbsent || rootWidth <= 0 || rootHeight <= 0 ||
      dx >= static_cast<std::uint64_t>(rootWidth) || dy >= static_cast<std::uint64_t>(rootHeight)) {
    return -1;
  }
  auto rx = static_cast<std::int64_t>(dx);
  auto ry = static_cast<std::int64_t>(dy);
  std::int64_t w = rootWidth;
  std::int64_t h = rootHeight;
  Code code = root;
  while (IsInner(code)) {
    const std::int64_t leftWidth = w - w / 2;
    const std::int64_t topHeight = h - h / 2;
    const bool right = rx >= leftWidth;
    const bool bottom = ry >= topHeight;
    rx -= right ? leftWidth : 0;
    ry -= bottom ? topHeight : 0;
    w = right ? w / 2 : leftWidth;
    h = bottom ? h / 2 : topHeight;
    const std::size_t quarter =
        static_cast<std::size_t>(right) + 2 * static_cast<std::size_t>(bottom);
    code = IsGroup(code) ? groups[code].child[quarter]
                         : kLeaf | leafGroups[code - kLeafGroup].value[quarter];
  }
  return code == kAbsent ? -1 : values[code & 0xFF];
}

}  // namespace qtree::quadtree
