// Floor file bytes: the reader never crashes, gives the rows a plain reading of the format
// gives, and writes its diagnostics as whole lines. The first byte chooses how the bytes are
// handed to the reader (in pieces of 1 to 256 bytes), so lines are split across reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "floor/floor.hpp"
#include "log/log.hpp"

namespace {

// The rows of the format read the simplest way: split at line feeds, a carriage return before
// one (or at the very end) dropped, a final line feed adding no row, reading stopped at the
// first line longer than the limit; a digit is its value, any other byte 0.
qtree::quadtree::Rows expectedRows(std::string_view bytes) {
  qtree::quadtree::Rows rows;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // The reader's buffer holds a line with its line feed (or the end of the file after it).
    if (line.size() > static_cast<std::size_t>(qtree::floor::kMaxLineBytes)) break;
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto& row = rows.emplace_back(line.size(), 0);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] >= '0' && line[i] <= '9') row[i] = line[i] - '0';
    }
  }
  return rows;
}

std::string logged;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qtree;
  if (size == 0) return 0;
  static const bool sinkSet = [] {
    log::SetSinkForTesting([](std::string_view bytes) { logged.append(bytes); });
    return true;
  }();
  (void)sinkSet;
  logged.clear();
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  floor::BytesSource source(bytes, 1 + data[0]);
  const quadtree::ByteRows rows = floor::readFloor(source, "fuzz", floor::Diagnostics::Write);
  log::Flush();
  if (!(rows == expectedRows(bytes))) __builtin_trap();
  // Every diagnostic is one whole line with the date prefix.
  for (std::size_t start = 0; start < logged.size();) {
    const std::size_t end = logged.find('\n', start);
    if (end == std::string::npos || end - start < 21 || logged[start + 4] != '/') __builtin_trap();
    start = end + 1;
  }
  return 0;
}
