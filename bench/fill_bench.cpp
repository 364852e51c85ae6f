// Speed of the bucket fill: the quadtree floor's fill, which walks the region's leaves, beside
// the file floor's scanline fill of the same region on the same rows, in the same iterations.
//
//   bench_fill --benchmark_counters_tabular=true
//
// Floors, generated from a seed as bench_make_floor writes them:
//   map      the sea of `bench_make_floor map` (about 12 cells a leaf)
//   blocks   the sea of `bench_make_floor blocks`, whose regions are made of aligned 64 x 64
//            blocks (thousands of cells a leaf)
//   disc     one round region of about 10^n cells in a field of another value: the sizes from
//            10^2 to 10^8 cells show the time against the leaves and against the cells
// Counters: cells, leaves and runs of the region; tree_ns/leaf and rows_ns/cell; tree/rows, the
// quadtree's time over the rows' time; the undo records' bytes a leaf and a run; undo_ms, the
// quadtree's undo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/floor_files.hpp"
#include "floor/rows_fill.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/region_fill.hpp"

namespace {

using qtree::quadtree::ByteRows;
using qtree::quadtree::Quadtree;
using Clock = std::chrono::steady_clock;

enum Kind { kMap, kBlocks, kDisc };

struct Floor {
  ByteRows rows;
  Quadtree tree;
  std::int64_t x = 0, y = 0;  // the cell clicked
};

ByteRows bytesOf(const qtree::bench::RowsOf<std::int8_t>& rows) {
  ByteRows bytes;
  for (const auto& row : rows) {
    std::int8_t* cells = bytes.AddRow(static_cast<std::int64_t>(row.size()));
    std::copy(row.begin(), row.end(), cells);
  }
  return bytes;
}

// kDisc: `size` is the exponent n of the region's 10^n cells.
Floor floorOf(Kind kind, std::int64_t size) {
  Floor f;
  if (kind == kDisc) {
    const double radius = std::sqrt(std::pow(10.0, static_cast<double>(size)) / M_PI);
    const auto r = static_cast<std::int64_t>(std::ceil(radius));
    const std::int64_t side = 2 * r + 8;
    qtree::bench::RowsOf<std::int8_t> rows(
        static_cast<std::size_t>(side),
        std::vector<std::int8_t>(static_cast<std::size_t>(side), 1));
    const double c = static_cast<double>(side) / 2;
    for (std::int64_t y = 0; y < side; ++y) {
      for (std::int64_t x = 0; x < side; ++x) {
        const double dx = static_cast<double>(x) + 0.5 - c, dy = static_cast<double>(y) + 0.5 - c;
        if (dx * dx + dy * dy < radius * radius) rows[y][x] = 0;
      }
    }
    f.rows = bytesOf(rows);
    f.x = f.y = side / 2;
  } else {
    f.rows = bytesOf(kind == kMap ? qtree::bench::mapFloor<std::int8_t>(size, 7)
                                  : qtree::bench::blockFloor<std::int8_t>(size, 7));
    // The sea: the first water cell of the first row.
    const auto row = f.rows.row(0);
    while (f.x < row.count && row.cells[f.x] != 4) ++f.x;
  }
  f.tree = qtree::quadtree::MakeFromRows(f.rows);
  return f;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Fill(benchmark::State& state, Kind kind) {
  Floor f = floorOf(kind, state.range(0));
  constexpr std::int64_t kValue = 5;  // on no floor here
  double treeTime = 0, rowsTime = 0, undoTime = 0;
  std::int64_t cells = 0, leaves = 0, runs = 0, blockBytes = 0, runBytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    qtree::quadtree::RegionFill tree(f.tree, f.x, f.y, kValue);
    while (!tree.Step(std::int64_t{1} << 40)) {
    }
    const auto t1 = Clock::now();
    qtree::floor::RowsFill rows(f.rows, f.x, f.y, kValue);
    while (!rows.Step(std::int64_t{1} << 40)) {
    }
    const auto t2 = Clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    treeTime += seconds(t1 - t0);
    rowsTime += seconds(t2 - t1);
    cells = tree.Cells();
    leaves = tree.Leaves();
    const std::int64_t old = tree.OldValue();
    qtree::quadtree::BlockList blocks = tree.TakeBlocks();
    blockBytes = blocks.Bytes();
    const auto t3 = Clock::now();
    qtree::quadtree::BlockPaint(f.tree, blocks, old).Run();
    undoTime += seconds(Clock::now() - t3);
    qtree::floor::RunList list = rows.TakeRuns();
    runs = list.Count();
    runBytes = list.Bytes();
    qtree::floor::PaintRuns(f.rows, list, old);
    if (rows.Cells() != cells) state.SkipWithError("the two fills filled different cells");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["leaves"] = static_cast<double>(leaves);
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["tree_ms"] = treeTime / n * 1e3;
  state.counters["rows_ms"] = rowsTime / n * 1e3;
  state.counters["tree_ns/leaf"] = treeTime / n / static_cast<double>(leaves) * 1e9;
  state.counters["rows_ns/cell"] = rowsTime / n / static_cast<double>(cells) * 1e9;
  state.counters["tree/rows"] = treeTime / rowsTime;
  state.counters["B/leaf"] = static_cast<double>(blockBytes) / static_cast<double>(leaves);
  state.counters["B/run"] = static_cast<double>(runBytes) / static_cast<double>(runs);
  state.counters["undo_ms"] = undoTime / n * 1e3;
}

void registerBenchmarks() {
  benchmark::RegisterBenchmark("BM_Fill/map", BM_Fill, kMap)
      ->ArgName("side")
      ->Arg(1024)
      ->Arg(4096)
      ->Arg(16384)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Fill/blocks", BM_Fill, kBlocks)
      ->ArgName("side")
      ->Arg(4096)
      ->Arg(16384)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Fill/disc", BM_Fill, kDisc)
      ->ArgName("log10_cells")
      ->DenseRange(2, 8)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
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
