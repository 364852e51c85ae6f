// How long a floor file changed on disk takes to show: the real loop on a hidden window, the
// file replaced by rename at a random moment, timed from the rename to the end of the first
// frame that shows the new floor. Prints each round and the median.
//
//   xvfb-run -a bench_reload_latency [rounds=10]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "game/game.hpp"

namespace {

using qtree::configuration::Global;
using Clock = std::chrono::steady_clock;

void writeFloor(const std::string& path, char digit) {
  {
    std::ofstream file(path + ".new");
    for (int y = 0; y < 64; ++y) file << std::string(64, digit) << "\n";
  }
  std::filesystem::rename(path + ".new", path);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string path =
      (std::filesystem::temp_directory_path() / "reload_latency_floor.txt").string();
  writeFloor(path, '0');
  qtree::assets::Load();
  Global = {};
  Global.NumTileX = 20;
  Global.NumTileY = 15;
  Global.TileSize = 16;
  Global.NumCharacterAnimImages = 4;
  Global.NumFramePerCharacterAnimImage = 5;
  Global.CameraMode = 1;
  Global.FloorKind = 2;
  Global.FloorFile = path;
  qtree::configuration::setComputedFields();
  qtree::game::Game game;
  game.Init(qtree::floor::Diagnostics::Skip);

  std::mt19937 random(12345);
  std::vector<double> latencies;
  int round = 0;
  char digit = '0';
  Clock::time_point renamedAt{}, nextRename = Clock::now() + std::chrono::milliseconds(500);
  bool waiting = false;
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.input = [](std::int64_t) { return qtree::engine::InputState{}; };
  options.afterFrame = [&](const qtree::engine::FrameReport& report) {
    const Clock::time_point now = Clock::now();
    if (waiting) {
      // View cell (12, 8), floor (2, 1): the quadtree floor measures no first row, so the
      // character starts on floor (0, 0), the view's centre; away from it and the notice.
      const qtree::engine::Pixels pixels = report.readScreen();
      const int value = digit - '0';
      if (pixels.At(12 * 16 + 8, 8 * 16 + 8) == qtree::assets::FloorImage.At(value * 16 + 8, 8)) {
        const double ms = std::chrono::duration<double, std::milli>(now - renamedAt).count();
        latencies.push_back(ms);
        std::printf("round %d: %.1f ms\n", round, ms);
        waiting = false;
        ++round;
        // The next change at a random moment of the look's second.
        nextRename = now + std::chrono::milliseconds(300 + random() % 1000);
      }
    } else if (now >= nextRename) {
      if (round == rounds) return false;
      digit = digit == '1' ? '2' : '1';
      writeFloor(path, digit);
      renamedAt = Clock::now();
      waiting = true;
    }
    return true;
  };
  if (auto error = qtree::engine::RunGame(game, options)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  std::filesystem::remove(path);
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return 1;
  std::printf("median %.1f ms, min %.1f ms, max %.1f ms over %zu rounds\n",
              latencies[latencies.size() / 2], latencies.front(), latencies.back(),
              latencies.size());
  return 0;
}
