// Speed of a debug frame: Game::Draw of a 64 x 48 view at TileSize 16 with
// the overlay (grid, a label under every column and beside every row, the
// camera box, the panel) beside the same frame without it, on the real
// renderer. Frames alternate between the two in one run, so the ratio holds
// on a noisy machine. Reported: the median CPU time of Draw for each
// (draw_us_debug, draw_us_plain, ratio) and each frame's OpenGL draw calls
// (calls_debug, calls_plain). Needs a display:
//
//   xvfb-run -a bench_debug --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "assets/assets.hpp"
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

void BM_DebugFrame(benchmark::State& state) {
  const auto saved = Global;
  qtree::assets::Load();
  qtree::game::UseGridSettings(64, 48);
  TimedGame game;
  game.Init();
  // Floor columns 0 ... 63 and rows 0 ... 47: every label fits its tile.
  game.character.X = Global.ScreenCenterTileX;
  game.character.Y = Global.ScreenCenterTileY;

  std::int64_t frames = 0;
  std::vector<double> drawSeconds[2];
  std::int64_t calls[2] = {0, 0};
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.clock = [&frames] { return static_cast<double>(frames) / 60.0; };
  options.input = [](std::int64_t) { return qtree::engine::InputState{}; };
  options.afterFrame = [&](const qtree::engine::FrameReport& report) {
    // The first two frames warm up (texture uploads, the screen's growth).
    if (frames >= 2) {
      const int debug = Global.DebugMode ? 1 : 0;
      drawSeconds[debug].push_back(seconds(game.lastDraw));
      calls[debug] = report.drawCalls;
      state.SetIterationTime(seconds(game.lastDraw));
    }
    ++frames;
    Global.DebugMode = !Global.DebugMode;
    return frames < 2 || state.KeepRunning();
  };
  const qtree::engine::Error error = qtree::engine::RunGame(game, options);
  if (error) {
    state.SkipWithError(error->c_str());
  } else {
    const double debug = median(drawSeconds[1]);
    const double plain = median(drawSeconds[0]);
    state.counters["draw_us_debug"] = debug * 1e6;
    state.counters["draw_us_plain"] = plain * 1e6;
    state.counters["ratio"] = debug / plain;
    state.counters["calls_debug"] = static_cast<double>(calls[1]);
    state.counters["calls_plain"] = static_cast<double>(calls[0]);
  }
  Global = saved;
}
BENCHMARK(BM_DebugFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
