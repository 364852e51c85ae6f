// The real quadtree executable in a real window on the X server of DISPLAY:
// where it opens, what it lets the user do, how it ends.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.hpp"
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

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    // A folder of its own: other checkouts' tests may run at the same time on this machine.
    std::string pattern = (fs::path(::testing::TempDir()) / "quadtree_window_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::ofstream(dir / "config.json") << kConfig;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs xdotool with the given arguments and checks that it succeeded.
  static void xdotool(const std::vector<std::string>& args) {
    const Result r = e2e::Run("/usr/bin/xdotool", {args, "", {}});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Where logical pixels of a 20 x 15 view of 16-pixel tiles lie in the 640 x 480 window: twice
  // over, or, once edit mode's band lies below the view (320 x 290), 480 / 290 times, centred.
  struct Place {
    double scale = 2, left = 0;
    int X(double x) const { return static_cast<int>(left + x * scale); }
    int Y(double y) const { return static_cast<int>(y * scale); }
  };
  // Presses E and then `keys`, and waits for edit mode's band below the view.
  Place EditModeOn(Window window, const std::vector<std::string>& keys) {
    const auto bottom = [&] { return x11.Pixels(window, 0, 400, 640, 80); };
    const auto before = bottom();
    std::vector<std::string> press = {"key", "e"};
    press.insert(press.end(), keys.begin(), keys.end());
    xdotool(press);
    EXPECT_TRUE(eventually([&] {
      const auto now = bottom();
      return !now.empty() && now != before;
    }));
    Place place;
    place.scale = 480.0 / 290;
    place.left = std::floor((640 - 320 * place.scale) / 2);
    return place;
  }

  // A 10 x 10 floor file in a 20 x 15 view of 16-pixel tiles, the camera still: `floor` on
  // the file floor (kind 1) or the quadtree floor (2).
  void UseFloor(const std::string& floor, int kind) {
    std::ofstream(dir / "floor.txt") << floor;
    std::ofstream(dir / "config.json") << R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 0,
    "CameraMode": 0, "FloorKind": )" << kind
                                       << R"(, "FloorFile": "floor.txt"})";
  }
  // The floor file's bytes now.
  std::string File() const {
    std::ifstream in(dir / "floor.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The middle pixel of the floor sheet's tile `value`, as a window pixel reads (0xRRGGBB).
  static std::uint32_t Tile(int value) {
    const engine::Color c = assets::FloorImage.At(value * 16 + 8, 8);
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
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
  // It runs as itself, as started: not run again with settings of its own.
  const std::string proc = "/proc/" + std::to_string(quadtree.Pid());
  std::ifstream environFile(proc + "/environ");
  const std::string environment((std::istreambuf_iterator<char>(environFile)), {});
  EXPECT_EQ(environment.find("GLIBC_TUNABLES"), std::string::npos);
  std::ifstream commFile(proc + "/comm");
  std::string comm;
  std::getline(commFile, comm);
  EXPECT_EQ(comm, fs::path(QUADTREE_EXE).filename().string());

  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
  EXPECT_EQ(quadtree.Stderr(), "");
  EXPECT_EQ(quadtree.Stdout(), "");
}

TEST_F(WindowTest, OnADoubleDensityScreenEverythingIsTwiceAsLarge) {
  ASSERT_TRUE(x11.Open());
  x11.SetResources("Xft.dpi:\t192\n");  // a content scale of 2
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  x11.SetResources("");
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();

  const WindowGeometry g = x11.Geometry(*window);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 960);
  EXPECT_EQ(g.x, (x11.ScreenWidth() - 1280) / 2);
  EXPECT_EQ(g.y, (x11.ScreenHeight() - 960) / 3);
  // The 320 x 240 screen fills it four times over: its first floor tile, 16
  // pixels wide, covers the window's first 64 columns in crisp blocks.
  ASSERT_TRUE(eventually([&] { return x11.Pixel(*window, 0, 0) != 0; }));
  const auto row = x11.Pixels(*window, 0, 0, 64, 1);
  for (std::size_t x = 0; x < row.size(); x += 4) {
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(row[x + i], row[x]) << "column " << x + i;
  }

  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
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

TEST_F(WindowTest, DebugGridLineLightsUnderTheRealCursor) {
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  ASSERT_TRUE(eventually([&] { return x11.Pixel(*window, 10, 5) != 0; }));
  xdotool({"key", "d"});
  ASSERT_TRUE(eventually([&] { return x11.Pixel(*window, 10, 5) == 0; }));

  // Scaled by 1.6 from 35 pixels down: column 5's line covers logical
  // columns 87 and 88; window pixel (140, 39) shows logical (87, 2).
  const std::string id = std::to_string(*window);
  auto lit = [&] { return x11.Pixel(*window, 140, 39) == 0xFFFFFF; };
  xdotool({"mousemove", "--window", id, "141", "300"});  // logical x 88: on the line
  EXPECT_TRUE(eventually(lit));
  xdotool({"mousemove", "--window", id, "146", "300"});  // logical x 91: three off
  EXPECT_TRUE(eventually([&] { return !lit(); }));

  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
}

// A 5 x 5 view of 16-pixel tiles (80 x 80 logical pixels) is drawn six times
// over in the 640 x 480 window, 80 pixels from its left edge.
constexpr int kScale = 6, kLeft = 80;
// The tree view's outlines, as the window shows them.
constexpr std::uint32_t kTreeLineRgb = 0xFF00FF;

// A 3 x 3 floor of grass; the character starts on (1, 1), the view's centre.
constexpr const char* kWalkConfig = R"({"NumTileX": 5, "NumTileY": 5, "TileSize": 16,
  "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 0,
  "CameraMode": %d, "FloorKind": 1, "FloorFile": "floor.txt"})";

class WalkTest : public WindowTest {
 protected:
  void start(int cameraMode) {
    std::ofstream(dir / "floor.txt") << "000\n000\n000\n";
    char config[512];
    std::snprintf(config, sizeof config, kWalkConfig, cameraMode);
    std::ofstream(dir / "config.json") << config;
    qtree::assets::Load();
    ASSERT_TRUE(x11.Open());
    quadtree = std::make_unique<Process>(QUADTREE_EXE, ProcessOptions{{}, dir.string(), {}});
    window = x11.WaitForWindow("Quadtree", 20);
    ASSERT_TRUE(window.has_value()) << quadtree->Stderr();
  }

  // Whether the window shows the character's sheet cell (column, row) with
  // its top-left corner at logical pixel (x, y): every opaque sprite pixel
  // is on screen in its own colour.
  bool showsSprite(int column, int row, int x, int y) const {
    const auto shown =
        x11.Pixels(*window, kLeft + x * kScale, y * kScale, 16 * kScale, 16 * kScale);
    if (shown.empty()) return false;
    for (int sy = 0; sy < 16; ++sy) {
      for (int sx = 0; sx < 16; ++sx) {
        const engine::Color c = assets::CharacterImage.At(column * 16 + sx, row * 16 + sy);
        if (c.a != 255) continue;
        const std::uint32_t want = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        // The centre of the block of window pixels that shows this sprite pixel.
        const std::size_t at = static_cast<std::size_t>((sy * kScale + kScale / 2) * 16 * kScale +
                                                        sx * kScale + kScale / 2);
        if (shown[at] != want) return false;
      }
    }
    return true;
  }

  // Whether view cell (x, y) shows no tile: the window's black.
  bool showsNoTile(int x, int y) const {
    return x11.Pixel(*window, kLeft + (x * 16 + 8) * kScale, (y * 16 + 12) * kScale) == 0;
  }

  void hold(const char* key, int milliseconds) {
    xdotool({"keydown", key});
    // Long enough for several moves; the walk stops at the fence whatever
    // the exact time, so the test does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    xdotool({"keyup", key});
  }

  // Holds the key down until the condition holds (or its deadline passes).
  template <typename Condition>
  bool holdUntil(const char* key, Condition condition) {
    xdotool({"keydown", key});
    const bool held = eventually(condition);
    xdotool({"keyup", key});
    return held;
  }

  void TearDown() override {
    if (!window) return;
    x11.RequestClose(*window);
    EXPECT_EQ(quadtree->Wait(20), 0);
  }

  std::unique_ptr<Process> quadtree;
  std::optional<Window> window;
};

// Sheet rows: 0 down, 1 left, 2 right, 3 up; column 1 stands. The figure is
// drawn 6 pixels above its tile.
TEST_F(WalkTest, StaticCameraCharacterStopsAtTheFloorsEdge) {
  start(0);
  ASSERT_TRUE(eventually([&] { return showsSprite(1, 0, 32, 26); }));  // centre, facing down
  EXPECT_TRUE(showsNoTile(4, 2));  // floor column 3: beyond the floor
  hold("Right", 600);
  // One tile right, to floor (2, 1), then stopped by the no-tile cell.
  EXPECT_TRUE(eventually([&] { return showsSprite(1, 2, 48, 26); }));
  hold("Down", 600);
  EXPECT_TRUE(eventually([&] { return showsSprite(1, 0, 48, 42); }));
  hold("Left", 1200);
  EXPECT_TRUE(eventually([&] { return showsSprite(1, 1, 16, 42); }));
}

TEST_F(WalkTest, FollowingCameraKeepsTheCharacterCentredAndScrollsTheFloor) {
  start(1);
  ASSERT_TRUE(eventually([&] { return showsSprite(1, 0, 32, 26); }));
  EXPECT_FALSE(showsNoTile(3, 2));
  // Held until the first step has scrolled the floor's edge one tile left; the fence stops any
  // step after it.
  EXPECT_TRUE(holdUntil("Right", [&] { return showsNoTile(3, 2); }));
  // The character stays in the centre.
  EXPECT_TRUE(eventually([&] { return showsSprite(1, 2, 32, 26) && showsNoTile(3, 2); }));
  EXPECT_FALSE(showsNoTile(2, 2));
}

// The quadtree floor of a 3 x 3 grass file in the 5 x 5 view, the camera
// still on floor (0, 0): the tree's top-left leaf begins at logical pixel
// (32, 32), under the character, and runs down past it. The view is too small for the legend:
// it lies below the view, six rows of 21 columns, and the logical screen is 128 x 176 while T
// has the tree view on, shown 480 / 176 times over.
TEST_F(WindowTest, TKeyOutlinesTheQuadtreesLeavesOverTheFloor) {
  std::ofstream(dir / "floor.txt") << "000\n000\n000\n";
  std::ofstream(dir / "config.json") << R"({"NumTileX": 5, "NumTileY": 5, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 0,
    "CameraMode": 0, "FloorKind": 2, "FloorFile": "floor.txt"})";
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  // Logical pixel (x, y) of the window's screen, sampled in the middle of its block.
  auto at = [&](int x, int y) {
    return x11.Pixel(*window, kLeft + x * kScale + kScale / 2, y * kScale + kScale / 2);
  };
  const double scale = 480.0 / 176;
  const double left = std::floor((640 - 128 * scale) / 2);
  auto withLegendAt = [&](int x, int y) {
    return x11.Pixel(*window, static_cast<int>(left + (x + 0.5) * scale),
                     static_cast<int>((y + 0.5) * scale));
  };
  // The leaf's left edge at floor row 1, and the grass beside it.
  auto lined = [&] {
    return withLegendAt(32, 56) == kTreeLineRgb && withLegendAt(34, 56) != kTreeLineRgb;
  };
  ASSERT_TRUE(eventually([&] { return at(33, 56) != 0; }));
  const std::uint32_t floorThere = at(32, 56);
  EXPECT_FALSE(lined());
  xdotool({"key", "t"});
  EXPECT_TRUE(eventually(lined));
  // The legend's text below the view, where the window was black.
  const auto below = x11.Pixels(*window, static_cast<int>(left), static_cast<int>(81 * scale),
                                static_cast<int>(128 * scale) - 1, static_cast<int>(94 * scale));
  EXPECT_TRUE(std::any_of(below.begin(), below.end(), [](std::uint32_t p) { return p != 0; }));
  xdotool({"key", "t"});
  EXPECT_TRUE(eventually([&] { return at(32, 56) == floorThere; }));
  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
}

