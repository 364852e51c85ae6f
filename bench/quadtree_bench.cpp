// Speed of the quadtree: building it from rows, filling view windows from it, and editing it.
//
// Every figure is measured beside a baseline timed in the same iterations, so the ratios hold on
// a noisy machine. Floors are generated from a seed:
//   random   cells 0..4 drawn independently: nearly every cell is its own leaf (the worst case)
//   map      water with islands of grass behind sand beaches, paved roads and plank plazas
//   uniform  grass everywhere
//
//   bench_quadtree --benchmark_counters_tabular=true --benchmark_repetitions=3
//                  --benchmark_report_aggregates_only=true
//
// The edits run on the floors the program reads from `bench_make_floor random|map 4096 7`,
// generated here in memory.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/floor_files.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"

namespace {

using qtree::quadtree::MakeFromRows;
using qtree::quadtree::Quadtree;
using qtree::quadtree::Rows;
using Clock = std::chrono::steady_clock;

enum Kind { kRandom, kMap, kUniform };

std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

Rows randomFloor(std::int64_t side, std::uint64_t seed) {
  Rows rows(side, std::vector<std::int64_t>(side));
  for (auto& row : rows) {
    for (auto& cell : row) {
      cell = static_cast<std::int64_t>(splitMix(seed) % 5);
    }
  }
  return rows;
}

// Features keep their size in cells whatever the floor's size, as a game map's would; their
// number grows with the area.
Rows mapFloor(std::int64_t side, std::uint64_t seed) {
  constexpr std::int64_t kGrass = 0, kSand = 1, kStone = 2, kPlanks = 3, kWater = 4;
  Rows rows(side, std::vector<std::int64_t>(side, kWater));
  std::mt19937_64 rng(seed);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  const auto at = [&rows](std::int64_t x, std::int64_t y) -> std::int64_t& { return rows[y][x]; };
  const auto inside = [side](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < side && y < side;
  };
  for (std::int64_t n = side * side / 30000; n > 0; --n) {
    const std::int64_t cx = pick(0, side - 1), cy = pick(0, side - 1), r = pick(16, 128);
    for (std::int64_t y = cy - r; y <= cy + r; ++y) {
      for (std::int64_t x = cx - r; x <= cx + r; ++x) {
        const std::int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (inside(x, y) && d2 <= r * r) {
          at(x, y) = d2 <= (r - 3) * (r - 3) ? kGrass : kSand;
        }
      }
    }
  }
  for (std::int64_t n = side / 64; n > 0; --n) {
    const bool across = pick(0, 1) == 0;
    const std::int64_t at0 = pick(0, side - 3), from = pick(0, side - 1),
                       length = pick(side / 8, side / 2);
    for (std::int64_t i = from; i < from + length && i < side; ++i) {
      for (std::int64_t w = 0; w < 3; ++w) {
        std::int64_t& cell = across ? at(i, at0 + w) : at(at0 + w, i);
        if (cell == kGrass || cell == kSand) {
          cell = kStone;
        }
      }
    }
  }
  for (std::int64_t n = side * side / 100000; n > 0; --n) {
    const std::int64_t x0 = pick(0, side - 1), y0 = pick(0, side - 1);
    const std::int64_t x1 = std::min(side, x0 + pick(8, 48)), y1 = std::min(side, y0 + pick(8, 48));
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) {
        at(x, y) = kPlanks;
      }
    }
  }
  return rows;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case kRandom:
      return "random";
    case kMap:
      return "map";
    case kUniform:
      return "uniform";
  }
  return "?";
}

// Floors and trees are built once per size and kind and kept for the whole run.
const Rows& floorOf(Kind kind, std::int64_t side) {
  static std::map<std::pair<Kind, std::int64_t>, Rows> cache;
  auto [it, fresh] = cache.try_emplace({kind, side});
  if (fresh) {
    switch (kind) {
      case kRandom:
        it->second = randomFloor(side, 1);
        break;
      case kMap:
        it->second = mapFloor(side, 2);
        break;
      case kUniform:
        it->second = Rows(side, std::vector<std::int64_t>(side, 0));
        break;
    }
  }
  return it->second;
}

