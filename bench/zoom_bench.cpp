// Speed and memory of the quadtree's colours, which pictures of the floor zoomed out are drawn
// from: a 640 x 480 view drawn with DrawBlocks every frame, giving a tree its colours, and an
// aligned block painted at a deep level with colours kept.
//
//   QTREE_FLOORS=/path/to/floors bench_zoom --benchmark_counters_tabular=true
//
// Floors are the files `bench_make_floor map|random <side> 7 <kind><side>.txt` writes, read from
// the folder QTREE_FLOORS names as the program reads them (the tree built while reading); without
// it, floors up to 16384 cells a side are generated here in memory and larger ones skipped.
//
// Views: "out" is full zoom-out, the first level at which the floor's square fits 640 x 480
// blocks (a 4096² floor at 16 x 16 cells a pixel, a 65536² one at 256 x 256); "middle" four
// times finer a side, the view in the floor's middle; "cell" a cell a pixel. Counters: nodes
// visited are not counted; ns/pixel is the time over the view's pixels. BM_SetColours gives a
// tree its colours (one pass over the groups as built); colour_B/leaf is the colours' memory a
// leaf beside tree_B/leaf, the tree's. BM_PaintBlock paints an aligned 4096 x 4096 block with
// FillRect: "first" each block once, over the floor's own detail (dropping it costs what it
// held), "again" one block over and over with two values (the path's mending alone); each
// also without colours, for what the colours add; settle_ms is the time SettleDrops then takes to
// free the groups the paint cut off (untimed there: the game spreads it over ticks).
// BM_SettleDrops times one SettleDrops call of the given budget, as a tick makes it, while such
// drops pend. BM_ReadFloorTree reads a floor file (only from
// QTREE_FLOORS) into its tree without colours, with them made while it is built, and with
// SetColours after. BM_FillSea fills a map's sea with the colours kept and without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/floor_files.hpp"
#include "floor/floor.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/colours.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/region_fill.hpp"

namespace {

using qtree::quadtree::Quadtree;
using qtree::quadtree::Rgba;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kViewWidth = 640, kViewHeight = 480;

qtree::quadtree::Palette palette() {
  qtree::quadtree::Palette p;
  const Rgba colours[] = {0xFF3CA040u, 0xFF70C8E0u, 0xFF606870u, 0xFF2060A0u, 0xFFC08040u};
  for (std::int64_t v = 0; v < 5; ++v) p.Set(v, colours[v]);
  return p;
}

// The tree of floor `kind` ("map" or "random") of `side` cells, without colours; nullptr when
// it is not to be had.
const Quadtree* treeOf(const std::string& kind, std::int64_t side) {
  static std::map<std::string, Quadtree> trees;
  const std::string name = kind + std::to_string(side);
  if (const auto found = trees.find(name); found != trees.end()) return &found->second;
  const char* folder = std::getenv("QTREE_FLOORS");
  const std::filesystem::path path =
      folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder) / (name + ".txt");
  Quadtree tree;
  if (!path.empty() && std::filesystem::exists(path)) {
    std::vector<std::uint16_t> lengths;
    tree = qtree::floor::readFloorTreeFromFile(path.string(), lengths,
                                               qtree::floor::Diagnostics::Skip);
  } else if (side <= 16384) {
    const auto rows = kind == "map" ? qtree::bench::mapFloor<std::int8_t>(side, 7)
                                    : qtree::bench::randomFloor<std::int8_t>(side, 7);
    qtree::quadtree::ByteRows bytes;
    for (const auto& row : rows) {
      std::int8_t* cells = bytes.AddRow(static_cast<std::int64_t>(row.size()));
      std::copy(row.begin(), row.end(), cells);
    }
    tree = qtree::quadtree::MakeFromRows(bytes);
  } else {
    return nullptr;
  }
  return &trees.emplace(name, std::move(tree)).first->second;
}