// Painting in the real window: a 10 x 10 grass file floor in a 20 x 15 view, twice over in the
// 640 x 480 window; the character and the still camera on floor (5, 5). Edit mode's band lies
// below the view: the logical screen grows to 320 x 290 (swatches, status line, a message's
// row) and is shown 480 / 290 times over, centred.
TEST_F(WindowTest, EditModePaintsUndoesSavesAndAsksBeforeClosingOnUnsavedEdits) {
  std::string grass;
  for (int y = 0; y < 10; ++y) grass += "0000000000\n";
  UseFloor(grass, 1);
  qtree::assets::Load();
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  const std::string id = std::to_string(*window);
  // Logical pixels to the window's, for a logical screen 320 pixels wide and `height` high.
  double scale = 2, left = 0;
  const auto screenHeight = [&](double height) {
    scale = std::min(640.0 / 320.0, 480.0 / height);
    left = std::floor((640.0 - 320.0 * scale) / 2);
  };
  // The window pixel in the middle of floor cell (x, y), and the mouse put there.
  const auto windowX = [&](int cell) {
    return static_cast<int>(left + ((cell + 5) * 16 + 8) * scale);
  };
  const auto windowY = [&](int cell) { return static_cast<int>(((cell + 2) * 16 + 8) * scale); };
  const auto centre = [&](int x, int y) {
    return std::vector<std::string>{std::to_string(windowX(x)), std::to_string(windowY(y))};
  };
  const auto shown = [&](int x, int y) { return x11.Pixel(*window, windowX(x), windowY(y)); };
  const auto tile = [](int value) { return Tile(value); };
  const auto file = [&] { return File(); };
  const auto mouse = [&](std::vector<std::string> args, int x, int y,
                         std::vector<std::string> then) {
    args.insert(args.end(), {"mousemove", "--window", id});
    for (const std::string& a : centre(x, y)) args.push_back(a);
    args.insert(args.end(), then.begin(), then.end());
    return args;
  };
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));

  // Below the floor's last row the view shows nothing; the band's swatches come there.
  const auto bottom = [&] { return x11.Pixels(*window, 0, 400, 640, 80); };
  const auto noBand = bottom();
  xdotool({"key", "e", "1"});
  ASSERT_TRUE(eventually([&] {
    const auto now = bottom();
    return !now.empty() && now != noBand;
  }));
  screenHeight(290);
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0) && shown(9, 9) == tile(0); }));
  // A drag as a hand makes it, over many frames: pressed on (1, 1), let go on (4, 1).
  xdotool(mouse({}, 1, 1, {"mousedown", "1"}));
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(1); }));
  xdotool(mouse({}, 4, 1, {}));
  EXPECT_TRUE(eventually([&] { return shown(4, 1) == tile(1) && shown(2, 1) == tile(1); }));
  xdotool({"mouseup", "1"});
  EXPECT_EQ(file(), grass) << "nothing is written before Ctrl+S";
  xdotool({"key", "ctrl+z"});
  EXPECT_TRUE(eventually([&] { return shown(4, 1) == tile(0) && shown(1, 1) == tile(0); }));
  xdotool({"key", "ctrl+y", "ctrl+s"});
  std::string painted = grass;
  painted.replace(11 + 1, 4, "1111");
  EXPECT_TRUE(eventually([&] { return file() == painted; })) << file();

  // One more edit, unsaved: the first close only says so, the second within 3 s ends it.
  xdotool(mouse({}, 7, 7, {"click", "1"}));
  ASSERT_TRUE(eventually([&] { return shown(7, 7) == tile(1); }));
  // The lowest view row paints too: the band lies below it.
  xdotool(mouse({}, 2, 12, {"click", "1"}));
  ASSERT_TRUE(eventually([&] { return shown(2, 12) == tile(1); }));
  const auto statusLine = [&] { return x11.Pixels(*window, 0, 400, 640, 80); };
  const auto before = statusLine();
  x11.RequestClose(*window);
  EXPECT_TRUE(eventually([&] {
    const auto now = statusLine();
    return !now.empty() && now != before;
  }));
  EXPECT_EQ(quadtree.Wait(0.1), std::nullopt) << "still running";
  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
  EXPECT_EQ(file(), painted) << "closing saves nothing";
}

