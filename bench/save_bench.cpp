// Speed and memory of saving a floor file, beside copying the same file as cp does.
//
//   BM_CtrlSOnTheLoop  what Ctrl+S costs the loop's thread, the save itself going on beside it
//                  (see the benchmark).
//   BM_SaveFloor   SaveFloor of a changed 16384 x 16384 floor over its file (written beside it,
//                  flushed to disk, renamed over it), timed; in the same iterations the file is
//                  copied as cp copies it (copy_file_range, no flush: cp_ms) and copied and
//                  flushed (cp_fsync_ms). vs_cp and vs_cp_fsync are the save's time over
//                  theirs (goal for vs_cp at most 2); extra_peak_MB is how far the process's peak
//                  resident memory rose above what it held before the saves (the floor's own rows;
//                  goal at most 64). save_cpu_ms is the processor time the save took, in user
//                  and kernel mode.
//
// The floor file is the one named on the command line (make one with bench_make_floor), copied
// first so that it stays as it is; without one, a map-like file of 16384 x 16384 cells is
// generated into /tmp. The copies are removed at the end.
//
//   build/bench/bench/bench_make_floor map 16384 7 /tmp/map16384.txt
//   build/bench/bench/bench_save /tmp/map16384.txt --benchmark_counters_tabular=true
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "base/worker.hpp"
#include "configuration/configuration.hpp"
#include "floor/changed_cells.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"
#include "floor/snapshot.hpp"
#include "quadtree/byte_rows.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string sourceFile;  // the command line's floor file, or empty

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor seconds the process has used, in user and kernel mode.
double processorSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

// Regions of one digit over ragged rows, a letter here and there: a map-like file written row by
// row, so making it costs no memory.
void generate(const std::string& path, std::int64_t side) {
  std::mt19937_64 rng(7);
  std::ofstream out(path, std::ios::binary);
  std::string row;
  for (std::int64_t y = 0; y < side; ++y) {
    row.assign(static_cast<std::size_t>(side - static_cast<std::int64_t>(rng() % 64)), '4');
    char value = static_cast<char>('0' + rng() % 5);
    for (auto& cell : row) {
      if (rng() % 64 == 0) value = static_cast<char>('0' + rng() % 5);
      cell = rng() % 400 == 0 ? 'x' : value;
    }
    row += '\n';
    out << row;
  }
}

// Copies as cp does: copy_file_range, or read and write where the kernel cannot.
void copyFile(const std::string& from, const std::string& to, bool flush) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::abort();
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    static char buffer[128 << 10];
    for (ssize_t r; (r = ::read(in, buffer, sizeof buffer)) > 0;) {
      if (::write(out, buffer, static_cast<std::size_t>(r)) != r) std::abort();
    }
    break;
  }
  if (flush) ::fsync(out);
  ::close(in);
  ::close(out);
}

// Kilobytes of the process's resident memory: now (VmRSS) or at its peak (VmHWM).
std::int64_t residentKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

