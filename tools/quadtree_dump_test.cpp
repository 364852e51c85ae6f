// quadtree-dump run as a user would: its output, its messages and its exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "tests/e2e/process.hpp"
#include "tools/floor_picture.hpp"

namespace {

// Runs the built tool as a child process on small floor files and checks its exit status, standard
// output and standard error. Each test gets a scratch directory named after the process id, which
// `SetUp` makes and `TearDown` removes with all it holds, also after a failed assertion. The
// derived fixtures add picture decoding, then a slow model of the zoom rule that the tool's pixels
// are compared with. Floor files go through `Write` first, since `Dump` hands the tool just paths
// and options.
class QuadtreeDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quadtree_dump_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Gives back the full path, ready to pass to `Dump`. The stream is a temporary that closes at
  // the end of its statement, so the bytes are on file before the child process opens it. A second
  // call with the same name in one test replaces the content.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

// `args` holds what follows the program name. The build has to define `QUADTREE_DUMP_EXE` as the
// path of the tool.
qtree::e2e::Result Dump(std::vector<std::string> args) {
  qtree::e2e::ProcessOptions options;
  options.args = std::move(args);
  return qtree::e2e::Run(QUADTREE_DUMP_EXE, options);
}

TEST_F(QuadtreeDumpTest, PrintsTheDumpAndNothingElse) {
  // The four cells are not all equal, so the root has to split into four one-cell leaves. The
  // letter `a` is expected to come out as content 0, like the cell at the top left.
  const std::string path = Write("f.txt", "01\n4a\n");
  const auto result = Dump({path});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Quadtree " + path +
                "\n"
                "width: 2, height: 2\n"
                "[node, top: (0, 0), width: 2, height: 2,\n"
                "       topLeft:     [node, top: (0, 0), width: 1, height: 1, leaf with "
                "content 0]\n"
                "       topRight:    [node, top: (1, 0), width: 1, height: 1, leaf with "
                "content 1]\n"
                "       bottomLeft:  [node, top: (0, 1), width: 1, height: 1, leaf with "
                "content 4]\n"
                "       bottomRight: [node, top: (1, 1), width: 1, height: 1, leaf with "
                "content 0]\n"
                "]\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(QuadtreeDumpTest, StatsAndVerboseDiagnostics) {
  // Four equal cells merge into a single leaf that is also the root, hence one node, one leaf and
  // depth 1.
  const std::string path = Write("f.txt", "11\n11\n");
  for (const char* verbose : {"-v", "--verbose"}) {
    const auto result = Dump({"--stats", verbose, path});
    EXPECT_EQ(result.status, 0) << result.err;
    // Only the statistics: no dump.
    EXPECT_TRUE(
        result.out.starts_with("rows: 2, cells: 4\nnodes: 1, leaves: 1, depth: 1\n"
                               "tree bytes: "))
        << result.out;
    // The byte counts depend on how the tree and the rows are stored, so only their labels are
    // looked for.
    EXPECT_NE(result.out.find(", bytes a leaf: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(", row bytes: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nreserved bytes: "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Quadtree "), std::string::npos) << result.out;
    // One line per character read, each ending "1 ok".
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = result.err.find(" 1 ok\n", at)) != std::string::npos; ++at) {
      ++lines;
    }
    // The file has six characters, but the two newlines add no matching line: only the four cells
    // count.
    EXPECT_EQ(lines, 4u) << verbose << ": " << result.err;
  }
}

TEST_F(QuadtreeDumpTest, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* help : {"-h", "-help", "--help"}) {
    // The named file does not exist and need not: the option is answered while the arguments are
    // still being parsed, before any file is opened.
    const auto result = Dump({help, "ignored.txt"});
    EXPECT_EQ(result.status, 0) << help;
    EXPECT_TRUE(result.out.starts_with("usage: quadtree-dump ")) << help << ": " << result.out;
    EXPECT_EQ(result.err, "") << help;
  }
}

TEST_F(QuadtreeDumpTest, VersionGoesToStandardOutputWithStatusZero) {
  for (const char* version : {"-version", "--version"}) {
    const auto result = Dump({version, "ignored.txt"});
    EXPECT_EQ(result.status, 0) << version;
    // `QTREE_VERSION` is compiled into the test as well as the tool, so both targets must be built
    // with the same definition.
    EXPECT_EQ(result.out, "quadtree-dump " QTREE_VERSION "\n") << version;
    EXPECT_EQ(result.err, "") << version;
  }
  // After "--" it is a file name like any other.
  EXPECT_EQ(Dump({"--", "--version"}).status, 1);
}