// A drag whose last motion and release reach the window together, as from one xdotool command:
// the stroke still paints every cell of its path, up to where it was let go.
TEST_F(WindowTest, AReleaseThatComesWithTheLastMotionPaintsTheWholePath) {
  std::string grass;
  for (int y = 0; y < 10; ++y) grass += "0000000000\n";
  UseFloor(grass, 1);
  qtree::assets::Load();
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  const std::string id = std::to_string(*window);
  // Floor cell (x, y) is view cell (x + 5, y + 2): the still camera is on floor (5, 5).
  Place place;
  const auto windowX = [&](int x) { return place.X((x + 5) * 16 + 8); };
  const auto windowY = [&](int y) { return place.Y((y + 2) * 16 + 8); };
  const auto shown = [&](int x, int y) { return x11.Pixel(*window, windowX(x), windowY(y)); };
  const auto tile = [](int value) { return Tile(value); };
  const auto file = [&] { return File(); };
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));

  place = EditModeOn(*window, {"1"});
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));
  xdotool({"mousemove", "--window", id, std::to_string(windowX(1)), std::to_string(windowY(1)),
           "mousedown", "1"});
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(1); }));
  xdotool({"mousemove", "--window", id, std::to_string(windowX(7)), std::to_string(windowY(1)),
           "mouseup", "1"});
  EXPECT_TRUE(eventually([&] { return shown(7, 1) == tile(1); }));
  xdotool({"key", "ctrl+s"});
  std::string painted = grass;
  painted.replace(11 + 1, 7, "1111111");
  EXPECT_TRUE(eventually([&] { return file() == painted; })) << file();
  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
}

