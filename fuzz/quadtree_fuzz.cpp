// Quadtrees from fuzzed rows: MakeFromRows never crashes and makes the tree of those cells, the
// same from the rows at a byte a cell (whose whole blocks of 64 x 64 cells take other loops);
// GetContent fills fuzzed windows, ragged ones included, anywhere up to the 64-bit limits, as a
// per-cell lookup of the rows does; the dump describes the tree it was given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"

namespace {

using qtree::quadtree::Rows;

std::int64_t cellOf(const Rows& rows, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || y >= static_cast<std::int64_t>(rows.size())) return -1;
  const auto& row = rows[static_cast<std::size_t>(y)];
  return x < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(x)] : -1;
}

// A coordinate near the floor, or near either 64-bit limit, or anywhere.
std::int64_t position(FuzzedDataProvider& in) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const auto near = in.ConsumeIntegralInRange<std::int64_t>(-40, 40);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return near;
    case 1:
      return kMax - 40 + near;
    case 2:
      return kMin + 40 + near;
    default:
      return in.ConsumeIntegral<std::int64_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qtree::quadtree;
  FuzzedDataProvider in(data, size);

  // Rows of few values, so that blocks merge; now and then a long one, so that most of the
  // bounding square lies beyond the rows; now and then enough rows for whole blocks of 64.
  const bool tall = in.ConsumeIntegralInRange(0, 3) == 0;
  Rows rows(in.ConsumeIntegralInRange<std::size_t>(0, tall ? 140 : 40));
  const auto values = in.ConsumeIntegralInRange<std::int64_t>(1, 10);
  for (auto& row : rows) {
    const bool longRow = in.ConsumeIntegralInRange(0, 15) == 0;
    row.resize(in.ConsumeIntegralInRange<std::size_t>(0, longRow ? 300 : tall ? 140 : 40));
    const auto fill = in.ConsumeIntegralInRange<std::int64_t>(-1, values);
    for (auto& cell : row) {
      cell = in.ConsumeBool() ? fill : in.ConsumeIntegralInRange<std::int64_t>(-1, values);
    }
  }
  const Quadtree tree = MakeFromRows(rows);
  if (MakeFromRows(ByteRows(rows)).GetAsText("f") != tree.GetAsText("f")) __builtin_trap();
  std::int64_t width = 0;
  for (const auto& row : rows) width = std::max(width, static_cast<std::int64_t>(row.size()));
  if (tree.width != width || tree.height != static_cast<std::int64_t>(rows.size())) {
    __builtin_trap();
  }

  // Every cell of the rows and a margin around them, one lookup at a time.
  for (std::int64_t y = -2; y < tree.height + 2; ++y) {
    for (std::int64_t x = -2; x < width + 2; ++x) {
      if (tree.GetCell(x, y) != cellOf(rows, x, y)) __builtin_trap();
    }
  }

  // Windows: a handful per input, each cell checked against the rows.
  for (int w = in.ConsumeIntegralInRange(1, 4); w > 0 && in.remaining_bytes() > 0; --w) {
    const std::int64_t topLeftX = position(in);
    const std::int64_t topLeftY = position(in);
    Rows window(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    const auto windowWidth = in.ConsumeIntegralInRange<std::size_t>(0, 24);
    const bool ragged = in.ConsumeIntegralInRange(0, 7) == 0;
    for (auto& row : window) {
      row.assign(ragged ? in.ConsumeIntegralInRange<std::size_t>(0, 24) : windowWidth, 99);
    }
    tree.GetContent(topLeftX, topLeftY, window);
    for (std::size_t y = 0; y < window.size(); ++y) {
      for (std::size_t x = 0; x < window[y].size(); ++x) {
        std::int64_t fx = 0, fy = 0;
        const bool outside = __builtin_add_overflow(topLeftX, static_cast<std::int64_t>(x), &fx) ||
                             __builtin_add_overflow(topLeftY, static_cast<std::int64_t>(y), &fy);
        if (window[y][x] != (outside ? -1 : cellOf(rows, fx, fy))) __builtin_trap();
      }
    }
  }

  // The dump: its header, and one line per leaf and two per inner node after it.
  const std::string text = tree.GetAsText("f");
  const std::string head = "Quadtree f\nwidth: " + std::to_string(width) +
                           ", height: " + std::to_string(rows.size()) + "\n";
  if (text.compare(0, head.size(), head) != 0) __builtin_trap();
  const Stats stats = tree.GetStats();
  std::int64_t lines = 1;
  for (const char c : text) lines += c == '\n';
  const std::int64_t body = rows.empty() ? 1 : 2 * stats.nodeCount - stats.leafCount;
  if (lines != 2 + body) __builtin_trap();
  return 0;
}