const Quadtree& treeOf(Kind kind, std::int64_t side) {
  static std::map<std::pair<Kind, std::int64_t>, Quadtree> cache;
  auto [it, fresh] = cache.try_emplace({kind, side});
  if (fresh) {
    it->second = MakeFromRows(floorOf(kind, side));
  }
  return it->second;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// This thread's processor time in seconds: beside the wall time, what a busy machine's other
// processes do not add to.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The rows as MakeFromRows takes them: 64-bit cells, or a byte a cell as the floor file's reader
// keeps them (and as the quadtree floor builds them while reading).
const Rows& inputOf(const Rows& rows, const Rows*) { return rows; }
qtree::quadtree::ByteRows inputOf(const Rows& rows, const qtree::quadtree::ByteRows*) {
  return qtree::quadtree::ByteRows(rows);
}
const std::int64_t* cellsOf(const Rows& rows, std::int64_t y) { return rows[y].data(); }
const std::int8_t* cellsOf(const qtree::quadtree::ByteRows& rows, std::int64_t y) {
  return rows.row(y).cells;
}

// MakeFromRows beside copying the same cells into one fresh buffer. Both allocate and touch
// fresh pages every iteration (see main), as a build at start-up does.
template <class Input>
void BM_MakeFromRows(benchmark::State& state, Kind kind) {
  const std::int64_t side = state.range(0);
  const auto& rows = inputOf(floorOf(kind, side), static_cast<const Input*>(nullptr));
  using Cell = std::remove_cv_t<std::remove_pointer_t<decltype(cellsOf(rows, 0))>>;
  const double cells = static_cast<double>(side * side);
  double makeTime = 0, copyTime = 0, makeFaults = 0, copyFaults = 0;
  qtree::quadtree::Stats stats;
  bool counted = false;
  for (auto _ : state) {
    const long f0 = minorFaults();
    const auto t0 = Clock::now();
    auto copy = std::make_unique_for_overwrite<Cell[]>(side * side);
    for (std::int64_t y = 0; y < side; ++y) {
      std::memcpy(copy.get() + y * side, cellsOf(rows, y), side * sizeof(Cell));
    }
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    const long f1 = minorFaults();
    Quadtree tree = MakeFromRows(rows);
    benchmark::DoNotOptimize(tree.groups.data());
    const auto t2 = Clock::now();
    const long f2 = minorFaults();
    copyFaults += static_cast<double>(f1 - f0);
    makeFaults += static_cast<double>(f2 - f1);
    state.SetIterationTime(seconds(t2 - t1));
    makeTime += seconds(t2 - t1);
    copyTime += seconds(t1 - t0);
    if (!counted) {
      stats = tree.GetStats();
      counted = true;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["make_ns/cell"] = makeTime / n / cells * 1e9;
  state.counters["copy_ns/cell"] = copyTime / n / cells * 1e9;
  state.counters["make/copy"] = makeTime / copyTime;
  state.counters["copy_faults"] = copyFaults / n;
  state.counters["make_faults"] = makeFaults / n;
  state.counters["nodes/cell"] = static_cast<double>(stats.nodeCount) / cells;
  state.counters["bytes/cell"] = static_cast<double>(stats.treeBytes) / cells;
}

// GetContent beside three ways of producing the same window: copying it row by row out of the
// rows (what the file floor does), one memcpy of its bytes from a contiguous source (the speed
// limit), and a point lookup from the root for every cell.
void BM_GetContent(benchmark::State& state, Kind kind) {
  const std::int64_t side = state.range(0);
  const std::int64_t width = state.range(1);
  const std::int64_t height = state.range(2);
  const Rows& rows = floorOf(kind, side);
  const Quadtree& tree = treeOf(kind, side);
  const std::int64_t cells = width * height;

  // Windows wholly inside the floor, so every way fills the same cells from the floor.
  std::mt19937_64 rng(3);
  std::vector<std::pair<std::int64_t, std::int64_t>> positions(
      static_cast<std::size_t>(std::clamp<std::int64_t>(65536 / cells, 8, 256)));
  for (auto& [x, y] : positions) {
    x = std::uniform_int_distribution<std::int64_t>(0, side - width)(rng);
    y = std::uniform_int_distribution<std::int64_t>(0, side - height)(rng);
  }
  Rows window(height, std::vector<std::int64_t>(width));
  std::vector<std::int64_t> flatSource(cells, 1), flatWindow(cells);

  double treeTime = 0, directTime = 0, memcpyTime = 0, pointTime = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& [x, y] : positions) {
      tree.GetContent(x, y, window);
      benchmark::ClobberMemory();
    }
    auto t1 = Clock::now();
    treeTime += seconds(t1 - t0);
    state.SetIterationTime(seconds(t1 - t0));

    t0 = Clock::now();
    for (const auto& [x, y] : positions) {
      for (std::int64_t r = 0; r < height; ++r) {
        const std::int64_t* from = rows[y + r].data() + x;
        std::copy(from, from + width, window[r].data());
      }
      benchmark::ClobberMemory();
    }
    t1 = Clock::now();
    directTime += seconds(t1 - t0);

    t0 = Clock::now();
    for (std::size_t i = 0; i < positions.size(); ++i) {
      std::memcpy(flatWindow.data(), flatSource.data(), cells * sizeof(std::int64_t));
      benchmark::ClobberMemory();
    }
    t1 = Clock::now();
    memcpyTime += seconds(t1 - t0);

    t0 = Clock::now();
    for (const auto& [x, y] : positions) {
      for (std::int64_t r = 0; r < height; ++r) {
        std::int64_t* out = window[r].data();
        for (std::int64_t c = 0; c < width; ++c) {
          out[c] = tree.GetCell(x + c, y + r);
        }
      }
      benchmark::ClobberMemory();
    }
    t1 = Clock::now();
    pointTime += seconds(t1 - t0);
  }
  const double perCell = 1e9 / static_cast<double>(state.iterations()) /
                         static_cast<double>(positions.size()) / static_cast<double>(cells);
  state.counters["tree_ns/cell"] = treeTime * perCell;
  state.counters["direct_ns/cell"] = directTime * perCell;
  state.counters["memcpy_ns/cell"] = memcpyTime * perCell;
  state.counters["point_ns/cell"] = pointTime * perCell;
  state.counters["tree/direct"] = treeTime / directTime;
  state.counters["tree/memcpy"] = treeTime / memcpyTime;
  state.counters["point/tree"] = pointTime / treeTime;
}

// The rows of the floor file that `bench_make_floor <kind> <side> <seed>` writes, as the reader
// gives them: a digit its value, any other byte 0.
const Rows& fileFloorOf(Kind kind) {
  static std::map<Kind, Rows> cache;
  auto [it, fresh] = cache.try_emplace(kind);
  if (fresh) {
    constexpr std::int64_t kSide = 4096;
    constexpr std::uint64_t kSeed = 7;
    const std::string text =
        qtree::bench::floorText(kind == kMap ? qtree::bench::mapFloor(kSide, kSeed)
                                             : qtree::bench::randomFloor(kSide, kSeed),
                                kSeed);
    Rows& rows = it->second;
    rows.emplace_back();
    for (const char c : text) {
      if (c == '\n') {
        rows.emplace_back();
      } else {
        rows.back().push_back(c >= '0' && c <= '9' ? c - '0' : 0);
      }
    }
    rows.pop_back();  // after the final line feed
  }
  return it->second;
}

const Quadtree& fileTreeOf(Kind kind) {
  static std::map<Kind, Quadtree> cache;
  auto [it, fresh] = cache.try_emplace(kind);
  if (fresh) {
    it->second = MakeFromRows(fileFloorOf(kind));
  }
  return it->second;
}

std::int64_t widthOf(const Rows& rows) {
  std::int64_t width = 0;
  for (const auto& row : rows) width = std::max(width, static_cast<std::int64_t>(row.size()));
  return width;
}

// Random cells of the floor with random values 0..4, as a brush would paint them.
struct Edit {
  std::int64_t x, y, value;
};
std::vector<Edit> randomEdits(const Rows& rows, std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Edit> edits(count);
  for (Edit& e : edits) {
    do {
      e.y = static_cast<std::int64_t>(rng() % rows.size());
      e.x = static_cast<std::int64_t>(rng() % 4096);
    } while (e.x >= static_cast<std::int64_t>(rows[e.y].size()));
    e.value = static_cast<std::int64_t>(rng() % 5);
  }
  return edits;
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double percentile99(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + v.size() * 99 / 100, v.end());
  return v[v.size() * 99 / 100];
}

// One SetCell (with the SetSize the floor calls after it) beside two baselines timed in the
// same run: GetCell of a random cell, which walks a path like it without changing it, and
// building the whole tree from the floor's byte rows, as the program does at start-up. Each
// call is timed on its own, so the median is a single edit's.
void BM_SetCell(benchmark::State& state, Kind kind) {
  const Rows& rows = fileFloorOf(kind);
  const std::int64_t width = widthOf(rows);
  const auto height = static_cast<std::int64_t>(rows.size());
  const qtree::quadtree::ByteRows bytes(rows);
  // The tree the program edits is the one it built, in storage laid out and advised as the
  // build leaves it (a copy would lose the huge pages).
  const auto b0 = Clock::now();
  Quadtree tree = MakeFromRows(bytes);
  const double buildTime = seconds(Clock::now() - b0);
  const std::vector<Edit> edits = randomEdits(rows, 20000, 17);
  // A brush's strokes as well: runs of 64 cells side by side from random starts, whose paths
  // down share most of their nodes.
  std::vector<Edit> strokes = randomEdits(rows, edits.size(), 19);
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (i % 64 != 0) {
      strokes[i].y = strokes[i - 1].y;
      strokes[i].x =
          std::min(strokes[i - 1].x + 1, static_cast<std::int64_t>(rows[strokes[i].y].size()) - 1);
    }
  }
  std::vector<double> editNs(edits.size()), readNs(edits.size()), strokeNs(edits.size());
  std::vector<double> allEdits, allReads, allStrokes;
  std::int64_t sink = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
      // The read goes to another random cell, so neither finds the other's path in the cache.
      const Edit& e = edits[i];
      const Edit& other = edits[(i + edits.size() / 2) % edits.size()];
      auto t0 = Clock::now();
      sink += tree.GetCell(other.x, other.y);
      auto t1 = Clock::now();
      tree.SetCell(e.x, e.y, e.value);
      tree.SetSize(width, height);
      auto t2 = Clock::now();
      readNs[i] = std::chrono::duration<double, std::nano>(t1 - t0).count();
      editNs[i] = std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    for (std::size_t i = 0; i < strokes.size(); ++i) {
      const Edit& e = strokes[i];
      const auto t0 = Clock::now();
      tree.SetCell(e.x, e.y, e.value);
      tree.SetSize(width, height);
      strokeNs[i] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    }
    allStrokes.insert(allStrokes.end(), strokeNs.begin(), strokeNs.end());
    allEdits.insert(allEdits.end(), editNs.begin(), editNs.end());
    allReads.insert(allReads.end(), readNs.begin(), readNs.end());
    state.SetIterationTime(std::accumulate(editNs.begin(), editNs.end(), 0.0) * 1e-9 /
                           static_cast<double>(edits.size()));
  }
  benchmark::DoNotOptimize(sink);
  // The slowest edit: the first one that needs a group more than the build made room for grows
  // the storage a sixteenth (in place, as it is reserved; a copy of it where it is not).
  state.counters["edit_max_us"] = *std::max_element(allEdits.begin(), allEdits.end()) * 1e-3;
  const double editMedian = median(allEdits);
  state.counters["edit_med_ns"] = editMedian;
  state.counters["edit_p99_ns"] = percentile99(allEdits);
  state.counters["getcell_med_ns"] = median(allReads);
  state.counters["stroke_med_ns"] = median(allStrokes);
  state.counters["build_ms"] = buildTime * 1e3;
  state.counters["build/edit"] = buildTime * 1e9 / editMedian;
}