// A window taken away by another program ends the run with status 0, and unsaved edits are said
// to be lost on standard error; the floor file stays as it was.
TEST_F(WindowTest, AWindowTakenAwayFromOutsideEndsTheRun) {
  std::string grass;
  for (int y = 0; y < 10; ++y) grass += "0000000000\n";
  UseFloor(grass, 1);
  qtree::assets::Load();
  ASSERT_TRUE(x11.Open());
  const auto tile = [](int value) { return Tile(value); };
  const auto file = [&] { return File(); };
  // The edit is in the journal: kept, and the next start would bring it back.
  const std::string lost =
      "the window was closed from outside: the unsaved edits of floor.txt (1 cell) are kept in its "
      "journal; the next start brings them back\n";
  const struct {
    const char* how;
    bool edited;
    void (X11Display::*takeAway)(Window) const;
  } cases[] = {
      {"destroyed", false, &X11Display::Destroy},
      {"destroyed with an unsaved edit", true, &X11Display::Destroy},
      {"its client killed with an unsaved edit", true, &X11Display::KillClient},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
    const auto window = x11.WaitForWindow("Quadtree", 20);
    ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
    Place place;
    const auto shown = [&](int x, int y) {
      return x11.Pixel(*window, place.X((x + 5) * 16 + 8), place.Y((y + 2) * 16 + 8));
    };
    ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));
    if (c.edited) {
      const std::string id = std::to_string(*window);
      place = EditModeOn(*window, {"1"});
      ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));
      xdotool({"mousemove", "--window", id, std::to_string(place.X(7 * 16 + 8)),
               std::to_string(place.Y(5 * 16 + 8)), "click", "1"});  // floor (2, 3)
      ASSERT_TRUE(eventually([&] { return shown(2, 3) == tile(1); }));
    }
    (x11.*c.takeAway)(*window);
    EXPECT_EQ(quadtree.Wait(20), 0);
    const std::string err = quadtree.Stderr();
    if (c.edited) {
      ASSERT_GE(err.size(), lost.size());
      EXPECT_EQ(err.substr(err.size() - lost.size()), lost) << err;
      // Each case starts as the first did.
      EXPECT_TRUE(fs::remove(dir / ".floor.txt.qtj"));
    } else {
      EXPECT_EQ(err.find("lost"), std::string::npos) << err;
    }
    EXPECT_EQ(file(), grass);
  }
}

