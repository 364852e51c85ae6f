// The logger's bulk path (one diagnostic line per floor cell) against one
// write(2) of the same bytes. Both go to a file rewritten from its start each
// iteration: writes to /dev/null cost nothing and would make any ratio
// meaningless, while a file costs what the kernel's copy costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "log/log.hpp"

namespace {

constexpr int kLines = 1'000'000;

// Standard error points at a scratch file for the whole run.
struct ScratchStderr {
  ScratchStderr() {
    char path[] = "/tmp/qtree_log_bench_XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
} scratch;

void rewind() {
  ftruncate(STDERR_FILENO, 0);
  lseek(STDERR_FILENO, 0, SEEK_SET);
}

void BM_LoggerLines(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    rewind();
    state.ResumeTiming();
    qtree::log::Bulk bulk;
    for (int i = 0; i < kLines; ++i)
      qtree::log::Println(i % 10 == 0 ? "0 parse \"a\": invalid syntax" : "7 <nil>");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoggerLines)->Unit(benchmark::kMillisecond);

// The same bytes, formatted beforehand, in one write.
void BM_OneWriteOfTheSameBytes(benchmark::State& state) {
  std::string bytes;
  for (int i = 0; i < kLines; ++i) {
    bytes += "2026/12/15 12:00:00 ";
    bytes += i % 10 == 0 ? "0 parse \"a\": invalid syntax\n" : "7 <nil>\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    rewind();
    state.ResumeTiming();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = write(STDERR_FILENO, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_OneWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
