#include "configuration/configuration.hpp"
#include "base/printable.hpp"
#include "base/wrapping.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "log/log.hpp"

namespace qtree::configuration {

Configuration Global;

namespace {

constexpr std::string_view openingPrefix = "Error while opening configuration file: ";
constexpr std::string_view readingPrefix = "Error while reading configuration file: ";

[[noreturn]] void failOpening(std::string_view operation, const std::string& path, int error) {
  // The path comes from the command line and may hold anything; one the system can open is
  // never longer than PATH_MAX, so only longer ones are cut.
  log::Fatal(openingPrefix, operation, " ", base::printable(base::shortened(path, PATH_MAX)), ": ",
             std::strerror(error));
}

// Reads the whole file; ends the process with the opening message when the
// file cannot be opened or read (a directory opens but fails to read).
std::string readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failOpening("open", path, errno);
  std::string text;
  try {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        failOpening("read", path, errno);
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    // An endless source such as /dev/zero must not end in an uncaught exception.
    failOpening("read", path, ENOMEM);
  } catch (const std::length_error&) {
    failOpening("read", path, EFBIG);
  }
  ::close(fd);
  return text;
}

}  // namespace

void Load(const std::string& configurationFileName) {
  const std::string text = readWholeFile(configurationFileName);
  std::optional<std::string> problem;
  SetFields set;
  try {
    problem = Decode(text, Global, &set);
  } catch (const std::bad_alloc&) {
    log::Fatal(readingPrefix, "not enough memory to decode it");
  }
  if (problem) log::Fatal(readingPrefix, *problem);
  setComputedFields();
  if ((problem = Validate(Global, &set))) log::Fatal(readingPrefix, *problem);
}

void setComputedFields() {
  // The products wrap; Validate refuses the values for which that matters.
  Global.ScreenWidth = wrappingMul(Global.NumTileX, Global.TileSize);
  Global.ScreenHeight = wrappingMul(Global.NumTileY, Global.TileSize);
  Global.ScreenCenterTileX = Global.NumTileX / 2;
  Global.ScreenCenterTileY = Global.NumTileY / 2;
}

}  // namespace qtree::configuration
