// Speed of a debug frame: Game::Draw of a 64 x 48 view at TileSize 16 with
// the overlay (grid, a label under every column and beside every row, the
// camera box, the panel) beside the same frame without it, on the real
// renderer. Frames alternate between the two in one run, so the ratio holds
// on a noisy machine. Reported: the median CPU time of Draw for each
// (debug_us, plain_us, ratio) and each frame's OpenGL draw calls
// (calls_debug, calls_plain). Needs a display:
//
//   xvfb-run -a bench_debug --benchmark_counters_tabular=true
//
// The tree view's rows: BM_TreeViewFrame is the same comparison on a quadtree
// floor where nearly every cell is its own leaf, so the view meets about as
// many leaves as it has cells (the most it can): Draw with the tree view on
// (tree_us) and off (plain_us), and the draw calls of each. BM_TreeViewWalk
// times the tree view's walk over a moved window (walk_us) beside the
// quadtree floor's own refill of that window, GetContent (fill_us).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "bench/floor_files.hpp"
#include "configuration/configuration.hpp"
#include "game/game.hpp"
#include "game/test_settings.hpp"

namespace {

using qtree::configuration::Global;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

class TimedGame : public qtree::game::Game {
 public:
  void Draw(qtree::engine::Image& screen) override {
    const auto t0 = Clock::now();
    Game::Draw(screen);
    lastDraw = Clock::now() - t0;
  }
  Clock::duration lastDraw{};
};

// Runs the game on a hidden window for the state's iterations, switching `on` from frame to
// frame, and reports the median CPU time of Draw with it on (<name>_us) and off (plain_us),
// their ratio, and each one's OpenGL draw calls (calls_<name>, calls_plain). The first two
// frames warm up (texture uploads, the screen's growth) and are not counted. False when the
// game could not run (the state then says why).
bool timeOnAndOff(benchmark::State& state, TimedGame& game, const std::string& name, bool& on,
                  std::function<qtree::engine::InputState(std::int64_t)> input) {
  std::int64_t frames = 0;
  std::vector<double> drawSeconds[2];
  std::int64_t calls[2] = {0, 0};
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.clock = [&frames] { return static_cast<double>(frames) / 60.0; };
  options.input = std::move(input);
  options.afterFrame = [&](const qtree::engine::FrameReport& report) {
    if (frames >= 2) {
      drawSeconds[on ? 1 : 0].push_back(seconds(game.lastDraw));
      calls[on ? 1 : 0] = report.drawCalls;
      state.SetIterationTime(seconds(game.lastDraw));
    }
    ++frames;
    on = !on;
    return frames < 2 || state.KeepRunning();
  };
  if (const qtree::engine::Error error = qtree::engine::RunGame(game, options)) {
    state.SkipWithError(error->c_str());
    return false;
  }
  const double with = median(drawSeconds[1]);
  const double plain = median(drawSeconds[0]);
  state.counters[name + "_us"] = with * 1e6;
  state.counters["plain_us"] = plain * 1e6;
  state.counters["ratio"] = with / plain;
  state.counters["calls_" + name] = static_cast<double>(calls[1]);
  state.counters["calls_plain"] = static_cast<double>(calls[0]);
  return true;
}

void BM_DebugFrame(benchmark::State& state) {
  const auto saved = Global;
  qtree::assets::Load();
  qtree::game::UseGridSettings(64, 48);
  TimedGame game;
  game.Init();
  // Floor columns 0 ... 63 and rows 0 ... 47: every label fits its tile.
  game.character.X = Global.ScreenCenterTileX;
  game.character.Y = Global.ScreenCenterTileY;
  timeOnAndOff(state, game, "debug", Global.DebugMode,
               [](std::int64_t) { return qtree::engine::InputState{}; });
  Global = saved;
}
BENCHMARK(BM_DebugFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(600);

// A 256 x 256 floor of random cells as a file, and settings for a 64 x 48
// view of it as the quadtree floor.
struct RandomQuadtreeFloor {
  RandomQuadtreeFloor() {
    std::ofstream(path) << qtree::bench::floorText(qtree::bench::randomFloor(256, 7), 7);
    qtree::game::UseGridSettings(64, 48);
    Global.FloorKind = 2;
    Global.FloorFile = path;
  }
  ~RandomQuadtreeFloor() { std::remove(path.c_str()); }
  // One file a process: two benchmark runs side by side do not share it.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("bench_tree_view_floor_" + std::to_string(getpid()) + ".txt"))
                         .string();
};

void BM_TreeViewFrame(benchmark::State& state) {
  const auto saved = Global;
  qtree::assets::Load();
  const RandomQuadtreeFloor floor;
  TimedGame game;
  game.Init();
  // The view's top-left cell on the floor's (0, 0): every view cell a floor cell.
  game.character.X = Global.ScreenCenterTileX;
  game.character.Y = Global.ScreenCenterTileY;
  // T goes down in the first tick only: the view is walked once, then only
  // shown or not.
  const bool ran = timeOnAndOff(state, game, "tree", game.treeView.on, [](std::int64_t tick) {
    qtree::engine::InputState input;
    if (tick == 0) input.held = qtree::engine::Keys({qtree::engine::Key::T});
    return input;
  });
  if (ran) state.counters["leaves"] = static_cast<double>(game.treeView.LeavesInView());
  Global = saved;
}
BENCHMARK(BM_TreeViewFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_TreeViewWalk(benchmark::State& state) {
  const auto saved = Global;
  const RandomQuadtreeFloor floor;
  qtree::game::Game game;
  game.Init();
  qtree::engine::SetInputForTesting({qtree::engine::Keys({qtree::engine::Key::T}), 0, 0});
  (void)game.Update();
  std::vector<double> walkSeconds, fillSeconds;
  std::int64_t step = 0;
  for (auto _ : state) {
    // A window one cell further along each time, over the floor's first 128 columns.
    const std::int64_t left = step++ % 128;
    const auto t0 = Clock::now();
    game.floor.Update(left + Global.ScreenCenterTileX, Global.ScreenCenterTileY);
    const auto t1 = Clock::now();
    game.treeView.Update(game.floor, left, 0);
    const auto t2 = Clock::now();
    fillSeconds.push_back(seconds(t1 - t0));
    walkSeconds.push_back(seconds(t2 - t1));
    state.SetIterationTime(seconds(t2 - t1));
  }
  const double walk = median(walkSeconds);
  const double fill = median(fillSeconds);
  state.counters["walk_us"] = walk * 1e6;
  state.counters["fill_us"] = fill * 1e6;
  state.counters["ratio"] = walk / fill;
  state.counters["leaves"] = static_cast<double>(game.treeView.LeavesInView());
  Global = saved;
}
BENCHMARK(BM_TreeViewWalk)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
