#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {

std::array<bool, 4> Floor::Blocking(std::int64_t characterXPos, std::int64_t characterYPos,
                                    std::int64_t camXPos, std::int64_t camYPos) const {
  using configuration::Global;
  const std::int64_t relativeXPos =
      wrappingAdd(wrappingSub(characterXPos, camXPos), Global.ScreenCenterTileX);
  const std::int64_t relativeYPos =
      wrappingAdd(wrappingSub(characterYPos, camYPos), Global.ScreenCenterTileY);
  // A neighbour off the window blocks whatever the floor holds there. The
  // window's own size is checked too, so no cell outside it is ever read.
  auto blocked = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= Global.NumTileX || y >= Global.NumTileY) return true;
    const auto row = static_cast<std::size_t>(y);
    const auto cell = static_cast<std::size_t>(x);
    if (row >= content.size() || cell >= content[row].size()) return true;
    return content[row][cell] == -1;
  };
  auto step = [](std::int64_t v, std::int64_t d) { return wrappingAdd(v, d); };
  return {
      blocked(relativeXPos, step(relativeYPos, -1)),  // up
      blocked(step(relativeXPos, 1), relativeYPos),   // right
      blocked(relativeXPos, step(relativeYPos, 1)),   // down
      blocked(step(relativeXPos, -1), relativeYPos),  // left
  };
}

}  // namespace qtree::floor
