// quadtree-dump: shows what the quadtree floor makes of a floor file.
//
//   quadtree-dump [--stats] [--verbose] <floor file>
//
// Reads the floor file with the game's own reader, builds the quadtree from
// its rows and prints the quadtree's text dump on standard output. --stats
// adds the node and leaf counts, the depth and the memory the tree takes
// beside the memory the rows take. The reader's line per character goes to
// standard error only with --verbose; its warning about a cut-short file and
// the fatal line for a file that cannot be opened always do.
//
// Exit status: 0 done, 1 the file cannot be opened or the output not
// written, 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "floor/floor.hpp"
#include "quadtree/quadtree.hpp"

namespace {

constexpr std::string_view kUsage = "usage: quadtree-dump [--stats] [--verbose] <floor file>\n";

int usageError(std::string_view message) {
  std::fprintf(stderr, "quadtree-dump: %.*s\n%.*s", static_cast<int>(message.size()),
               message.data(), static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

// Memory the rows hold: the outer list and every row's cells.
std::int64_t rowBytes(const qtree::quadtree::Rows& rows) {
  std::size_t bytes = sizeof(rows) + rows.capacity() * sizeof(rows[0]);
  for (const auto& row : rows) bytes += row.capacity() * sizeof(row[0]);
  return static_cast<std::int64_t>(bytes);
}

std::int64_t cellCount(const qtree::quadtree::Rows& rows) {
  std::size_t cells = 0;
  for (const auto& row : rows) cells += row.size();
  return static_cast<std::int64_t>(cells);
}

}  // namespace

int main(int argc, char** argv) {
  bool stats = false;
  bool verbose = false;
  const char* fileName = nullptr;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && (arg == "-h" || arg == "--help")) {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (!optionsDone && arg == "--stats") {
      stats = true;
    } else if (!optionsDone && arg == "--verbose") {
      verbose = true;
    } else if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + std::string(arg));
    } else if (fileName != nullptr) {
      return usageError("more than one floor file");
    } else {
      fileName = argv[i];
    }
  }
  if (fileName == nullptr) return usageError("no floor file");

  const qtree::quadtree::Rows rows = qtree::floor::readFloorFromFile(
      fileName, verbose ? qtree::floor::Diagnostics::Write : qtree::floor::Diagnostics::Skip);
  const qtree::quadtree::Quadtree tree = qtree::quadtree::MakeFromRows(rows);

  std::string out = tree.GetAsText(fileName);
  out += '\n';
  if (stats) {
    const qtree::quadtree::Stats s = tree.GetStats();
    out += "rows: " + std::to_string(rows.size()) + ", cells: " + std::to_string(cellCount(rows)) +
           "\n";
    out += "nodes: " + std::to_string(s.nodeCount) + ", leaves: " + std::to_string(s.leafCount) +
           ", depth: " + std::to_string(s.depth) + "\n";
    out += "tree bytes: " + std::to_string(s.treeBytes) +
           ", row bytes: " + std::to_string(rowBytes(rows)) + "\n";
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quadtree-dump: writing the dump: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