// The tree of a floor with its colours, kept for the benchmarks that draw.
Quadtree* colouredTreeOf(const std::string& kind, std::int64_t side) {
  static std::map<std::string, Quadtree> trees;
  const std::string name = kind + std::to_string(side);
  if (const auto found = trees.find(name); found != trees.end()) return &found->second;
  const Quadtree* tree = treeOf(kind, side);
  if (tree == nullptr) return nullptr;
  Quadtree coloured = *tree;
  qtree::quadtree::SetColours(coloured, palette());
  return &trees.emplace(name, std::move(coloured)).first->second;
}

// A view at full zoom-out, at a middle level, a cell a pixel; or (kShift + n) at shift n.
enum View { kOut, kMiddle, kCell, kShift };

void BM_DrawView(benchmark::State& state, std::string kind, std::int64_t side, View view) {
  const Quadtree* tree = colouredTreeOf(kind, side);
  if (tree == nullptr) {
    state.SkipWithError("no such floor: set QTREE_FLOORS");
    return;
  }
  // Full zoom-out: the first shift at which the root's square fits the view.
  int out = 0;
  while ((tree->rootWidth >> out) > kViewHeight) ++out;
  const int shift = view == kOut      ? out
                    : view == kMiddle ? out - 2
                    : view == kCell   ? 0
                                      : std::min(view - kShift, out);
  const std::int64_t blocks = tree->rootWidth >> shift;
  // The view centred on the floor's middle, as a camera there shows it.
  const std::int64_t bx = blocks / 2 - kViewWidth / 2, by = blocks / 2 - kViewHeight / 2;
  std::vector<Rgba> pixels(static_cast<std::size_t>(kViewWidth * kViewHeight));
  for (auto _ : state) {
    qtree::quadtree::DrawBlocks(*tree, shift, bx, by, kViewWidth, kViewHeight, pixels.data(),
                                kViewWidth);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["shift"] = shift;
  state.counters["ns/pixel"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(kViewWidth * kViewHeight),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SetColours(benchmark::State& state, std::string kind, std::int64_t side) {
  const Quadtree* tree = treeOf(kind, side);
  if (tree == nullptr) {
    state.SkipWithError("no such floor: set QTREE_FLOORS");
    return;
  }
  Quadtree copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = *tree;
    state.ResumeTiming();
    qtree::quadtree::SetColours(copy, palette());
    benchmark::DoNotOptimize(copy.colours.ofGroup.data());
  }
  const qtree::quadtree::Stats stats = copy.GetStats();
  const auto leaves = static_cast<double>(stats.leafCount);
  state.counters["leaves"] = leaves;
  state.counters["tree_B/leaf"] = static_cast<double>(stats.treeBytes) / leaves;
  state.counters["colour_B/leaf"] = static_cast<double>(stats.colourBytes) / leaves;
}

// Reading a floor file into its tree as the game starts: without colours, with the colours made
// as the tree is built, and with SetColours after.
enum Colouring { kNone, kWhileBuilding, kAfter };

void BM_ReadFloorTree(benchmark::State& state, std::string kind, std::int64_t side,
                      Colouring colouring) {
  const char* folder = std::getenv("QTREE_FLOORS");
  const std::filesystem::path path =
      folder == nullptr ? std::filesystem::path()
                        : std::filesystem::path(folder) / (kind + std::to_string(side) + ".txt");
  if (path.empty() || !std::filesystem::exists(path)) {
    state.SkipWithError("no such floor file: set QTREE_FLOORS");
    return;
  }
  const qtree::quadtree::Palette colours = palette();
  for (auto _ : state) {
    std::vector<std::uint16_t> lengths;
    Quadtree tree = qtree::floor::readFloorTreeFromFile(
        path.string(), lengths, qtree::floor::Diagnostics::Skip, qtree::floor::BuildThreads::Auto,
        colouring == kWhileBuilding ? &colours : nullptr);
    if (colouring == kAfter) qtree::quadtree::SetColours(tree, colours);
    benchmark::DoNotOptimize(tree.root);
  }
}

// The bucket fill of a map's sea (the first water cell of its first row), with the colours kept
// and without: what mending them along the fill's leaves adds.
void BM_FillSea(benchmark::State& state, std::string kind, std::int64_t side, bool colours) {
  const Quadtree* made = treeOf(kind, side);
  if (made == nullptr) {
    state.SkipWithError("no such floor: set QTREE_FLOORS");
    return;
  }
  Quadtree coloured = *made;
  if (colours) qtree::quadtree::SetColours(coloured, palette());
  std::int64_t x = 0;
  while (x < side && made->GetCell(x, 0) != 4) ++x;
  Quadtree tree;
  std::int64_t leaves = 0;
  double undo = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tree = coloured;
    state.ResumeTiming();
    qtree::quadtree::RegionFill fill(tree, x, 0, 3);
    while (!fill.Step(std::int64_t{1} << 16)) {
    }
    leaves = fill.Leaves();
    state.PauseTiming();
    // The undo, a paint of the blocks filled, timed apart.
    const qtree::quadtree::BlockList blocks = fill.TakeBlocks();
    const auto start = Clock::now();
    qtree::quadtree::BlockPaint paint(tree, blocks, fill.OldValue());
    while (!paint.Step(std::int64_t{1} << 16)) {
    }
    undo += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["leaves"] = static_cast<double>(leaves);
  state.counters["undo_ms"] = undo / static_cast<double>(state.iterations());
  state.counters["ns/leaf"] =
      benchmark::Counter(static_cast<double>(leaves) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PaintBlock(benchmark::State& state, std::string kind, std::int64_t side, bool first,
                   bool colours) {
  const Quadtree* made = treeOf(kind, side);
  if (made == nullptr) {
    state.SkipWithError("no such floor: set QTREE_FLOORS");
    return;
  }
  constexpr std::int64_t kBlock = 4096;
  Quadtree tree = *made;
  if (colours) qtree::quadtree::SetColours(tree, palette());
  const std::int64_t across = side / kBlock;
  if (!first) tree.FillRect(0, 0, kBlock, kBlock, 1);  // the floor's detail there dropped once
  std::int64_t i = 0;
  double settle = 0;
  for (auto _ : state) {
    // "first": the blocks in turn, each over the floor as it was; "again": one block, two values.
    const std::int64_t at = first ? i : 0;
    const std::int64_t x = (at % across) * kBlock, y = (at / across % across) * kBlock;
    const auto start = Clock::now();
    tree.FillRect(x, y, x + kBlock, y + kBlock, first ? 2 : i % 2);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // The groups the paint cut off, freed as the game frees them over the next ticks: timed
    // apart.
    const auto settling = Clock::now();
    tree.SettleDrops();
    settle += std::chrono::duration<double, std::milli>(Clock::now() - settling).count();
    ++i;
  }
  state.counters["blocks"] = static_cast<double>(across * across);
  state.counters["settle_ms"] = settle / static_cast<double>(state.iterations());
}

// One SettleDrops call of `budget` groups, as a tick makes it, while the drops of 4096 x 4096
// blocks painted over the floor's own detail pend; a block is painted again (untimed) whenever
// none are left. groups/call is what a call frees on average (the budget, but for the last).
void BM_SettleDrops(benchmark::State& state, std::string kind, std::int64_t side) {
  const Quadtree* made = treeOf(kind, side);
  if (made == nullptr) {
    state.SkipWithError("no such floor: set QTREE_FLOORS");
    return;
  }
  constexpr std::int64_t kBlock = 4096;
  const std::int64_t budget = state.range(0);
  Quadtree tree = *made;
  qtree::quadtree::SetColours(tree, palette());
  const std::int64_t across = side / kBlock;
  std::int64_t block = 0, freed = 0, counted = 0;
  double longest = 0;
  for (auto _ : state) {
    if (!tree.DropsPending()) {
      if (block == across * across) {  // every block painted: the floor's detail back
        block = 0;
        tree = *made;
        qtree::quadtree::SetColours(tree, palette());
      }
      const std::int64_t x = block % across * kBlock, y = block / across * kBlock;
      tree.FillRect(x, y, x + kBlock, y + kBlock, 2);
      ++block;
    }
    const std::int64_t before = tree.freeGroupCount + tree.freeLeafGroupCount;
    const auto start = Clock::now();
    const bool last = tree.SettleDrops(budget);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(took);
    longest = std::max(longest, took);
    // The last call may compact the storage, which empties the free lists.
    if (!last) freed += tree.freeGroupCount + tree.freeLeafGroupCount - before, ++counted;
  }
  state.counters["groups/call"] = static_cast<double>(freed) / static_cast<double>(counted);
  state.counters["longest_us"] = longest * 1e6;
}

void registerBenchmarks() {
  const struct {
    const char* kind;
    std::int64_t side;
  } floors[] = {{"map", 4096}, {"map", 16384}, {"map", 65536}, {"random", 4096}, {"random", 16384}};
  const struct {
    const char* name;
    View view;
  } views[] = {{"out", kOut}, {"middle", kMiddle}, {"cell", kCell}};
  for (const auto& f : floors) {
    const std::string name = std::string(f.kind) + std::to_string(f.side);
    for (const auto& v : views) {
      benchmark::RegisterBenchmark(("BM_DrawView/" + name + "/" + v.name).c_str(), BM_DrawView,
                                   std::string(f.kind), f.side, v.view)
          ->Unit(benchmark::kMicrosecond);
    }
    // Every level between, for the one that costs most.
    for (int shift = 1; (f.side >> shift) > kViewHeight; ++shift) {
      benchmark::RegisterBenchmark(
          ("BM_DrawView/" + name + "/shift" + std::to_string(shift)).c_str(), BM_DrawView,
          std::string(f.kind), f.side, static_cast<View>(kShift + shift))
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const auto& f : floors) {
    const std::string name = std::string(f.kind) + std::to_string(f.side);
    benchmark::RegisterBenchmark(("BM_SetColours/" + name).c_str(), BM_SetColours,
                                 std::string(f.kind), f.side)
        ->Iterations(f.side >= 16384 ? 2 : 20)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& f : floors) {
    const std::string name = std::string(f.kind) + std::to_string(f.side);
    const struct {
      const char* name;
      Colouring colouring;
    } ways[] = {
        {"plain", kNone}, {"coloured_while_built", kWhileBuilding}, {"coloured_after", kAfter}};
    for (const auto& w : ways) {
      benchmark::RegisterBenchmark(("BM_ReadFloorTree/" + name + "/" + w.name).c_str(),
                                   BM_ReadFloorTree, std::string(f.kind), f.side, w.colouring)
          ->Iterations(f.side >= 65536 ? 1 : 3)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const std::int64_t side : {4096, 16384}) {
    for (const bool colours : {true, false}) {
      benchmark::RegisterBenchmark(
          ("BM_FillSea/map" + std::to_string(side) + (colours ? "/colours" : "/no_colours"))
              .c_str(),
          BM_FillSea, std::string("map"), side, colours)
          ->Iterations(side > 4096 ? 2 : 10)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const auto& f : floors) {
    if (f.side < 16384) continue;
    const std::string name = std::string(f.kind) + std::to_string(f.side);
    const std::int64_t blocks = (f.side / 4096) * (f.side / 4096);
    for (const bool colours : {true, false}) {
      const std::string with = colours ? "" : "/no_colours";
      benchmark::RegisterBenchmark(("BM_PaintBlock/" + name + "/first" + with).c_str(),
                                   BM_PaintBlock, std::string(f.kind), f.side, true, colours)
          ->UseManualTime()
          ->Iterations(blocks)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("BM_PaintBlock/" + name + "/again" + with).c_str(),
                                   BM_PaintBlock, std::string(f.kind), f.side, false, colours)
          ->UseManualTime()
          ->Iterations(1000)
          ->Unit(benchmark::kMicrosecond);
    }
    for (const std::int64_t budget : {8192, 65536}) {
      benchmark::RegisterBenchmark(("BM_SettleDrops/" + name).c_str(), BM_SettleDrops,
                                   std::string(f.kind), f.side)
          ->Arg(budget)
          ->UseManualTime()
          ->Iterations(2000)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
