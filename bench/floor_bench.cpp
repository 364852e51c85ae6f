// Speed of the floor: reading a floor file, refilling the view window, drawing it.
//
// Each figure is timed beside a baseline in the same iterations and the ratio
// is reported as a counter, so it holds on a noisy machine:
//   BM_ReadFloorFile   the reader on a 4096 x 4096 floor file, its line per
//                      character going to /dev/null, beside one buffered pass
//                      that writes the very same diagnostic bytes (ratio, goal
//                      at most 4); BM_ReadFloorFileQuiet is the same read
//                      without those lines
//   BM_Update/<source> one tick's refill of a 64 x 48 window, the camera
//                      walking tile by tile over a 4096 x 4096 floor, beside
//                      memcpy of the window's bytes; <source> is checkerboard, file or
//                      quadtree (FloorKind 0, 1, 2)
//   BM_Tick/<source>   one whole game tick (debug key, blocking, character,
//                      camera, floor) with the character walking a square
//                      under held arrow keys and the camera following,
//                      beside the floor's refill alone at the camera
//                      positions that walk visited (ratio)
//   BM_DrawFrame       Floor::Draw of a 64 x 48 view at TileSize 16 on the real
//                      renderer (needs a display: run under xvfb-run -a), its
//                      CPU time and the frame's OpenGL draw calls
// The floor is generated from a seed at start (map-like regions, a few
// non-digits and multi-byte characters, ragged rows) and the file written to
// /tmp is removed at the end; nothing large is committed.
//
// The program runs with glibc's huge pages for its heap (cmd/main.cpp), which
// spares most of the page faults of the rows; set them here the same way to
// measure the reader as the program runs it:
//
//   GLIBC_TUNABLES=glibc.malloc.hugetlb=1 xvfb-run -a bench_floor --benchmark_counters_tabular=true
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "bench/floor_files.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "engine/run.hpp"
#include "floor/floor.hpp"
#include "game/game.hpp"
#include "log/log.hpp"
#include "quadtree/quadtree.hpp"