TEST_F(QuadtreeDumpTest, EmptyFileGivesTheEmptyTree) {
  const std::string path = Write("empty.txt", "");
  const auto result = Dump({"--", path});
  // A floor without cells is a valid result, not a failure: the line about the absent root is part
  // of the dump on standard output, and the status stays 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Quadtree " + path + "\nwidth: 0, height: 0\nERROR: quadtree has no root node\n");
}

TEST_F(QuadtreeDumpTest, UnopenableFileIsFatal) {
  const std::string path = (dir_ / "missing.txt").string();
  const auto result = Dump({path});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(" open " + path + ": No such file or directory\n"), std::string::npos)
      << result.err;
}

TEST_F(QuadtreeDumpTest, DirectoryIsReportedAndDumpsNoRows) {
  // On Linux a directory can be opened for reading, and only the read itself fails. The run
  // therefore takes the path of a cut-short file (a warning, then an empty tree and status 0) and
  // not the fatal one of a file that cannot be opened.
  const auto result = Dump({dir_.string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("ERROR: quadtree has no root node"), std::string::npos);
  EXPECT_NE(result.err.find("stopped at line 1: Is a directory"), std::string::npos) << result.err;
}

TEST_F(QuadtreeDumpTest, UsageErrors) {
  // In order: no argument at all, an unknown option, two floor files, and an option without a
  // floor file. All four are rejected before anything is read, so the named files need not exist.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus", "f.txt"}, {"a.txt", "b.txt"}, {"--stats"}}) {
    const auto result = Dump(args);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: quadtree-dump [--stats] [-v|--verbose] [--png out.png "
                              "[--scale N]] <floor file>\n"),
              std::string::npos)
        << result.err;
  }
}

// The picture: tiles from the floor sheet, outlines darkening the top row and
// left column of every leaf and the floor's far edges, grey where no tile is.
class QuadtreeDumpPngTest : public QuadtreeDumpTest {
 protected:
  using Rgb = std::array<int, 3>;
  // The decoded image is row after row with four bytes a pixel, and alpha is left out. In an image
  // 64 wide, pixel (5, 21) starts at byte (21 * 64 + 5) * 4 = 5396. There is no bounds check, so
  // tests assert the image's size before they probe it.
  static Rgb Pixel(const qtree::assets::DecodedImage& image, std::int64_t x, std::int64_t y) {
    const auto* p = &image.rgba[static_cast<std::size_t>((y * image.width + x) * 4)];
    return {p[0], p[1], p[2]};
  }
  // Pixel (x, y) of tile `tile` in the floor sheet, darkened when `line`.
  static Rgb Tile(int tile, std::int64_t x, std::int64_t y, bool line = false) {
    // Decoded once, on the first call, and kept for the later ones.
    static const qtree::assets::DecodedImage sheet = [] {
      qtree::assets::DecodedImage s;
      EXPECT_FALSE(qtree::assets::DecodePng(qtree::assets::floorBytes, s).has_value());
      return s;
    }();
    // Tiles lie side by side in the sheet, 16 pixels apart: column 5 of tile 4 is sheet column 69.
    Rgb c = Pixel(sheet, tile * 16 + x, y);
    if (line) {
      // Integer division rounds down, so a channel of 200 becomes 200 * 96 / 256 = 75. The
      // comparison is exact, so the picture writer has to round the same way.
      for (int& v : c) v = v * qtree::tools::kOutlineKeep / 256;
    }
    return c;
  }
  qtree::assets::DecodedImage Decode(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    qtree::assets::DecodedImage image;
    const auto err = qtree::assets::DecodePng(bytes, image);
    // The message is evaluated only when the check fails, which is just when `err` holds a text to
    // dereference.
    EXPECT_FALSE(err.has_value()) << *err;
    return image;
  }
  // Three 2 x 2 leaves of grass and, bottom right, four one-cell leaves:
  // sand, water and two cells past the end of the short last row.
  std::string Floor() { return Write("f.txt", "0000\n0000\n0014\n00\n"); }
};