// A copy installed setuid root and run by nobody saves only where nobody may write: Ctrl+S over
// root's floor file, in root's folder, fails and says why, and the file stays as it was.
TEST_F(WindowTest, SetuidCopyRunByAnOrdinaryUserCannotSaveOverRootsFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: to own a setuid copy and to run it as the user nobody";
  }
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
  struct statvfs mount = {};
  ASSERT_EQ(::statvfs(dir.c_str(), &mount), 0);
  if ((mount.f_flag & ST_NOSUID) != 0) GTEST_SKIP() << dir << " is mounted nosuid";
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::string grass;
  for (int y = 0; y < 10; ++y) grass += "0000000000\n";
  UseFloor(grass, 1);
  fs::permissions(dir / "floor.txt", readable);
  fs::permissions(dir / "config.json", readable);
  const fs::path copy = dir / "quadtree-setuid";
  fs::copy_file(QUADTREE_EXE, copy);
  ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
  qtree::assets::Load();
  ASSERT_TRUE(x11.Open());
  // nobody cannot read root's cookie for the display.
  x11.AllowLocalUser("nobody", true);
  Process quadtree("/usr/bin/setpriv", {{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         copy.string(), "-config", "config.json"},
                                        dir.string(),
                                        {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  x11.AllowLocalUser("nobody", false);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  const std::string id = std::to_string(*window);
  Place place;
  const auto shown = [&](int x, int y) {
    return x11.Pixel(*window, place.X((x + 5) * 16 + 8), place.Y((y + 2) * 16 + 8));
  };
  const auto tile = [](int value) { return Tile(value); };
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));
  place = EditModeOn(*window, {"1"});
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));
  xdotool({"mousemove", "--window", id, std::to_string(place.X(7 * 16 + 8)),
           std::to_string(place.Y(5 * 16 + 8)), "click", "1"});  // floor (2, 3)
  ASSERT_TRUE(eventually([&] { return shown(2, 3) == tile(1); }));
  xdotool({"key", "ctrl+s"});
  const std::string refused = "save floor.txt: cannot make a new file in .: Permission denied";
  EXPECT_TRUE(eventually([&] { return quadtree.Stderr().find(refused) != std::string::npos; }))
      << quadtree.Stderr();
  // Closed as a user closes it: the first close with the edit unsaved asks, the second quits.
  x11.RequestClose(*window);
  EXPECT_TRUE(eventually([&] {
    return quadtree.Stderr().find("close again within 3 s") != std::string::npos;
  })) << quadtree.Stderr();
  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0) << quadtree.Stderr();
  std::ifstream in(dir / "floor.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), grass);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "floor.txt", "quadtree-setuid"}));
}

