// The real quadtree executable in a real window on the X server of DISPLAY:
// where it opens, what it lets the user do, how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/process.hpp"
#include "tests/e2e/x11_window.hpp"

namespace qtree::e2e {
namespace {

namespace fs = std::filesystem;

// A 20 x 15 view of 16-pixel tiles: 320 x 240, twice over in the 640 x 480
// window; 400 x 256 with the debug panel and strip.
constexpr const char* kConfig = R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
  "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 5,
  "CameraMode": 0, "FloorKind": 0})";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    dir = fs::path(::testing::TempDir()) / "quadtree_window_test";
    fs::create_directories(dir);
    std::ofstream(dir / "config.json") << kConfig;
  }

  // Runs xdotool with the given arguments and checks that it succeeded.
  static void xdotool(const std::vector<std::string>& args) {
    const Result r = e2e::Run("/usr/bin/xdotool", {args, "", {}});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  fs::path dir;
  X11Display x11;
};

TEST_F(WindowTest, OpensTitledCentredResizableAndClosesWithStatusZero) {
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();

  const WindowGeometry g = x11.Geometry(*window);
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 480);
  EXPECT_EQ(g.x, (x11.ScreenWidth() - 640) / 2);
  EXPECT_EQ(g.y, (x11.ScreenHeight() - 480) / 3);
  EXPECT_TRUE(x11.Resizable(*window));

  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
  EXPECT_EQ(quadtree.Stderr(), "");
  EXPECT_EQ(quadtree.Stdout(), "");
}

// The condition holds within the deadline; polls the window's pixels.
template <typename Condition>
bool eventually(Condition condition, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(WindowTest, DebugKeyWidensTheLogicalScreenWhichIsLetterboxed) {
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  // 320 x 240 fills the window at twice its size: the top rows show floor.
  ASSERT_TRUE(eventually([&] { return x11.Pixel(*window, 10, 5) != 0; }));

  xdotool({"key", "d"});
  // 400 x 256 scaled by 1.6 is 640 x 409.6: black bands of 35 pixels above and below.
  EXPECT_TRUE(eventually([&] { return x11.Pixel(*window, 10, 5) == 0; }));
  EXPECT_NE(x11.Pixel(*window, 10, 40), 0u);

  xdotool({"key", "d"});
  EXPECT_TRUE(eventually([&] { return x11.Pixel(*window, 10, 5) != 0; }));

  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
}

}  // namespace
}  // namespace qtree::e2e