TEST_F(QuadtreeDumpPngTest, TilesAtOneToOneWithLeafOutlines) {
  const std::string out = (dir_ / "tree.png").string();
  const auto result = Dump({"--png", out, Floor()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // Four cells a side stay at the default 16 pixels each, so the notice about a reduced scale must
  // not appear.
  EXPECT_EQ(result.err, "");
  const auto image = Decode(out);
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 64);
  const Rgb none{qtree::tools::kNoTileRgb[0], qtree::tools::kNoTileRgb[1],
                 qtree::tools::kNoTileRgb[2]};
  struct Probe {
    std::int64_t x, y;
    Rgb want;
  };
  // A probe at (53, 37) falls in cell (3, 2), as 53 = 3 * 16 + 5 and 37 = 2 * 16 + 5, so it
  // expects pixel (5, 5) of tile 4. The one at (37, 53) falls in cell (2, 3), beyond the two cells
  // of the last row.
  for (const Probe& p : std::vector<Probe>{
           {5, 5, Tile(0, 5, 5)},
           {21, 5, Tile(0, 5, 5)},        // the next cell, inside the same 2 x 2 leaf
           {5, 21, Tile(0, 5, 5)},        // no line between the leaf's rows either
           {0, 7, Tile(0, 0, 7, true)},   // the leaf's left column
           {9, 0, Tile(0, 9, 0, true)},   // and top row
           {32, 7, Tile(0, 0, 7, true)},  // where the top two leaves meet
           {9, 32, Tile(0, 9, 0, true)},  // where the left two leaves meet
           {37, 37, Tile(1, 5, 5)},
           {53, 37, Tile(4, 5, 5)},
           {48, 37, Tile(4, 0, 5, true)},  // between the one-cell leaves
           {40, 32, Tile(1, 8, 0, true)},
           {37, 53, none},
           {63, 5, Tile(0, 15, 5, true)},  // the floor's right edge
           {5, 63, Tile(0, 5, 15, true)},  // and bottom edge
       }) {
    EXPECT_EQ(Pixel(image, p.x, p.y), p.want) << "at " << p.x << ", " << p.y;
  }
}

TEST_F(QuadtreeDumpPngTest, OnePixelACellKeepsOneCellLeavesInTheirColours) {
  const std::string out = (dir_ / "small.png").string();
  const auto result = Dump({"--png", out, "--scale", "1", Floor()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto image = Decode(out);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 4);
  EXPECT_EQ(Pixel(image, 0, 0), Tile(0, 0, 0, true));
  // Cell (1, 1) is the bottom right of its 2 x 2 leaf and not on the floor's last row or column,
  // so it keeps its full colour. The other three pixels each start a leaf and are darkened.
  EXPECT_EQ(Pixel(image, 1, 1), Tile(0, 0, 0));
  EXPECT_EQ(Pixel(image, 2, 2), Tile(1, 0, 0, true));
  EXPECT_EQ(Pixel(image, 3, 2), Tile(4, 0, 0, true));
}

TEST_F(QuadtreeDumpPngTest, FailuresAreReportedWithStatusOne) {
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string nowhere = (dir_ / "no" / "such" / "tree.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"--png", (dir_ / "a.png").string(), missing},
            " open " + missing + ": No such file or directory\n"},
           {{"--png", nowhere, Floor()},
            "quadtree-dump: cannot write the picture " + nowhere + ": No such file or directory\n"},
           {{"--png", dir_.string(), Floor()},
            "quadtree-dump: cannot write the picture " + dir_.string() + ": Is a directory\n"},
       }) {
    const auto result = Dump(c.args);
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
  // The floor is read before the picture is opened, so a missing floor file leaves no output
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.png"));
  // The scales are one below the range, one with a trailing letter and one above the maximum of
  // 64. The last two cases are a scale without a picture and `--png` without a path after it.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--png", "x.png", "--scale", "0", "f.txt"},
                                             {"--png", "x.png", "--scale", "2x", "f.txt"},
                                             {"--png", "x.png", "--scale", "65", "f.txt"},
                                             {"--scale", "2", "f.txt"},
                                             {"f.txt", "--png"}}) {
    EXPECT_EQ(Dump(args).status, 2) << ::testing::PrintToString(args);
  }
}

