// scripts/run.sh on a machine without a display: it says so before anything
// else, writes a picture of the run instead of opening the window, and ends
// with status 1. The programs are taken from this build (QTREE_BUILD_DIR), so
// nothing is installed or built again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "tests/e2e/process.hpp"

namespace {

namespace fs = std::filesystem;

TEST(RunScript, WithoutADisplayWritesAPictureAndSaysWhere) {
  const fs::path picture = fs::path(QTREE_BUILD_DIR) / "quadtree-run.png";
  fs::remove(picture);
  qtree::e2e::ProcessOptions options;
  options.args = {"QTREE_BUILD_DIR=" QTREE_BUILD_DIR, "bash", QTREE_SOURCE_DIR "/scripts/run.sh"};
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
  const auto result = qtree::e2e::Run("/usr/bin/env", options);

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("No display here (DISPLAY is not set)", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("The picture of this run is " + picture.string()), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("xvfb-run -a scripts/run.sh"), std::string::npos) << result.err;

  std::ifstream in(picture, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  qtree::assets::DecodedImage image;
  ASSERT_FALSE(qtree::assets::DecodePng(bytes, image).has_value()) << picture;
  // config.json's 20 x 15 tiles of 16 pixels, shown twice the size.
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
}

// A configuration path relative to where the user stands: the script takes it from there, says
// that the configuration's floor file is taken from the repository root, and the run uses it.
TEST(RunScript, TakesARelativeConfigurationFromTheCallersDirectory) {
  std::string pattern = (fs::temp_directory_path() / "run_script_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // A build folder of its own, so the picture is not the one the other case writes.
  fs::create_directories(dir / "build/cmd");
  fs::create_directories(dir / "build/tools");
  fs::create_symlink(QTREE_BUILD_DIR "/cmd/quadtree", dir / "build/cmd/quadtree");
  fs::create_symlink(QTREE_BUILD_DIR "/tools/quadtree-shot", dir / "build/tools/quadtree-shot");
  fs::create_directories(dir / "mine");
  std::ofstream(dir / "mine/small.json") << R"({"NumTileX": 10, "NumTileY": 8, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 6,
    "CameraMode": 1, "FloorKind": 1, "FloorFile": "examples/island.txt"})";

  qtree::e2e::ProcessOptions options;
  options.args = {"QTREE_BUILD_DIR=" + (dir / "build").string(), "bash",
                  QTREE_SOURCE_DIR "/scripts/run.sh", "-config", "small.json"};
  options.workingDirectory = (dir / "mine").string();
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
  const auto result = qtree::e2e::Run("/usr/bin/env", options);

  EXPECT_EQ(result.status, 1) << result.err;
  const fs::path config = dir / "mine/small.json";
  EXPECT_NE(result.err.find("Quadtree runs in the repository root (" QTREE_SOURCE_DIR
                            "), so the FloorFile of " +
                            config.string() + " is taken from there.\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("The picture of this run is "), std::string::npos) << result.err;

  std::ifstream in(dir / "build/quadtree-run.png", std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  qtree::assets::DecodedImage image;
  EXPECT_FALSE(qtree::assets::DecodePng(bytes, image).has_value()) << result.err;
  // small.json's 10 x 8 tiles of 16 pixels, shown twice the size.
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 256);
  fs::remove_all(dir);
}

}  // namespace
