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

std::string outOfMemoryFor(std::string_view what) {
  return std::string(kBuildingPrefix) + "not enough memory for " + std::string(what);
}

std::string floorFileName(const std::string& path) {
  return "floor file " + base::printable(base::shortened(path, 1024));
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
  if (auto error = Load(Global.FloorFile, diagnostics, FloorRead::AtStart)) log::Fatal(*error);
}

std::optional<std::string> Floor::Load(const std::string& path, Diagnostics diagnostics,
                                       FloorRead how) {
  if (Global.FloorKind != 1 && Global.FloorKind != 2) return std::nullopt;
  RemoveAbandonedSaves(path);
  // Read into fresh storage, taken only once the whole file is read: a floor that cannot be
  // read again stays as it was.
  FileStamp stamp;
  std::optional<std::string> error;
  if (Global.FloorKind == 1) {
    quadtree::ByteRows floorRows;
    try {
      error = tryReadFloorFile(path, how, stamp, [&](ByteSource& file) {
        floorRows = readFloor(file, path, diagnostics);
      });
    } catch (const std::bad_alloc&) {
      return outOfMemoryFor("the rows of " + floorFileName(path));
    }
    if (error) return error;
    fullContent = std::move(floorRows);
  } else {
    quadtree::Quadtree tree;
    std::vector<std::uint16_t> lengths;
    try {
      error = tryReadFloorFile(path, how, stamp, [&](ByteSource& file) {
        tree = readFloorTree(file, path, lengths, diagnostics);
      });
    } catch (const TreeOutOfMemory&) {
      return outOfMemoryFor("the quadtree of " + floorFileName(path));
    } catch (const std::bad_alloc&) {
      return outOfMemoryFor("the rows of " + floorFileName(path));
    }
    if (error) return error;
    quadtreeContent = std::move(tree);
    rowLengths = std::move(lengths);
  }
  fileStamp = stamp;
  return std::nullopt;
}

}  // namespace qtree::floor