// Pictures at a level, held to a plain model of the rule computed from the rows and the floor
// sheet alone: a cell's tile halved level by level over black, and deeper the rounded mean of a
// block's quarters down to its cells' one-pixel colours.
class QuadtreeDumpLevelTest : public QuadtreeDumpPngTest {
 protected:
  using Rows = std::vector<std::string>;
  static constexpr std::int64_t kTile = 16;

  // Adding 2 before dividing by 4 rounds to the nearest whole number, halves upwards: 1, 2, 2, 1
  // sum to 6 and give 2.
  static Rgb mean(const Rgb& a, const Rgb& b, const Rgb& c, const Rgb& d) {
    Rgb out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = (a[i] + b[i] + c[i] + d[i] + 2) / 4;
    return out;
  }
  // The tile of `value` halved `level` times (level <= 4), as level 0 shows it over black.
  static std::vector<Rgb> tileAt(std::int64_t value, std::int64_t level) {
    static const qtree::assets::DecodedImage sheet = [] {
      qtree::assets::DecodedImage s;
      EXPECT_FALSE(qtree::assets::DecodePng(qtree::assets::floorBytes, s).has_value());
      return s;
    }();
    std::int64_t side = kTile;
    // Pixels start black and stay so where there is no tile, which is how a value of -1 from
    // `cellOf` is drawn.
    std::vector<Rgb> pixels(kTile * kTile, Rgb{0, 0, 0});
    for (std::int64_t y = 0; y < kTile; ++y) {
      for (std::int64_t x = 0; x < kTile; ++x) {
        const std::int64_t sx = value * kTile + x;
        // This test must come before the pointer is formed, as it keeps the index inside the
        // sheet.
        if (value < 0 || value > 9 || sx >= sheet.width || y >= sheet.height) continue;
        const auto* p = &sheet.rgba[static_cast<std::size_t>((y * sheet.width + sx) * 4)];
        // Blends over black with rounding: a channel of 200 at alpha 128 gives (25600 + 127) / 255
        // = 100, and at alpha 255 it stays 200.
        for (std::size_t i = 0; i < 3; ++i) pixels[y * kTile + x][i] = (p[i] * p[3] + 127) / 255;
      }
    }
    for (std::int64_t k = 0; k < level; ++k) {
      const std::int64_t half = side / 2;
      std::vector<Rgb> next(static_cast<std::size_t>(half * half));
      for (std::int64_t y = 0; y < half; ++y) {
        for (std::int64_t x = 0; x < half; ++x) {
          const auto at = [&](std::int64_t dx, std::int64_t dy) {
            return pixels[static_cast<std::size_t>((2 * y + dy) * side + 2 * x + dx)];
          };
          next[static_cast<std::size_t>(y * half + x)] =
              mean(at(0, 0), at(1, 0), at(0, 1), at(1, 1));
        }
      }
      // `side` is the row stride that `at` uses, so it has to change together with `pixels`. Four
      // passes take 16 to 8, 4, 2 and 1.
      pixels = std::move(next);
      side = half;
    }
    return pixels;
  }
  // Gives -1 for a place below the last row or past the end of a shorter one; `x` and `y` must not
  // be negative.
  static std::int64_t cellOf(const Rows& rows, std::int64_t x, std::int64_t y) {
    if (y >= static_cast<std::int64_t>(rows.size())) return -1;
    const std::string& row = rows[static_cast<std::size_t>(y)];
    return x < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(x)] - '0' : -1;
  }
  // The colour of the block of 2^shift cells a side whose top left cell is (x, y). Rounding
  // happens at every step, so the result can differ from one mean over all cells: two quarters of
  // 1, 1, 0, 0 and two black ones give 1, though the plain mean is 0.25. Places outside the floor
  // count as black.
  static Rgb block(const Rows& rows, std::int64_t x, std::int64_t y, int shift) {
    if (shift == 0) return tileAt(cellOf(rows, x, y), 4)[0];
    const std::int64_t half = std::int64_t{1} << (shift - 1);
    return mean(block(rows, x, y, shift - 1), block(rows, x + half, y, shift - 1),
                block(rows, x, y + half, shift - 1), block(rows, x + half, y + half, shift - 1));
  }
  static Rgb model(const Rows& rows, std::int64_t level, std::int64_t px, std::int64_t py) {
    if (level <= 4) {
      // At level 2 a cell is 4 pixels, so picture column 9 is column 1 of cell 2.
      const std::int64_t c = kTile >> level;
      return tileAt(cellOf(rows, px / c, py / c),
                    level)[static_cast<std::size_t>((py % c) * c + px % c)];
    }
    // At level 6 the shift is 2, so picture column 1 covers the cells from column 4 to 7.
    const int shift = static_cast<int>(level - 4);
    return block(rows, px << shift, py << shift, shift);
  }
};

