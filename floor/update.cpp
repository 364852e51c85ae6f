#include <algorithm>

#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;

struct Span {
  std::int64_t begin, end;
};

// The window indices i in [0, count) whose floor index first + i lies in
// [0, size), as one span (empty when none); computed without overflow for
// any first.
Span visible(std::int64_t first, std::int64_t size, std::int64_t count) {
  if (first >= size || first <= -count) return {0, 0};
  const std::int64_t begin = first >= 0 ? 0 : -first;
  const std::int64_t end = first <= size - count ? count : size - first;
  return {begin, end};
}

}  // namespace

void Floor::Update(std::int64_t camXPos, std::int64_t camYPos) {
  const std::int64_t topLeftX = wrappingSub(camXPos, Global.ScreenCenterTileX);
  const std::int64_t topLeftY = wrappingSub(camYPos, Global.ScreenCenterTileY);
  switch (Global.FloorKind) {
    case 0:
      updateGridFloor(topLeftX, topLeftY);
      break;
    case 1:
      updateFromFileFloor(topLeftX, topLeftY);
      break;
    case 2:
      updateQuadtreeFloor(topLeftX, topLeftY);
      break;
    default:
      break;  // no floor source: the window keeps what it holds
  }
}

void Floor::updateGridFloor(std::int64_t topLeftX, std::int64_t topLeftY) {
  // Only the parities matter; the unsigned magnitude exists for every value.
  const auto absXOdd = static_cast<std::int64_t>(static_cast<std::uint64_t>(topLeftX) & 1);
  const auto absYOdd = static_cast<std::int64_t>(static_cast<std::uint64_t>(topLeftY) & 1);
  for (std::size_t y = 0; y < content.size(); ++y) {
    const std::int64_t rowParity = absXOdd + static_cast<std::int64_t>(y) + absYOdd;
    auto& row = content[y];
    // Every other row is the same, so most rows are copies.
    if (y >= 2 && content[y - 2].size() == row.size()) {
      std::copy(content[y - 2].begin(), content[y - 2].end(), row.begin());
      continue;
    }
    for (std::size_t x = 0; x < row.size(); ++x) {
      row[x] = (static_cast<std::int64_t>(x) + rowParity) & 1;
    }
  }
}

void Floor::updateFromFileFloor(std::int64_t topLeftX, std::int64_t topLeftY) {
  const Span rows =
      visible(topLeftY, fullContent.rowCount(), static_cast<std::int64_t>(content.size()));
  for (std::size_t y = 0; y < content.size(); ++y) {
    auto& out = content[y];
    const auto vy = static_cast<std::int64_t>(y);
    if (vy < rows.begin || vy >= rows.end) {
      std::fill(out.begin(), out.end(), -1);
      continue;
    }
    const quadtree::ByteRows::Row in = fullContent.row(topLeftY + vy);
    const Span cells = visible(topLeftX, in.count, static_cast<std::int64_t>(out.size()));
    if (cells.begin == cells.end) {
      std::fill(out.begin(), out.end(), -1);
      continue;
    }
    std::fill(out.begin(), out.begin() + cells.begin, -1);
    std::copy(in.begin() + (topLeftX + cells.begin), in.begin() + (topLeftX + cells.end),
              out.begin() + cells.begin);
    std::fill(out.begin() + cells.end, out.end(), -1);
  }
}

void Floor::updateQuadtreeFloor(std::int64_t topLeftX, std::int64_t topLeftY) {
  quadtreeContent.GetContent(topLeftX, topLeftY, content);
}

}  // namespace qtree::floor