// The fill tool in the real window, on the quadtree floor: a 10 x 10 floor of grass cut in two by
// a row of planks; F, a click in the top part fills just that part with sand (whose tile is even
// enough to be told by one pixel at any scale).
TEST_F(WindowTest, TheFillToolFillsARegionUndoesAndSaves) {
  std::string floor;
  for (int y = 0; y < 10; ++y) floor += y == 4 ? "3333333333\n" : "0000000000\n";
  UseFloor(floor, 2);
  qtree::assets::Load();
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  const std::string id = std::to_string(*window);
  // The quadtree floor keeps no rows to measure, so the character and the camera start on
  // floor (0, 0), in view cell (10, 7). With edit mode's band below the view the logical screen
  // is 320 x 290, shown 480 / 290 times over, centred.
  double scale = 2, left = 0;
  const auto windowX = [&](int x) { return static_cast<int>(left + ((x + 10) * 16 + 8) * scale); };
  const auto windowY = [&](int y) { return static_cast<int>(((y + 7) * 16 + 8) * scale); };
  const auto shown = [&](int x, int y) { return x11.Pixel(*window, windowX(x), windowY(y)); };
  const auto tile = [](int value) { return Tile(value); };
  const auto file = [&] { return File(); };
  ASSERT_TRUE(eventually([&] { return shown(8, 3) == tile(0); }));

  const auto bottom = [&] { return x11.Pixels(*window, 0, 400, 640, 80); };
  const auto noBand = bottom();
  xdotool({"key", "e"});
  ASSERT_TRUE(eventually([&] {
    const auto now = bottom();
    return !now.empty() && now != noBand;
  }));
  scale = 480.0 / 290;
  left = std::floor((640.0 - 320.0 * scale) / 2);
  ASSERT_TRUE(eventually([&] { return shown(8, 3) == tile(0); }));
  xdotool({"key", "f", "1"});
  xdotool({"mousemove", "--window", id, std::to_string(windowX(2)), std::to_string(windowY(1)),
           "click", "1"});
  ASSERT_TRUE(eventually([&] { return shown(8, 3) == tile(1) && shown(3, 0) == tile(1); }));
  EXPECT_EQ(shown(1, 7), tile(0)) << "the region below the sand is another";
  EXPECT_NE(shown(1, 4), tile(1)) << "nor does the fill reach into the planks";
  xdotool({"key", "ctrl+z"});
  EXPECT_TRUE(eventually([&] { return shown(8, 3) == tile(0) && shown(3, 0) == tile(0); }));
  xdotool({"key", "ctrl+y", "ctrl+s"});
  std::string filled = floor;
  for (int y = 0; y < 4; ++y) filled.replace(static_cast<std::size_t>(y) * 11, 10, "1111111111");
  EXPECT_TRUE(eventually([&] { return file() == filled; })) << file();
  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
}