TEST_F(QuadtreeDumpLevelTest, EveryLevelIsThePlainRuleOfTheRowsAndTheSheet) {
  const struct {
    const char* name;
    Rows rows;
  } floors[] = {
      {"ragged rows", {"0000", "0000", "0014", "00", "", "3"}},
      {"values 5 to 9", {"0123456789", "9876543210", "55667788", "4"}},
      {"one cell", {"2"}},
      {"a square far larger than its rows", {"0101010101010101010101010101010101013"}},
      {"mixed blocks",
       {"01230123", "12301230", "23012301", "30123012", "00001111", "0000111", "22223333",
        "2222333"}},
  };
  for (const auto& f : floors) {
    std::string text;
    for (const auto& row : f.rows) text += row + "\n";
    const std::string path = Write("level.txt", text);
    std::int64_t width = 0;
    for (const auto& row : f.rows) width = std::max<std::int64_t>(width, row.size());
    // Empty rows count too: the ragged floor is 6 high although its fifth row has no cells.
    const auto height = static_cast<std::int64_t>(f.rows.size());
    for (std::int64_t level = 0; level <= 10; ++level) {
      SCOPED_TRACE(std::string(f.name) + " at level " + std::to_string(level));
      const std::string out = (dir_ / "level.png").string();
      const auto result = Dump({"--png", out, "--level", std::to_string(level), path});
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
      const auto image = Decode(out);
      const std::int64_t block = level <= 4 ? 1 : std::int64_t{1} << (level - 4);
      const std::int64_t c = level <= 4 ? kTile >> level : 1;
      // The block count is rounded up, so a block cut by the edge still gets its pixel: 37 cells
      // at level 6, in blocks of 4, make 10 pixels. By level 10 a block is 64 cells and each of
      // these floors is a single pixel.
      ASSERT_EQ(image.width, (width + block - 1) / block * c);
      ASSERT_EQ(image.height, (height + block - 1) / block * c);
      for (std::int64_t y = 0; y < image.height; ++y) {
        for (std::int64_t x = 0; x < image.width; ++x) {
          ASSERT_EQ(Pixel(image, x, y), model(f.rows, level, x, y)) << "at " << x << ", " << y;
        }
      }
    }
  }
}

TEST_F(QuadtreeDumpLevelTest, SideChoosesTheSmallestLevelThatFits) {
  // 37 cells wide, 6 high: 592 pixels at level 0, halved each level, then 37 / 2^k rounded up.
  const std::string path =
      Write("wide.txt", "0101010101010101010101010101010101013\n0\n0\n0\n0\n0\n");
  // Side 36 just misses the 37 pixels of level 4 and gets level 5, with 19. Side 3 passes over
  // level 7, which still has 5, for level 8. Side 1 needs level 10, as level 9 has 2.
  const struct {
    std::int64_t side, width, height;
  } cases[] = {{592, 592, 96}, {591, 296, 48}, {40, 37, 6}, {36, 19, 3},
               {10, 10, 2},    {3, 3, 1},      {1, 1, 1}};
  for (const auto& c : cases) {
    const std::string out = (dir_ / "side.png").string();
    const auto result = Dump({"--png", out, "--side", std::to_string(c.side), path});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto image = Decode(out);
    EXPECT_EQ(image.width, c.width) << "side " << c.side;
    EXPECT_EQ(image.height, c.height) << "side " << c.side;
  }
  // Values just outside each range, then two size options at once, then a level without `--png`.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--png", "x.png", "--level", "67", path},
           {"--png", "x.png", "--level", "-1", path},
           {"--png", "x.png", "--side", "0", path},
           {"--png", "x.png", "--side", "1000001", path},
           {"--png", "x.png", "--side", "9", "--level", "2", path},
           {"--png", "x.png", "--scale", "2", "--side", "9", path},
           {"--level", "2", path}}) {
    const auto result = Dump(args);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
    // The path is relative, so it is looked for in the test's working directory and not in `dir_`.
    EXPECT_FALSE(std::filesystem::exists("x.png"));
  }
}

}  // namespace
