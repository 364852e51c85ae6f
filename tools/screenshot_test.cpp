// quadtree-shot run as a user would: the picture it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "tests/e2e/process.hpp"

namespace {

namespace fs = std::filesystem;
using Rgba = std::array<int, 4>;

// Pixels are stored row by row at four bytes each, so (32, 16) in a 64-pixel-wide image starts at
// byte (16 * 64 + 32) * 4 = 4224. Nothing checks the range, so callers assert the image's size
// first.
Rgba At(const qtree::assets::DecodedImage& image, std::int64_t x, std::int64_t y) {
  const auto* p = &image.rgba[static_cast<std::size_t>((y * image.width + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

// A failed decode is reported with EXPECT because ASSERT needs a function returning void; the
// caller still gets an image and carries on.
qtree::assets::DecodedImage DecodeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  qtree::assets::DecodedImage image;
  const auto err = qtree::assets::DecodePng(bytes, image);
  EXPECT_FALSE(err.has_value()) << *err;
  return image;
}

// A one-cell grass floor in a 4 x 3 view: the character stands on it in the
// centre tile (2, 1); every other tile has no floor and the window shows black.
class QuadtreeShot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("quadtree_shot_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the tool starts.
    std::ofstream(dir_ / "floor.txt") << "0\n";
    std::ofstream(dir_ / "config.json")
        << R"({"NumTileX": 4, "NumTileY": 3, "TileSize": 16, "NumCharacterAnimImages": 4,
               "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 1, "CameraMode": 1,
               "FloorKind": 1, "FloorFile": ")"
        << (dir_ / "floor.txt").string() << "\"}";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs two ticks without keys, so the third frame is the one written. The extra arguments come
  // last, after -o has already been taken.
  qtree::e2e::Result Shoot(const fs::path& out, std::vector<std::string> more = {}) {
    qtree::e2e::ProcessOptions options;
    options.args = {"-config",   (dir_ / "config.json").string(), "-keys", "none:2", "-o",
                    out.string()};
    options.args.insert(options.args.end(), more.begin(), more.end());
    return qtree::e2e::Run(QUADTREE_SHOT_EXE, options);
  }
  fs::path dir_;
};

TEST_F(QuadtreeShot, NothingDrawnIsOpaqueBlackAndScaleEnlargesSharply) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  qtree::assets::DecodedImage sheet;
  // The expected colour comes from the tile sheet itself, so new artwork needs no change here.
  ASSERT_FALSE(qtree::assets::DecodePng(qtree::assets::floorBytes, sheet).has_value());
  const Rgba grass = At(sheet, 0, 0);

  for (const int scale : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const fs::path out = dir_ / ("shot" + std::to_string(scale) + ".png");
    const auto result = scale == 1 ? Shoot(out) : Shoot(out, {"-scale", std::to_string(scale)});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto image = DecodeFile(out);
    // 4 tiles of 16 pixels make 64, and 3 make 48. Stopping on a wrong size keeps the reads below
    // inside the image.
    ASSERT_EQ(image.width, 64 * scale);
    ASSERT_EQ(image.height, 48 * scale);
    // Starts at the first alpha byte and steps a whole pixel; a failure prints the pixel's index.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) ASSERT_EQ(image.rgba[i], 255) << i / 4;
    EXPECT_EQ(At(image, 0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(At(image, 63 * scale, 47 * scale), (Rgba{0, 0, 0, 255}));
    // The grass cell's top-left pixel (the character leaves it uncovered),
    // N x N times over.
    for (const int d : {0, scale - 1}) {
      // Tile (2, 1) starts at pixel (32, 16). At scale 3 this reads (96, 48) and (98, 50),
      // opposite corners of one enlarged pixel.
      EXPECT_EQ(At(image, 32 * scale + d, 16 * scale + d), grass);
    }
    // The neighbour just left of the grass, (95, 48) at scale 3, would pick up some green if
    // enlarging blended pixels.
    EXPECT_EQ(At(image, 32 * scale - 1, 16 * scale), (Rgba{0, 0, 0, 255}));
  }
}

// The floor reader's line for the one cell ("0 ok") only when asked for.
TEST_F(QuadtreeShot, QuietUnlessVerbose) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const auto quiet = Shoot(dir_ / "quiet.png");
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find(" 0 ok\n"), std::string::npos) << quiet.err;
  for (const char* verbose : {"-v", "--verbose"}) {
    const auto result = Shoot(dir_ / "verbose.png", {verbose});
    ASSERT_EQ(result.status, 0) << result.err;
    // Finding the line here also shows that the quiet check above searches for text the reader
    // really prints.
    EXPECT_NE(result.err.find(" 0 ok\n"), std::string::npos) << verbose << ": " << result.err;
  }
}

// The keys a picture of editing needs, f (the fill tool) among them: the one cell, clicked with
// the fill tool, is filled, and -save writes it.
TEST_F(QuadtreeShot, KeysReachTheFillToolAndSaveWritesTheFilledFloor) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  // A view tall enough that the floor lies above the edit band: the camera on floor (0, 0)
  // (the quadtree floor keeps no rows to centre on), in view cell (2, 4), pixel (40, 72).
  std::ofstream(dir_ / "floor.txt") << "00\n01\n";
  std::ofstream(dir_ / "edit.json")
      << R"({"NumTileX": 4, "NumTileY": 8, "TileSize": 16, "NumCharacterAnimImages": 4,
             "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 1, "CameraMode": 1,
             "FloorKind": 2, "FloorFile": ")"
      << (dir_ / "floor.txt").string() << "\"}";
  qtree::e2e::ProcessOptions options;
  options.args = {"-config", (dir_ / "edit.json").string(),
                  "-keys",   "e:1,none:1,f:1,none:1,3:1,none:1,lmb@40x72:1,none:1",
                  "-o",      (dir_ / "shot.png").string(),
                  "-save",   (dir_ / "saved.txt").string()};
  const qtree::e2e::Result r = qtree::e2e::Run(QUADTREE_SHOT_EXE, options);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir_ / "saved.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "33\n31\n");
}

// The names of zoom, pan and "go there" are keys of -keys, the wheel's among them: Home brings the
// view back to level 0 as it was, and G over a cell with no tile (left of the one-cell floor) is
// refused, its message in a band below the view.
TEST_F(QuadtreeShot, TheZoomAndPanKeysAndTheWheelAreKeys) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const std::string keys =
      "plus:1,minus:1,wheelup@10x10:1,wheeldown@20x5:2,wheelup+wheeldown:1,mmb:1,"
      "space+mmb@30x30:1,home:1,g:1,none:1";
  const auto result = Shoot(dir_ / "keys.png", {"-keys", keys});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto plain = Shoot(dir_ / "plain.png", {"-keys", "none:11"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto image = DecodeFile(dir_ / "keys.png");
  const auto plainImage = DecodeFile(dir_ / "plain.png");
  ASSERT_EQ(plainImage.width, 64);
  ASSERT_EQ(plainImage.height, 48);
  ASSERT_GE(image.width, 64);
  EXPECT_GT(image.height, 48) << "the refusal's band";
  for (std::int64_t y = 0; y < 48; ++y) {
    for (std::int64_t x = 0; x < 64; ++x) {
      ASSERT_EQ(At(image, x, y), At(plainImage, x, y)) << x << "," << y;
    }
  }
}

// A name -keys does not know (near misses of the new ones among them), or a place without its Y,
// is a usage error that writes no picture.
TEST_F(QuadtreeShot, AnUnknownKeyNameIsAUsageError) {
  for (const char* keys : {"wheel:1", "wheelleft:1", "plus+pluss:1", "Plus:1", "mmb@3:1", "+:1"}) {
    const auto result = Shoot(dir_ / "never.png", {"-keys", keys});
    EXPECT_EQ(result.status, 2) << keys;
    EXPECT_TRUE(result.err.starts_with("usage: quadtree-shot ")) << keys << ": " << result.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
}

TEST_F(QuadtreeShot, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* help : {"-h", "-help", "--help"}) {
    // Needs no display: the tool answers while still reading its arguments, before it loads
    // anything.
    const auto result = Shoot(dir_ / "never.png", {help});
    EXPECT_EQ(result.status, 0) << help;
    EXPECT_TRUE(result.out.starts_with("usage: quadtree-shot ")) << help << ": " << result.out;
    EXPECT_EQ(result.err, "") << help;
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
}

TEST_F(QuadtreeShot, VersionGoesToStandardOutputWithStatusZero) {
  for (const char* version : {"-version", "--version"}) {
    const auto result = Shoot(dir_ / "never.png", {version});
    EXPECT_EQ(result.status, 0) << version;
    // The newline is the one std::puts adds.
    EXPECT_EQ(result.out, "quadtree-shot " QTREE_VERSION "\n") << version;
    EXPECT_EQ(result.err, "") << version;
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
}

}  // namespace
