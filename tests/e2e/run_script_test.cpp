// scripts/run.sh on a machine without a display: it says so before anything
// else, writes a picture of the run instead of opening the window, and ends
// with status 1. The programs are taken from this build (QTREE_BUILD_DIR), so
// nothing is installed or built again.
#include <gtest/gtest.h>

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

}  // namespace
