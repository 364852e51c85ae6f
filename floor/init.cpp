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
  // Read into fresh storage, taken only once the whole file is read: a floor that cannot be
  // read again stays as it was.
  LoadedFloor loaded;
  if (auto error = LoadFloorFile(path, Global.FloorKind, diagnostics, how, loaded)) return error;
  Take(std::move(loaded));
  return std::nullopt;
}

void Floor::Take(LoadedFloor&& loaded) {
  if (loaded.kind == 1) {
    fullContent = std::move(loaded.rows);
  } else if (loaded.kind == 2) {
    quadtreeContent = std::move(loaded.tree);
    rowLengths = std::move(loaded.rowLengths);
  } else {
    return;
  }
  fileStamp = loaded.stamp;
}

std::optional<std::string> LoadFloorFile(const std::string& path, std::int64_t kind,
                                         Diagnostics diagnostics, FloorRead how, LoadedFloor& into,
                                         const ReadControl* control) {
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
          into.tree = readFloorTree(source, path, into.rowLengths, diagnostics);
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