namespace {

using qtree::configuration::Global;
using qtree::floor::Floor;
using qtree::quadtree::Rows;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSide = 4096;
constexpr std::int64_t kWindowX = 64, kWindowY = 48;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Fixture {
  Rows rows;
  std::string text;
  std::string path;
  Fixture()
      : rows(qtree::bench::mapFloor(kSide, 20240305)), text(qtree::bench::floorText(rows, 7)) {
    path = "/tmp/qtree_floor_bench_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
  }
  ~Fixture() { std::remove(path.c_str()); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

int devNull() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(devNull(), bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The baseline: the reader's diagnostic bytes for `text`, made in one pass
// into a 64 KiB buffer written out whenever it fills. Gives the byte count.
std::int64_t writeDiagnostics(std::string_view text, std::string_view prefix) {
  static char buffer[1 << 16];
  std::size_t used = 0;
  std::int64_t total = 0;
  auto put = [&](std::string_view bytes) {
    if (used + bytes.size() > sizeof(buffer)) {
      writeAll({buffer, used});
      total += static_cast<std::int64_t>(used);
      used = 0;
    }
    std::memcpy(buffer + used, bytes.data(), bytes.size());
    used += bytes.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') continue;
    put(prefix);
    if (c >= '0' && c <= '9') {
      const char line[] = {c, ' ', 'o', 'k', '\n'};
      put({line, sizeof(line)});
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      put("0 parse \"\xC3\xA9\": invalid syntax\n");
      ++i;
    } else {
      const char line[] = {'0', ' ', 'p', 'a', 'r', 's', 'e', ' ', '"', c,   '"', ':', ' ', 'i',
                           'n', 'v', 'a', 'l', 'i', 'd', ' ', 's', 'y', 'n', 't', 'a', 'x', '\n'};
      put({line, sizeof(line)});
    }
  }
  writeAll({buffer, used});
  return total + static_cast<std::int64_t>(used);
}

void BM_ReadFloorFile(benchmark::State& state) {
  const Fixture& f = fixture();
  std::int64_t logged = 0;
  qtree::log::SetSinkForTesting([&logged](std::string_view bytes) {
    logged += static_cast<std::int64_t>(bytes.size());
    writeAll(bytes);
  });
  // Any moment's prefix has the same length; the reader's lines carry the
  // real clock's.
  char prefix[32];
  std::time_t when = std::time(nullptr);
  std::tm local{};
  localtime_r(&when, &local);
  const std::size_t prefixBytes =
      std::strftime(prefix, sizeof(prefix), "%Y/%m/%d %H:%M:%S ", &local);

  std::int64_t cells = 0, baselineBytes = 0;
  double readerSeconds = 0, baselineSeconds = 0;
  for (auto _ : state) {
    logged = 0;
    const auto t0 = Clock::now();
    const qtree::quadtree::ByteRows rows = qtree::floor::readFloorFromFile(f.path);
    const auto t1 = Clock::now();
    baselineBytes = writeDiagnostics(f.text, {prefix, prefixBytes});
    const auto t2 = Clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    readerSeconds += seconds(t1 - t0);
    baselineSeconds += seconds(t2 - t1);
    cells = rows.cellCount();
  }
  qtree::log::SetSinkForTesting({});
  if (logged != baselineBytes)
    state.SkipWithError("the baseline wrote other bytes than the reader");
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["diag_MB"] = static_cast<double>(logged) / 1e6;
  state.counters["baseline_cells/s"] =
      static_cast<double>(cells) * static_cast<double>(state.iterations()) / baselineSeconds;
  state.counters["ratio"] = readerSeconds / baselineSeconds;
}
BENCHMARK(BM_ReadFloorFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The reader without its line per character: what the rows alone cost.
void BM_ReadFloorFileQuiet(benchmark::State& state) {
  const Fixture& f = fixture();
  std::int64_t cells = 0;
  for (auto _ : state) {
    const qtree::quadtree::ByteRows rows =
        qtree::floor::readFloorFromFile(f.path, qtree::floor::Diagnostics::Skip);
    cells = rows.cellCount();
  }
  state.SetItemsProcessed(state.iterations() * cells);
}
BENCHMARK(BM_ReadFloorFileQuiet)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading a 4096 x 4096 floor file as the start does and as a reload does (only a regular file,
// a failed read or a change while reading refused), on the file and the quadtree floors: a
// reload costs what the start's reading costs.
void BM_LoadFloor(benchmark::State& state, std::int64_t kind, qtree::floor::FloorRead how) {
  const std::string path = [] {
    const std::string p = "/tmp/qtree_bench_load_4096.txt";
    std::ofstream file(p, std::ios::binary);
    std::mt19937 random(7);
    std::vector<char> values(512 * 512);
    for (char& v : values) v = static_cast<char>('0' + random() % 5);
    std::string line(4097, '\n');
    for (int y = 0; y < 4096; ++y) {
      for (int x = 0; x < 4096; ++x) line[x] = values[(y / 8) * 512 + x / 8];
      file << line;
    }
    return p;
  }();
  const qtree::configuration::Configuration saved = qtree::configuration::Global;
  qtree::configuration::Global.FloorKind = kind;
  for (auto _ : state) {
    qtree::floor::Floor floor;
    if (floor.Load(path, qtree::floor::Diagnostics::Skip, how)) state.SkipWithError("no floor");
    benchmark::DoNotOptimize(floor.fileStamp);
  }
  qtree::configuration::Global = saved;
  std::remove(path.c_str());
}
BENCHMARK_CAPTURE(BM_LoadFloor, file_start, 1, qtree::floor::FloorRead::AtStart)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadFloor, file_reload, 1, qtree::floor::FloorRead::Again)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadFloor, quadtree_start, 2, qtree::floor::FloorRead::AtStart)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadFloor, quadtree_reload, 2, qtree::floor::FloorRead::Again)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Update(benchmark::State& state, std::int64_t kind) {
  const Fixture& f = fixture();
  const auto saved = Global;
  Global.NumTileX = kWindowX;
  Global.NumTileY = kWindowY;
  Global.ScreenCenterTileX = kWindowX / 2;
  Global.ScreenCenterTileY = kWindowY / 2;
  Global.FloorKind = kind;
  Floor floor;
  floor.content.assign(kWindowY, std::vector<std::int64_t>(kWindowX, 0));
  if (kind == 1) floor.fullContent = qtree::quadtree::ByteRows(f.rows);
  if (kind == 2) floor.quadtreeContent = qtree::quadtree::MakeFromRows(f.rows);

  // The camera walks as in the game, one tile at a time in any direction,
  // from the middle of the floor; the same walk for every kind.
  std::mt19937_64 rng(99);
  std::vector<std::pair<std::int64_t, std::int64_t>> cameras(1 << 16);
  std::int64_t camX = kSide / 2, camY = kSide / 2;
  for (auto& [x, y] : cameras) {
    const auto step = rng() % 4;
    camX += step == 0 ? 1 : step == 1 ? -1 : 0;
    camY += step == 2 ? 1 : step == 3 ? -1 : 0;
    x = camX;
    y = camY;
  }
  std::vector<std::int64_t> source(kWindowX * kWindowY, 1);
  // An iteration is kTicks refills and kTicks copies, so the clock is read
  // rarely enough not to weigh on either.
  constexpr int kTicks = 16;
  double updateSeconds = 0, memcpySeconds = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kTicks; ++i) {
      const auto [x, y] = cameras[next++ % cameras.size()];
      floor.Update(x, y);
      benchmark::DoNotOptimize(floor.content[0].data());
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kTicks; ++i) {
      source[static_cast<std::size_t>(i)] = i;  // a new window each time
      for (std::int64_t y = 0; y < kWindowY; ++y) {
        std::memcpy(floor.content[y].data(), source.data() + y * kWindowX,
                    kWindowX * sizeof(std::int64_t));
      }
      benchmark::DoNotOptimize(floor.content[0].data());
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    updateSeconds += seconds(t1 - t0);
    memcpySeconds += seconds(t2 - t1);
  }
  const double ticks = static_cast<double>(state.iterations()) * kTicks;
  state.SetItemsProcessed(static_cast<std::int64_t>(ticks));
  state.counters["update_ns"] = updateSeconds / ticks * 1e9;
  state.counters["memcpy_ns"] = memcpySeconds / ticks * 1e9;
  state.counters["ratio"] = updateSeconds / memcpySeconds;
  Global = saved;
}
// Rows are named after the floor's source (FloorKind 0, 1 and 2).
BENCHMARK_CAPTURE(BM_Update, checkerboard, 0)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_Update, file, 1)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_Update, quadtree, 2)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_Tick(benchmark::State& state, std::int64_t kind) {
  const Fixture& f = fixture();
  const auto saved = Global;
  Global.NumTileX = kWindowX;
  Global.NumTileY = kWindowY;
  Global.TileSize = 16;
  Global.NumCharacterAnimImages = 4;
  Global.NumFramePerCharacterAnimImage = 5;
  Global.CameraMode = 1;
  Global.FloorKind = kind;
  qtree::configuration::setComputedFields();
  // As Game::Init would make it, without reading the file again.
  qtree::game::Game game;
  game.floor.content.assign(kWindowY, std::vector<std::int64_t>(kWindowX, 0));
  if (kind == 1) game.floor.fullContent = qtree::quadtree::ByteRows(f.rows);
  if (kind == 2) game.floor.quadtreeContent = qtree::quadtree::MakeFromRows(f.rows);
  game.character.Init(kSide, kSide);
  game.camera.Init(game.character.X, game.character.Y);

  // A square walk: each arrow held for 420 ticks (20 tiles), round and round.
  using qtree::engine::Key;
  const Key arrows[] = {Key::ArrowRight, Key::ArrowDown, Key::ArrowLeft, Key::ArrowUp};
  constexpr int kTicks = 16;
  std::vector<std::pair<std::int64_t, std::int64_t>> visited(kTicks);
  double tickSeconds = 0, updateSeconds = 0;
  std::int64_t tick = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kTicks; ++i, ++tick) {
      qtree::engine::SetInputForTesting({qtree::engine::Keys({arrows[(tick / 420) % 4]}), 0, 0});
      benchmark::DoNotOptimize(game.Update());
      visited[static_cast<std::size_t>(i)] = {game.camera.X, game.camera.Y};
    }
    const auto t1 = Clock::now();
    for (const auto& [x, y] : visited) {
      game.floor.Update(x, y);
      benchmark::DoNotOptimize(game.floor.content[0].data());
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    tickSeconds += seconds(t1 - t0);
    updateSeconds += seconds(t2 - t1);
  }
  const double ticks = static_cast<double>(state.iterations()) * kTicks;
  state.SetItemsProcessed(static_cast<std::int64_t>(ticks));
  state.counters["tick_ns"] = tickSeconds / ticks * 1e9;
  state.counters["floor_update_ns"] = updateSeconds / ticks * 1e9;
  state.counters["ratio"] = tickSeconds / updateSeconds;
  Global = saved;
}
BENCHMARK_CAPTURE(BM_Tick, checkerboard, 0)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_Tick, file, 1)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BM_Tick, quadtree, 2)->UseManualTime()->Unit(benchmark::kNanosecond);