// FillRect of 1024 x 1024 cells at random places, each on a fresh copy of the floor's tree, beside
// setting the same cells in byte rows (what a floor of rows pays). The copy is made outside the
// timing, with room from an earlier fill, as an edited tree has it.
void BM_FillRect(benchmark::State& state, Kind kind) {
  constexpr std::int64_t kSize = 1024;
  const Rows& rows = fileFloorOf(kind);
  const std::int64_t width = widthOf(rows);
  const auto height = static_cast<std::int64_t>(rows.size());
  const Quadtree& original = fileTreeOf(kind);
  Quadtree tree = MakeFromRows(rows);  // storage advised as the build leaves it
  tree.FillRect(1, 1, 1 + kSize, 1 + kSize, 0);
  std::vector<std::vector<std::int8_t>> byteRows(rows.size());
  for (std::size_t y = 0; y < rows.size(); ++y) byteRows[y].assign(rows[y].size(), 1);
  std::mt19937_64 rng(5);
  double fillTime = 0, rowsTime = 0, fillCpu = 0;
  for (auto _ : state) {
    tree = original;
    const auto x = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(3000 - kSize));
    const auto y = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(4096 - kSize));
    const auto value = static_cast<std::int64_t>(rng() % 5);
    const double cpu0 = threadSeconds();
    auto t0 = Clock::now();
    tree.FillRect(x, y, x + kSize, y + kSize, value);
    tree.SetSize(width, height);
    auto t1 = Clock::now();
    fillCpu += threadSeconds() - cpu0;
    benchmark::DoNotOptimize(tree.root);
    fillTime += seconds(t1 - t0);
    state.SetIterationTime(seconds(t1 - t0));
    t0 = Clock::now();
    for (std::int64_t r = y; r < y + kSize; ++r) {
      std::memset(byteRows[r].data() + x, static_cast<int>(value), kSize);
    }
    benchmark::ClobberMemory();
    t1 = Clock::now();
    rowsTime += seconds(t1 - t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fill_ms"] = fillTime / n * 1e3;
  state.counters["fill_cpu_ms"] = fillCpu / n * 1e3;
  state.counters["rows_ms"] = rowsTime / n * 1e3;
  state.counters["fill/rows"] = fillTime / rowsTime;
}

