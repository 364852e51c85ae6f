// quadtree-dump: shows what the quadtree floor makes of a floor file.
//
//   quadtree-dump [--stats] [-v|--verbose] <floor file>
//   quadtree-dump --png out.png [--scale N] <floor file>
//   quadtree-dump --png out.png --level K | --side N <floor file>
//
// Reads the floor file with the game's own reader, builds the quadtree from
// its rows and prints the quadtree's text dump on standard output. --png
// writes a picture instead: the floor drawn from the floor sheet with every
// leaf's outline over it, each cell N pixels square: by default 16, the tiles
// at 1:1, or fewer on a floor over 512 cells wide or high (said on standard
// error) so that the picture stays within 8192 pixels a side. With --level K
// the picture is instead the floor as the game draws it zoomed out to level K,
// without outlines: a cell 16 / 2^K pixels while that is at least one, each
// its tile halved K times; deeper, a pixel the colour of the aligned block of
// 2^(K - 4) cells a side it covers. --side N takes the smallest level whose
// picture is at most N pixels on its larger side, so that a 65536 x 65536
// floor fits a screen; the tree is then built while the file is read, and
// memory follows the tree, not the floor. --stats
// prints, instead of the dump, only the row and cell counts, the node and leaf
// counts, the depth, and the memory the tree uses (in all and a leaf; what its
// storage holds besides for growth apart, as reserved) beside the memory the
// rows take: it works on floors whose dump would be gigabytes. The reader's line per
// character goes to standard error only with -v (--verbose); its warning about a cut-short file and
// the fatal line for a file that cannot be opened always do. -help (-h, --help)
// prints the usage on standard output, --version (-version) the version.
//
// Exit status: 0 done, 1 the file cannot be opened or the output not
// written (a partly written picture is removed), 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/assets.hpp"
#include "engine/image.hpp"
#include "floor/floor.hpp"
#include "floor/level_picture.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"
#include "tools/floor_picture.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: quadtree-dump [--stats] [-v|--verbose] [--png out.png [--scale N]] <floor file>\n"
    "       quadtree-dump [--stats] [-v|--verbose] --png out.png --level K|--side N <floor file>\n"
    "       quadtree-dump --help | --version\n";
constexpr std::int64_t kMaxScale = 64;

// A whole number from 0 to `most`, or -1.
std::int64_t wholeNumber(std::string_view text, std::int64_t most) {
  std::int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || n > most) return -1;
    n = n * 10 + (c - '0');
  }
  return text.empty() || n > most ? -1 : n;
}

