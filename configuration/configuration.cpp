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

}  // namespace

void Load(const std::string& configurationFileName) {
  const int fd = ::open(configurationFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failOpening("open", configurationFileName, errno);
  // Read as it is parsed, so that an endless or huge file (/dev/zero, a sparse file) ends at
  // its first problem; a directory opens but fails to read.
  const ReadSome read = [fd, &configurationFileName](char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = ::read(fd, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) failOpening("read", configurationFileName, errno);
    }
  };
  std::optional<std::string> problem;
  SetFields set;
  try {
    problem = Decode(read, Global, &set);
  } catch (const std::bad_alloc&) {
    log::Fatal(readingPrefix, "not enough memory to decode it");
  } catch (const std::length_error&) {
    log::Fatal(readingPrefix, "not enough memory to decode it");
  }
  ::close(fd);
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