// Storage after 1,000,000 random SetCells beside a fresh MakeFromRows of the same edited rows.
void BM_EditBytes(benchmark::State& state, Kind kind) {
  const Rows& original = fileFloorOf(kind);
  const std::int64_t width = widthOf(original);
  const auto height = static_cast<std::int64_t>(original.size());
  const std::vector<Edit> edits = randomEdits(original, 1000000, 23);
  double editedBytes = 0, freshBytes = 0, editTime = 0;
  for (auto _ : state) {
    Rows rows = original;
    Quadtree tree = MakeFromRows(rows);
    const auto t0 = Clock::now();
    for (const Edit& e : edits) {
      tree.SetCell(e.x, e.y, e.value);
      tree.SetSize(width, height);
    }
    editTime = seconds(Clock::now() - t0);
    state.SetIterationTime(editTime);
    for (const Edit& e : edits) rows[e.y][e.x] = e.value;
    // The storage held, spare room and free groups included: what the edits cost in memory.
    const qtree::quadtree::Stats edited = tree.GetStats(), fresh = MakeFromRows(rows).GetStats();
    editedBytes = static_cast<double>(edited.treeBytes + edited.reservedBytes);
    freshBytes = static_cast<double>(fresh.treeBytes + fresh.reservedBytes);
  }
  state.counters["edited_MB"] = editedBytes / 1e6;
  state.counters["fresh_MB"] = freshBytes / 1e6;
  state.counters["edited/fresh"] = editedBytes / freshBytes;
  state.counters["edit_ns"] = editTime * 1e9 / static_cast<double>(edits.size());
}

void makeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side"});
  for (std::int64_t side : {1024, 4096}) b->Args({side});
}

void getArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "w", "h"});
  for (std::int64_t side : {1024, 4096}) {
    for (auto [w, h] :
         std::array<std::pair<std::int64_t, std::int64_t>, 3>{{{20, 15}, {64, 48}, {256, 192}}}) {
      b->Args({side, w, h});
    }
  }
}

// Rows are named after their floor kind: BM_MakeFromRows/map/side:1024.
void registerBenchmarks() {
  for (const Kind kind : {kMap, kRandom, kUniform}) {
    const std::string name = kindName(kind);
    benchmark::RegisterBenchmark(("BM_MakeFromRows/" + name).c_str(), BM_MakeFromRows<Rows>, kind)
        ->Apply(makeArgs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MakeFromByteRows/" + name).c_str(),
                                 BM_MakeFromRows<qtree::quadtree::ByteRows>, kind)
        ->Apply(makeArgs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  // The minimum time counts the tree's fills only; the per-cell lookups beside them take up to
  // 40 times longer, so a short one keeps the whole run to a couple of minutes.
  for (const Kind kind : {kMap, kRandom, kUniform}) {
    const std::string name = kindName(kind);
    benchmark::RegisterBenchmark(("BM_GetContent/" + name).c_str(), BM_GetContent, kind)
        ->Apply(getArgs)
        ->UseManualTime()
        ->MinTime(0.05)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const Kind kind : {kRandom, kMap}) {
    const std::string name = kindName(kind);
    benchmark::RegisterBenchmark(("BM_SetCell/" + name).c_str(), BM_SetCell, kind)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_FillRect/" + name).c_str(), BM_FillRect, kind)
        ->UseManualTime()
        ->Iterations(30)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_EditBytes/" + name).c_str(), BM_EditBytes, kind)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A fixed threshold keeps large blocks on mmap, so a freed build is never recycled warm and
  // every iteration pays for fresh pages, baseline and build alike.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
