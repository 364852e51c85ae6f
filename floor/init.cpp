#include <algorithm>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {

using configuration::Global;

void Floor::Init() {
  const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileY, 0));
  const auto cells = static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileX, 0));
  content.assign(rows, std::vector<std::int64_t>(cells, 0));
  switch (Global.FloorKind) {
    case 1:
      fullContent = readFloorFromFile(Global.FloorFile);
      break;
    case 2:
      quadtreeContent = quadtree::MakeFromRows(readFloorFromFile(Global.FloorFile));
      break;
    default:
      break;
  }
}

}  // namespace qtree::floor