void BM_SaveFloor(benchmark::State& state) {
  const std::string dir = "/tmp/qtree_save_bench_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/floor.txt";
  const std::string copy = dir + "/copy.txt";
  if (sourceFile.empty()) {
    generate(path, 16384);
  } else {
    copyFile(sourceFile, path, false);
  }
  qtree::quadtree::ByteRows rows =
      qtree::floor::readFloorFromFile(path, qtree::floor::Diagnostics::Skip);
  {
    // A few thousand painted cells: what a save after an editing session writes.
    qtree::quadtree::ByteRows changed;
    std::mt19937_64 rng(3);
    for (std::int64_t y = 0; y < rows.rowCount(); ++y) {
      const auto row = rows.row(y);
      auto* cells = changed.AddRow(row.count);
      std::memcpy(cells, row.cells, static_cast<std::size_t>(row.count));
      if (row.count > 0 && rng() % 4 == 0)
        cells[rng() % row.count] = static_cast<std::int8_t>(rng() % 10);
    }
    rows = std::move(changed);
  }
  // Peak memory from here on is what the saves add to the floor's own.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const std::int64_t before = residentKb("VmRSS:");
  double saveSeconds = 0, saveProcessorSeconds = 0, cpSeconds = 0, cpFsyncSeconds = 0;
  for (auto _ : state) {
    const double p0 = processorSeconds();
    const auto t0 = Clock::now();
    const auto result = qtree::floor::SaveFloor(path, qtree::floor::ByteRowsCells(rows),
                                                qtree::floor::StampFile(path), false);
    const auto t1 = Clock::now();
    saveProcessorSeconds += processorSeconds() - p0;
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    state.SetIterationTime(seconds(t1 - t0));
    saveSeconds += seconds(t1 - t0);
    const auto t2 = Clock::now();
    copyFile(path, copy, false);
    const auto t3 = Clock::now();
    copyFile(path, copy, true);
    const auto t4 = Clock::now();
    cpSeconds += seconds(t3 - t2);
    cpFsyncSeconds += seconds(t4 - t3);
    ::unlink(copy.c_str());
  }
  const double n = static_cast<double>(state.iterations());
  struct stat st {};
  ::stat(path.c_str(), &st);
  state.counters["file_MB"] = static_cast<double>(st.st_size) / (1 << 20);
  state.counters["cp_ms"] = cpSeconds / n * 1e3;
  state.counters["cp_fsync_ms"] = cpFsyncSeconds / n * 1e3;
  state.counters["save_cpu_ms"] = saveProcessorSeconds / n * 1e3;
  state.counters["vs_cp"] = saveSeconds / cpSeconds;
  state.counters["vs_cp_fsync"] = saveSeconds / cpFsyncSeconds;
  state.counters["extra_peak_MB"] = static_cast<double>(residentKb("VmHWM:") - before) / 1024.0;
  state.counters["floor_MB"] = static_cast<double>(rows.Bytes()) / (1 << 20);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_SaveFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of BM_CtrlSOnTheLoop, read once for both kinds: the file's rows, or its tree.
struct LoadedFloor {
  std::string dir, path;
  qtree::floor::Floor floor;
};
LoadedFloor& loadedFloor(std::int64_t kind, bool load = true) {
  static LoadedFloor floors[3];
  LoadedFloor& f = floors[kind];
  qtree::configuration::Global.FloorKind = kind;
  if (!f.path.empty() || !load) return f;
  f.dir = "/tmp/qtree_ctrl_s_bench_" + std::to_string(::getpid()) + "_" + std::to_string(kind);
  ::mkdir(f.dir.c_str(), 0755);
  f.path = f.dir + "/floor.txt";
  if (sourceFile.empty()) {
    generate(f.path, 16384);
  } else {
    copyFile(sourceFile, f.path, false);
  }
  if (auto error =
          f.floor.Load(f.path, qtree::floor::Diagnostics::Skip, qtree::floor::FloorRead::AtStart)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    std::abort();
  }
  return f;
}

void removeLoadedFloor(std::int64_t kind) {
  LoadedFloor& f = loadedFloor(kind, false);
  if (f.path.empty()) return;
  ::unlink(f.path.c_str());
  ::rmdir(f.dir.c_str());
}

// What Ctrl+S does on the loop's thread before the save goes on beside it: the file's stamp
// looked at, the changed cells taken from the floor (FloorSnapshot::OfChanges, their marks
// joined) and the save's thread started. On the 16384 x 16384 floor of BM_SaveFloor, file floor
// (kind 1) or quadtree floor (kind 2), with `changed` cells painted beforehand: scattered single
// cells (shape 0) or one square (shape 1). loop_ms is the time on the loop's thread;
// budget_ms the goal, 2 ms plus 1 us a changed cell; taken_cells what the snapshot copied.
void BM_CtrlSOnTheLoop(benchmark::State& state) {
  const std::int64_t kind = state.range(0), changedCells = state.range(1), shape = state.range(2);
  LoadedFloor& loaded = loadedFloor(kind);
  qtree::floor::Floor& floor = loaded.floor;
  qtree::floor::ChangedCells marks;
  marks.Reset(floor.RowCount());
  std::vector<qtree::floor::Changes> strokes;
  std::mt19937_64 rng(11);
  if (shape == 0) {
    for (std::int64_t n = 0; n < changedCells; ++n) {
      const std::int64_t y = static_cast<std::int64_t>(rng() % 16384);
      const std::int64_t x =
          static_cast<std::int64_t>(rng() % 65536) % std::max<std::int64_t>(floor.RowLength(y), 1);
      qtree::floor::Changes undo;
      floor.Paint(x, y, static_cast<std::int64_t>(rng() % 10), undo);
      marks.Mark(undo);
      strokes.push_back(std::move(undo));
    }
  } else if (changedCells > 0) {
    const auto side = static_cast<std::int64_t>(std::sqrt(static_cast<double>(changedCells)));
    qtree::floor::Changes undo;
    floor.PaintRect(5000, 5000, 5000 + side, 5000 + side, 9, undo);
    marks.Mark(undo);
    strokes.push_back(std::move(undo));
  }
  double loopSeconds = 0;
  std::int64_t taken = 0;
  const qtree::floor::FileStamp stamp = qtree::floor::StampFile(loaded.path);
  for (auto _ : state) {
    qtree::floor::ChangedCells changed = marks;  // unjoined, as the strokes leave them
    qtree::Worker<int> saver;
    const auto t0 = Clock::now();
    const bool ours = qtree::floor::StampFile(loaded.path) == stamp;
    auto snapshot = std::make_shared<const qtree::floor::FloorSnapshot>(
        qtree::floor::FloorSnapshot::OfChanges(floor, changed));
    saver.Start([snapshot, ours] { return ours ? static_cast<int>(snapshot->rowCount()) : 0; });
    const auto t1 = Clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    loopSeconds += seconds(t1 - t0);
    taken = snapshot->CellsTaken();
    saver.Wait();
  }
  // The floor back as it was read, for the next case.
  for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) {
    qtree::floor::Changes redo;
    floor.Apply(*it, redo);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["changed_cells"] = static_cast<double>(changedCells);
  state.counters["taken_cells"] = static_cast<double>(taken);
  state.counters["loop_ms"] = loopSeconds / n * 1e3;
  state.counters["budget_ms"] = 2 + static_cast<double>(changedCells) * 1e-3;
}
BENCHMARK(BM_CtrlSOnTheLoop)
    ->ArgNames({"kind", "changed", "shape"})
    ->ArgsProduct({{1, 2}, {0, 1000, 100000}, {0}})
    ->Args({1, 1000000, 1})
    ->Args({2, 1000000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [floor file] [benchmark options]\n", argv[0]);
    return 2;
  }
  if (argc == 2) sourceFile = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::int64_t kind : {1, 2}) removeLoadedFloor(kind);
  return 0;
}