// The window follows its floor file when someone else changes it: replaced by rename, as editors
// save, and written in place.
TEST_F(WindowTest, TheWindowFollowsTheFloorFileChangedFromOutside) {
  const auto floorOf = [](char digit) {
    std::string text;
    for (int y = 0; y < 10; ++y) text += std::string(10, digit) + "\n";
    return text;
  };
  std::ofstream(dir / "floor.txt") << floorOf('0');
  std::ofstream(dir / "config.json") << R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 0,
    "CameraMode": 0, "FloorKind": 2, "FloorFile": "floor.txt"})";
  qtree::assets::Load();
  ASSERT_TRUE(x11.Open());
  Process quadtree(QUADTREE_EXE, {{}, dir.string(), {}});
  const auto window = x11.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << quadtree.Stderr();
  // The quadtree floor keeps no first row to measure, so the character and the still camera
  // start on floor (0, 0), the view's centre cell (10, 7).
  const auto shown = [&](int x, int y) {
    return x11.Pixel(*window, ((x + 10) * 16 + 8) * 2, ((y + 7) * 16 + 8) * 2);
  };
  const auto tile = [](int value) { return Tile(value); };
  ASSERT_TRUE(eventually([&] { return shown(1, 1) == tile(0); }));

  std::ofstream(dir / "floor.new") << floorOf('1');
  fs::rename(dir / "floor.new", dir / "floor.txt");
  EXPECT_TRUE(eventually([&] { return shown(1, 1) == tile(1) && shown(6, 4) == tile(1); }));

  std::ofstream(dir / "floor.txt", std::ios::trunc) << floorOf('2');
  EXPECT_TRUE(eventually([&] { return shown(1, 1) == tile(2) && shown(6, 4) == tile(2); }));
  x11.RequestClose(*window);
  EXPECT_EQ(quadtree.Wait(20), 0);
}

}  // namespace
}  // namespace qtree::e2e
