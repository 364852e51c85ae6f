// quadtree-dump run as a user would: its output, its messages and its exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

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

class QuadtreeDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quadtree_dump_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

qtree::e2e::Result Dump(std::vector<std::string> args) {
  qtree::e2e::ProcessOptions options;
  options.args = std::move(args);
  return qtree::e2e::Run(QUADTREE_DUMP_EXE, options);
}

TEST_F(QuadtreeDumpTest, PrintsTheDumpAndNothingElse) {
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
  const std::string path = Write("f.txt", "11\n11\n");
  for (const char* verbose : {"-v", "--verbose"}) {
    const auto result = Dump({"--stats", verbose, path});
    EXPECT_EQ(result.status, 0) << result.err;
    // Only the statistics: no dump.
    EXPECT_TRUE(
        result.out.starts_with("rows: 2, cells: 4\nnodes: 1, leaves: 1, depth: 1\n"
                               "tree bytes: "))
        << result.out;
    EXPECT_NE(result.out.find(", bytes a leaf: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(", row bytes: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nreserved bytes: "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Quadtree "), std::string::npos) << result.out;
    // One line per character read, each ending "1 ok".
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = result.err.find(" 1 ok\n", at)) != std::string::npos; ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, 4u) << verbose << ": " << result.err;
  }
}

TEST_F(QuadtreeDumpTest, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* help : {"-h", "-help", "--help"}) {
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
    EXPECT_EQ(result.out, "quadtree-dump " QTREE_VERSION "\n") << version;
    EXPECT_EQ(result.err, "") << version;
  }
  // After "--" it is a file name like any other.
  EXPECT_EQ(Dump({"--", "--version"}).status, 1);
}

TEST_F(QuadtreeDumpTest, EmptyFileGivesTheEmptyTree) {
  const std::string path = Write("empty.txt", "");
  const auto result = Dump({"--", path});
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
  const auto result = Dump({dir_.string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("ERROR: quadtree has no root node"), std::string::npos);
  EXPECT_NE(result.err.find("stopped at line 1: Is a directory"), std::string::npos) << result.err;
}

TEST_F(QuadtreeDumpTest, UsageErrors) {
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
  static Rgb Pixel(const qtree::assets::DecodedImage& image, std::int64_t x, std::int64_t y) {
    const auto* p = &image.rgba[static_cast<std::size_t>((y * image.width + x) * 4)];
    return {p[0], p[1], p[2]};
  }
  // Pixel (x, y) of tile `tile` in the floor sheet, darkened when `line`.
  static Rgb Tile(int tile, std::int64_t x, std::int64_t y, bool line = false) {
    static const qtree::assets::DecodedImage sheet = [] {
      qtree::assets::DecodedImage s;
      EXPECT_FALSE(qtree::assets::DecodePng(qtree::assets::floorBytes, s).has_value());
      return s;
    }();
    Rgb c = Pixel(sheet, tile * 16 + x, y);
    if (line) {
      for (int& v : c) v = v * qtree::tools::kOutlineKeep / 256;
    }
    return c;
  }
  qtree::assets::DecodedImage Decode(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    qtree::assets::DecodedImage image;
    const auto err = qtree::assets::DecodePng(bytes, image);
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
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.png"));
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--png", "x.png", "--scale", "0", "f.txt"},
                                             {"--png", "x.png", "--scale", "2x", "f.txt"},
                                             {"--png", "x.png", "--scale", "65", "f.txt"},
                                             {"--scale", "2", "f.txt"},
                                             {"f.txt", "--png"}}) {
    EXPECT_EQ(Dump(args).status, 2) << ::testing::PrintToString(args);
  }
}

}  // namespace