int usageError(std::string_view message) {
  std::fprintf(stderr, "quadtree-dump: %.*s\n%.*s", static_cast<int>(message.size()),
               message.data(), static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

std::string statsText(const qtree::quadtree::ByteRows& rows,
                      const qtree::quadtree::Quadtree& tree) {
  const qtree::quadtree::Stats s = tree.GetStats();
  char perLeaf[32];
  std::snprintf(
      perLeaf, sizeof perLeaf, "%.2f",
      s.leafCount == 0 ? 0.0 : static_cast<double>(s.treeBytes) / static_cast<double>(s.leafCount));
  return "rows: " + std::to_string(rows.rowCount()) +
         ", cells: " + std::to_string(rows.cellCount()) +
         "\nnodes: " + std::to_string(s.nodeCount) + ", leaves: " + std::to_string(s.leafCount) +
         ", depth: " + std::to_string(s.depth) + "\ntree bytes: " + std::to_string(s.treeBytes) +
         ", bytes a leaf: " + perLeaf + ", row bytes: " + std::to_string(rows.Bytes()) +
         "\nreserved bytes: " + std::to_string(s.reservedBytes) + "\n";
}

// The floor sheet's tiles halved level by level, as the game makes them; false (said on standard
// error) when the sheet cannot be read.
bool levelPictures(qtree::floor::LevelPictures& pictures) {
  qtree::assets::DecodedImage sheet;
  if (auto err = qtree::assets::DecodePng(qtree::assets::floorBytes, sheet)) {
    std::fprintf(stderr, "quadtree-dump: the floor sheet: %s\n", err->c_str());
    return false;
  }
  pictures.Init(qtree::engine::Image::FromRGBA(sheet.width, sheet.height, std::move(sheet.rgba)),
                qtree::tools::kTileScale);
  return true;
}

// Writes the picture of `tree` at `level`, or at the level that fits `side` (level -1); gives the
// exit status.
int levelPicture(qtree::quadtree::Quadtree& tree, const qtree::floor::LevelPictures& pictures,
                 std::int64_t level, std::int64_t side, const char* pngPath) {
  if (level < 0) level = qtree::tools::LevelForSide(tree, side);
  const std::string error = qtree::tools::WriteLevelPicture(tree, pictures, level, pngPath);
  if (!error.empty()) {
    std::fprintf(stderr, "quadtree-dump: cannot write the picture %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool stats = false;
  bool verbose = false;
  const char* fileName = nullptr;
  const char* pngPath = nullptr;
  std::int64_t scale = 0;
  std::int64_t level = -1;
  std::int64_t side = -1;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && (arg == "-h" || arg == "-help" || arg == "--help")) {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (!optionsDone && (arg == "-version" || arg == "--version")) {
      std::puts("quadtree-dump " QTREE_VERSION);
      return 0;
    }
    if (!optionsDone && arg == "--stats") {
      stats = true;
    } else if (!optionsDone && (arg == "-v" || arg == "--verbose")) {
      verbose = true;
    } else if (!optionsDone && arg == "--png") {
      if (++i == argc || argv[i][0] == '\0') return usageError("--png needs an output path");
      pngPath = argv[i];
    } else if (!optionsDone && arg == "--scale") {
      const std::string_view value = i + 1 < argc ? argv[++i] : "";
      scale = 0;
      for (const char c : value) {
        if (c < '0' || c > '9' || scale > kMaxScale) {
          scale = 0;
          break;
        }
        scale = scale * 10 + (c - '0');
      }
      if (scale < 1 || scale > kMaxScale) {
        return usageError("--scale takes a whole number of pixels per cell, 1 to " +
                          std::to_string(kMaxScale));
      }
    } else if (!optionsDone && arg == "--level") {
      level = wholeNumber(i + 1 < argc ? argv[++i] : "", 66);
      if (level < 0) return usageError("--level takes a level, 0 to 66");
    } else if (!optionsDone && arg == "--side") {
      side = wholeNumber(i + 1 < argc ? argv[++i] : "", qtree::tools::kMaxPictureSide);
      if (side < 1) {
        return usageError("--side takes the picture's largest side in pixels, 1 to " +
                          std::to_string(qtree::tools::kMaxPictureSide));
      }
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
  if (scale != 0 && pngPath == nullptr) return usageError("--scale goes with --png");
  const bool leveled = level >= 0 || side >= 0;
  if (leveled && pngPath == nullptr) return usageError("--level and --side go with --png");
  if ((level >= 0) + (side >= 0) + (scale != 0) > 1) {
    return usageError("--scale, --level and --side choose the picture's size: one of them");
  }
  const auto diagnostics =
      verbose ? qtree::floor::Diagnostics::Write : qtree::floor::Diagnostics::Skip;

  if (leveled && !stats) {
    // Only the tree is needed: built while reading, as the game builds its quadtree floor, and
    // its colours with it.
    qtree::floor::LevelPictures pictures;
    if (!levelPictures(pictures)) return 1;
    std::vector<std::uint16_t> lengths;
    qtree::quadtree::Quadtree tree = qtree::floor::readFloorTreeFromFile(
        fileName, lengths, diagnostics, qtree::floor::BuildThreads::Auto, &pictures.Palette());
    return levelPicture(tree, pictures, level, side, pngPath);
  }

  const qtree::quadtree::ByteRows rows = qtree::floor::readFloorFromFile(fileName, diagnostics);
  qtree::quadtree::Quadtree tree = qtree::quadtree::MakeFromRows(rows);

  std::string out;
  if (pngPath != nullptr && leveled) {
    qtree::floor::LevelPictures pictures;
    if (!levelPictures(pictures)) return 1;
    const int status = levelPicture(tree, pictures, level, side, pngPath);
    if (status != 0) return status;
  } else if (pngPath != nullptr) {
    qtree::assets::DecodedImage sheet;
    if (auto err = qtree::assets::DecodePng(qtree::assets::floorBytes, sheet)) {
      std::fprintf(stderr, "quadtree-dump: the floor sheet: %s\n", err->c_str());
      return 1;
    }
    if (scale == 0) {
      scale = qtree::tools::DefaultScale(tree);
      if (scale != qtree::tools::kTileScale) {
        std::fprintf(stderr,
                     "quadtree-dump: %lld x %lld cells, drawn %lld pixels a cell (--scale N "
                     "chooses)\n",
                     static_cast<long long>(tree.width), static_cast<long long>(tree.height),
                     static_cast<long long>(scale));
      }
    }
    const std::string error = qtree::tools::WriteFloorPicture(tree, sheet, scale, pngPath);
    if (!error.empty()) {
      std::fprintf(stderr, "quadtree-dump: cannot write the picture %s\n", error.c_str());
      return 1;
    }
  } else if (!stats) {
    out = tree.GetAsText(fileName);
    out += '\n';
  }
  if (stats) out += statsText(rows, tree);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quadtree-dump: writing the dump: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
