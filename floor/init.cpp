#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "base/growable_array.hpp"
#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "floor/floor.hpp"
#include "floor/level_picture.hpp"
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

// Gives the whole pages of an array's storage (a vector's, a GrowableArray's) back to the kernel,
// 4 MiB at a time, before the array frees it. Only pages wholly inside its elements are given
// back: the allocator's own words around them stay as they are.
template <class Storage>
void givePagesBack(const Storage& storage) {
  constexpr std::size_t kStep = std::size_t{4} << 20;
  auto* at = const_cast<char*>(reinterpret_cast<const char*>(storage.data()));
  std::size_t left = storage.capacity() * sizeof(*storage.data());
  while (left > 0) {
    const std::size_t step = std::min(kStep, left);
    base::reservation::Discard(at, step);
    at += step;
    left -= step;
  }
}

// The row lengths grow as rows come, doubling. Read again (a reload, a drop), the file is read
// on a thread beside the loop, and blocks under 32 MiB then come from that thread's own heap
// (glibc), which keeps them once freed: a reload of millions of rows would hold tens of
// megabytes of them beside the two floors. Room for up to 32 MiB reserved at once (a file holds
// at most a row a byte, plus one) comes from the kernel and goes back to it; the pages no row
// touches cost nothing. At start, on the main thread, the lengths grow as they always did.
void reserveRowLengths(std::int64_t fileBytes, std::vector<std::uint16_t>& rowLengths) {
  constexpr std::int64_t kMost = (std::int64_t{32} << 20) / sizeof(std::uint16_t);
  if (fileBytes < 0) return;
  try {
    rowLengths.reserve(static_cast<std::size_t>(std::min(fileBytes + 1, kMost)));
  } catch (const std::bad_alloc&) {
    // Then they grow as they come.
  }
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
  // Read into fresh storage, taken only once the whole file is read: a floor that cannot be
  // read again stays as it was.
  LoadedFloor loaded;
  // The quadtree floor comes with its colours, so that the first zoom out shows at once.
  const quadtree::Palette palette = FloorPalette();
  if (auto error = LoadFloorFile(path, Global.FloorKind, diagnostics, how, loaded, nullptr,
                                 Global.FloorKind == 2 ? &palette : nullptr)) {
    return error;
  }
  Take(std::move(loaded));
  return std::nullopt;
}

void Floor::Take(LoadedFloor&& loaded) {
  LoadedFloor taken = std::move(loaded);
  Swap(taken);
}

void Floor::Swap(LoadedFloor& loaded) {
  if (loaded.kind == 1) {
    std::swap(fullContent, loaded.rows);
  } else if (loaded.kind == 2) {
    std::swap(quadtreeContent, loaded.tree);
    std::swap(rowLengths, loaded.rowLengths);
  } else {
    return;
  }
  std::swap(fileStamp, loaded.stamp);
}

void FreeGradually(LoadedFloor&& spent) {
  LoadedFloor floor = std::move(spent);
  givePagesBack(floor.tree.groups);
  givePagesBack(floor.tree.leafGroups);
  givePagesBack(floor.tree.colours.ofGroup);
  givePagesBack(floor.rowLengths);
}

std::optional<std::string> LoadFloorFile(const std::string& path, std::int64_t kind,
                                         Diagnostics diagnostics, FloorRead how, LoadedFloor& into,
                                         const ReadControl* control,
                                         const quadtree::Palette* palette) {
  if (kind != 1 && kind != 2) return std::nullopt;
  RemoveAbandonedSaves(path);
  into.kind = kind;
  // The file's bytes, through the caller's control when given.
  class Controlled : public ByteSource {
   public:
    Controlled(ByteSource& file, const ReadControl& control) : file_(file), control_(control) {}
    std::int64_t SizeHint() const override { return file_.SizeHint(); }
    std::int64_t Read(char* buffer, std::int64_t size, std::string& error) override {
      // An end rather than a failure: the reader writes no line of its own for it.
      if (control_.stop != nullptr && control_.stop->load(std::memory_order_relaxed)) {
        stopped = true;
        return 0;
      }
      return control_.through ? control_.through(file_, buffer, size, error)
                              : file_.Read(buffer, size, error);
    }
    bool stopped = false;

   private:
    ByteSource& file_;
    const ReadControl& control_;
  };
  bool stopped = false;
  const auto through = [&](ByteSource& file, const std::function<void(ByteSource&)>& read) {
    if (control == nullptr) {
      read(file);
      return;
    }
    Controlled controlled(file, *control);
    read(controlled);
    stopped = controlled.stopped;
  };
  std::optional<std::string> error;
  if (kind == 1) {
    try {
      error = tryReadFloorFile(path, how, into.stamp, [&](ByteSource& file) {
        through(file,
                [&](ByteSource& source) { into.rows = readFloor(source, path, diagnostics); });
      });
    } catch (const std::bad_alloc&) {
      into.rows = {};
      return outOfMemoryFor("the rows of " + floorFileName(path));
    }
  } else {
    try {
      error = tryReadFloorFile(path, how, into.stamp, [&](ByteSource& file) {
        through(file, [&](ByteSource& source) {
          if (how == FloorRead::Again) reserveRowLengths(source.SizeHint(), into.rowLengths);
          into.tree = readFloorTree(source, path, into.rowLengths, diagnostics, BuildThreads::Auto,
                                    palette);
        });
      });
    } catch (const TreeOutOfMemory&) {
      into.tree = {};
      into.rowLengths = {};
      return outOfMemoryFor("the quadtree of " + floorFileName(path));
    } catch (const std::bad_alloc&) {
      into.tree = {};
      into.rowLengths = {};
      return outOfMemoryFor("the rows of " + floorFileName(path));
    }
  }
  if (!error && stopped)
    error = "read " + base::printable(base::shortened(path, 1024)) + ": stopped";
  return error;
}

}  // namespace qtree::floor
