// The journal of unsaved edits with the real program: painted in a real window, killed with
// SIGKILL in the middle of a stroke, started again, the strokes that ended come back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.hpp"
#include "journal/format.hpp"
#include "tests/e2e/process.hpp"
#include "tests/e2e/x11_window.hpp"

namespace qtree::e2e {
namespace {

namespace fs = std::filesystem;

template <typename Condition>
bool eventually(Condition condition, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void xdotool(const std::vector<std::string>& args) {
  const Result r = e2e::Run("/usr/bin/xdotool", {args, "", {}});
  ASSERT_EQ(r.status, 0) << r.err;
}

// A 10 x 10 grass floor in a 20 x 15 view of 16-pixel tiles, the camera still, in the 640 x 480
// window; with edit mode's band the logical screen is 320 x 290, shown 480 / 290
// times over, centred.
class JournalWindowTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (xvfb-run)";
    std::string pattern = (fs::path(::testing::TempDir()) / "quadtree_journal.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (int y = 0; y < 10; ++y) grass_ += "0000000000\n";
    std::ofstream(dir_ / "floor.txt") << grass_;
    std::ofstream(dir_ / "config.json") << R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
      "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 1, "NumTileForDebug": 0,
      "CameraMode": 0, "FloorKind": )" << GetParam()
                                        << R"(, "FloorFile": "floor.txt"})";
    assets::Load();
    ASSERT_TRUE(x11_.Open());
    // A button a test before left down would paint.
    xdotool({"mouseup", "1"});
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    // The next test looks for its window by title: this one's must be gone first.
    eventually([&] { return !x11_.WaitForWindow("Quadtree", 0.05).has_value(); });
  }

  // The window pixel in the middle of floor cell `cell`. The character and the camera start on
  // the floor's centre cell (5, 5), in view cell (10, 7); the quadtree floor keeps no rows to
  // measure, so there they start on (0, 0).
  int X(int cell) const {
    const double scale = 480.0 / 290, left = std::floor((640 - 320 * scale) / 2);
    return static_cast<int>(left + ((cell + (GetParam() == 1 ? 5 : 10)) * 16 + 8) * scale);
  }
  int Y(int cell) const {
    return static_cast<int>(((cell + (GetParam() == 1 ? 2 : 7)) * 16 + 8) * 480.0 / 290);
  }
  std::vector<std::string> At(Window w, int x, int y) const {
    return {"mousemove", "--window", std::to_string(w), std::to_string(X(x)), std::to_string(Y(y))};
  }
  static std::uint32_t Tile(int value) {
    const engine::Color c = assets::FloorImage.At(value * 16 + 8, 8);
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
  }
  bool Shows(Window w, int x, int y, int value) const {
    return x11_.Pixel(w, X(x), Y(y)) == Tile(value);
  }
  // The edits the journal holds whole.
  std::size_t Journaled() const {
    const std::string bytes = read(dir_ / ".floor.txt.qtj");
    return journal::Parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
        .edits.size();
  }
  // Edit mode on: the band's pixels below the view change.
  void EditModeOn(Window w) {
    const auto bottom = [&] { return x11_.Pixels(w, 0, 400, 640, 80); };
    const auto before = bottom();
    xdotool({"key", "e"});
    ASSERT_TRUE(eventually([&] { return bottom() != before && !bottom().empty(); }));
    ASSERT_TRUE(eventually([&] { return Shows(w, 1, 1, 0); }));
  }

  fs::path dir_;
  std::string grass_;
  X11Display x11_;
};

TEST_P(JournalWindowTest, KilledWhilePaintingAStartBringsBackTheStrokesThatEnded) {
  {
    Process run(QUADTREE_EXE, {{}, dir_.string(), {}});
    const auto window = x11_.WaitForWindow("Quadtree", 20);
    ASSERT_TRUE(window.has_value()) << run.Stderr();
    const Window w = *window;
    EditModeOn(w);
    xdotool({"key", "1"});
    // A drag from (1, 1) to (4, 1), then a click on (7, 7). (Sand: a tile of one colour, which
    // every scale shows as it is.)
    std::vector<std::string> press = At(w, 1, 1);
    press.insert(press.end(), {"mousedown", "1"});
    xdotool(press);
    ASSERT_TRUE(eventually([&] { return Shows(w, 1, 1, 1); }));
    xdotool(At(w, 4, 1));
    ASSERT_TRUE(eventually([&] { return Shows(w, 4, 1, 1) && Shows(w, 2, 1, 1); }));
    xdotool({"mouseup", "1"});
    std::vector<std::string> click = At(w, 7, 7);
    click.insert(click.end(), {"mousedown", "1"});
    xdotool(click);
    ASSERT_TRUE(eventually([&] { return Shows(w, 7, 7, 1); }));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(eventually([&] { return Journaled() == 2; })) << Journaled();
    // A stroke under way when the end comes: it never ended, so it is not kept.
    press = At(w, 1, 6);
    press.insert(press.end(), {"mousedown", "1"});
    xdotool(press);
    ASSERT_TRUE(eventually([&] { return Shows(w, 1, 6, 1); }));
    ASSERT_EQ(::kill(run.Pid(), SIGKILL), 0);
    EXPECT_EQ(run.Wait(10), 128 + SIGKILL);
    xdotool({"mouseup", "1"});
  }
  EXPECT_EQ(read(dir_ / "floor.txt"), grass_) << "nothing was saved";

  // The killed run's window may linger a moment (and the next may take its id).
  ASSERT_TRUE(eventually([&] { return !x11_.WaitForWindow("Quadtree", 0.05).has_value(); }));
  Process run(QUADTREE_EXE, {{}, dir_.string(), {}});
  const auto window = x11_.WaitForWindow("Quadtree", 20);
  ASSERT_TRUE(window.has_value()) << run.Stderr();
  const Window w = *window;
  // Edit mode is on by itself, with the strokes back: Ctrl+S saves them (and the stroke cut
  // short is not among them).
  ASSERT_TRUE(eventually([&] { return run.Stderr().find("recovered") != std::string::npos; }));
  ASSERT_TRUE(eventually([&] { return !x11_.Pixels(w, 0, 0, 640, 480).empty(); }));
  xdotool({"key", "ctrl+s"});
  std::string painted = grass_;
  painted.replace(11 + 1, 4, "1111");
  painted.replace(7 * 11 + 7, 1, "1");
  EXPECT_TRUE(eventually([&] { return read(dir_ / "floor.txt") == painted; }))
      << read(dir_ / "floor.txt");
  EXPECT_TRUE(eventually([&] { return !fs::exists(dir_ / ".floor.txt.qtj"); }))
      << "a save removes the journal";
  x11_.RequestClose(w);
  EXPECT_EQ(run.Wait(20), 0);
  EXPECT_NE(run.Stderr().find("recovered 5 unsaved cells from a run that ended without saving: "
                              "Ctrl+S saves them, R drops them\n"),
            std::string::npos)
      << run.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalWindowTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

}  // namespace
}  // namespace qtree::e2e