// Draws the floor onto the screen each frame and times only that call.
class DrawGame : public qtree::engine::Game {
 public:
  explicit DrawGame(const Floor& floor) : floor_(floor) {}
  qtree::engine::Error Update() override { return std::nullopt; }
  void Draw(qtree::engine::Image& screen) override {
    const auto t0 = Clock::now();
    floor_.Draw(screen);
    lastDraw = Clock::now() - t0;
  }
  void Layout(std::int64_t, std::int64_t, std::int64_t& w, std::int64_t& h) override {
    w = kWindowX * 16;
    h = kWindowY * 16;
  }
  Clock::duration lastDraw{};

 private:
  const Floor& floor_;
};

void BM_DrawFrame(benchmark::State& state) {
  const auto saved = Global;
  Global.TileSize = 16;
  qtree::assets::Load();
  const Fixture& f = fixture();
  Floor floor;
  floor.content.assign(kWindowY, std::vector<std::int64_t>(kWindowX, 0));
  Global.NumTileX = kWindowX;
  Global.NumTileY = kWindowY;
  Global.ScreenCenterTileX = kWindowX / 2;
  Global.ScreenCenterTileY = kWindowY / 2;
  Global.FloorKind = 1;
  floor.fullContent = qtree::quadtree::ByteRows(f.rows);
  floor.Update(100, 100);
  floor.fullContent.clear();

  DrawGame game(floor);
  std::int64_t frames = 0, drawCalls = 0;
  auto lastFrame = Clock::now();
  double frameSeconds = 0;
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.clock = [&frames] { return static_cast<double>(frames) / 60.0; };
  options.input = [](std::int64_t) { return qtree::engine::InputState{}; };
  bool started = false;
  options.afterFrame = [&](const qtree::engine::FrameReport& report) {
    const auto now = Clock::now();
    if (started) {
      state.SetIterationTime(seconds(game.lastDraw));
      frameSeconds += seconds(now - lastFrame);
      drawCalls = report.drawCalls;
    }
    lastFrame = now;
    ++frames;
    started = true;
    return state.KeepRunning();
  };
  const qtree::engine::Error error = qtree::engine::RunGame(game, options);
  if (error) {
    state.SkipWithError(error->c_str());
  } else {
    state.counters["draw_calls"] = static_cast<double>(drawCalls);
    state.counters["frame_us"] = frameSeconds / static_cast<double>(state.iterations()) * 1e6;
  }
  Global = saved;
}
BENCHMARK(BM_DrawFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
