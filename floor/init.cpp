#include <algorithm>
#include <new>
#include <string>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "floor/floor.hpp"
#include "log/log.hpp"

namespace qtree::floor {

using configuration::Global;

namespace {

constexpr std::string_view kBuildingPrefix = "Error while building the floor: ";

// Running out of memory here is no fault of the code but of the size of what the configuration
// and the floor file ask for: say which, rather than end in an uncaught exception.
[[noreturn]] void outOfMemory(std::string_view what) {
  log::Fatal(kBuildingPrefix, "not enough memory for ", what);
}

std::string floorFileName() {
  return "floor file " + base::printable(base::shortened(Global.FloorFile, 1024));
}

}  // namespace

void Floor::Init(Diagnostics diagnostics) {
  const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileY, 0));
  const auto cells = static_cast<std::size_t>(std::max<std::int64_t>(Global.NumTileX, 0));
  try {
    content.assign(rows, std::vector<std::int64_t>(cells, 0));
  } catch (const std::bad_alloc&) {
    content = {};
    outOfMemory("a view window of " + std::to_string(cells) + " x " + std::to_string(rows) +
                " cells");
  }
  switch (Global.FloorKind) {
    case 1:
      try {
        fullContent = readFloorFromFile(Global.FloorFile, diagnostics);
      } catch (const std::bad_alloc&) {
        outOfMemory("the rows of " + floorFileName());
      }
      break;
    case 2:
      try {
        quadtreeContent = readFloorTreeFromFile(Global.FloorFile, rowLengths, diagnostics);
      } catch (const TreeOutOfMemory&) {
        rowLengths = {};
        outOfMemory("the quadtree of " + floorFileName());
      } catch (const std::bad_alloc&) {
        rowLengths = {};
        outOfMemory("the rows of " + floorFileName());
      }
      break;
    default:
      return;
  }
  fileStamp = StampFile(Global.FloorFile);
}

}  // namespace qtree::floor
