#include "quadtree/blocks.hpp"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include <emmintrin.h>
#define QTREE_BLOCKS_X86 1
#endif

namespace qtree::quadtree::blocks {

#if QTREE_BLOCKS_X86
// blocks_ssse3.cpp, compiled for processors with SSSE3 (byte shuffles); called only on them.
int SummarizeCellsSsse3(const std::int8_t* const* rows, const std::uint8_t* known,
                        std::uint64_t* uniform, std::uint8_t* values);
void MapCellsSsse3(const std::int8_t* cells, int n, const std::uint8_t* lut, std::uint8_t* out);
int CellCodesSsse3(const std::int8_t* upper, const std::int8_t* lower, const std::uint8_t* values,
                   const std::uint8_t* lut, std::uint32_t uniform, std::uint32_t first,
                   void* groups, std::uint32_t* codes);
#endif

namespace {

std::atomic<bool> portableForTesting{false};

[[maybe_unused]] bool portable() { return portableForTesting.load(std::memory_order_relaxed); }

#if QTREE_BLOCKS_X86
bool hasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

std::uint64_t summarizePortable(const std::uint8_t* upper, const std::uint8_t* lower, int n,
                                std::uint8_t* out) {
  std::uint64_t uniform = 0;
  for (int j = 0; j < n / 2; ++j) {
    const std::uint8_t a = upper[2 * j];
    const bool same = a == upper[2 * j + 1] && a == lower[2 * j] && a == lower[2 * j + 1];
    uniform |= std::uint64_t{same} << j;
    out[j] = a;
  }
  return uniform;
}

bool uniformPortable(const std::int8_t* const* rows) {
  // A word at a time: the block is 64 bytes a row.
  std::uint64_t first;
  std::memset(&first, static_cast<unsigned char>(rows[0][0]), sizeof first);
  std::uint64_t differ = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; x += 8) {
      std::uint64_t word;
      std::memcpy(&word, rows[y] + x, sizeof word);
      differ |= word ^ first;
    }
  }
  return differ == 0;
}

}  // namespace

std::uint64_t SummarizePairs(const std::uint8_t* upper, const std::uint8_t* lower, int n,
                             std::uint8_t* out) {
#if QTREE_BLOCKS_X86
  if (n >= 16 && !portable()) {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t uniform = 0;
    for (int t = 0; t < n; t += 16) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + t));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + t));
      // Each 16-bit lane is one group's top pair (upper) and bottom pair (lower): equal to the
      // lower row, and to itself with its two bytes swapped, when all four are equal.
      const __m128i swapped = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(u, l), _mm_cmpeq_epi8(u, swapped));
      const __m128i lanes = _mm_cmpeq_epi16(same, ones);
      const auto bits =
          static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes, zero)) & 0xFF);
      uniform |= bits << (t / 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + t / 2),
                       _mm_packus_epi16(_mm_and_si128(u, lowBytes), zero));
    }
    return uniform;
  }
#endif
  return summarizePortable(upper, lower, n, out);
}

CellSummary SummarizeCells(const std::int8_t* const* rows, const std::uint8_t* known,
                           std::uint64_t* uniform, std::uint8_t* values) {
#if QTREE_BLOCKS_X86
  if (!portable() && hasSsse3()) {
    const int flags = SummarizeCellsSsse3(rows, known, uniform, values);
    return {(flags & 1) != 0, (flags & 2) != 0};
  }
#endif
  CellSummary summary{uniformPortable(rows), true};
  for (int i = 0; i < kSide / 2; ++i) {
    const auto* upper = reinterpret_cast<const std::uint8_t*>(rows[2 * i]);
    const auto* lower = reinterpret_cast<const std::uint8_t*>(rows[2 * i + 1]);
    uniform[i] = summarizePortable(upper, lower, kSide, values + kSide / 2 * i);
    for (int x = 0; x < kSide; ++x) {
      summary.known = summary.known && upper[x] < 16 && known[upper[x]] != 0 && lower[x] < 16 &&
                      known[lower[x]] != 0;
    }
  }
  return summary;
}

void MapCells(const std::int8_t* cells, int n, const std::uint8_t* lut, std::uint8_t* out) {
#if QTREE_BLOCKS_X86
  if (!portable() && hasSsse3()) {
    MapCellsSsse3(cells, n, lut, out);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) out[i] = lut[static_cast<std::uint8_t>(cells[i])];
}

int CellCodes(const std::int8_t* upper, const std::int8_t* lower, const std::uint8_t* values,
              const std::uint8_t* lut, std::uint32_t uniform, std::uint32_t first, void* groups,
              std::uint32_t* codes) {
#if QTREE_BLOCKS_X86
  if (!portable() && hasSsse3()) {
    return CellCodesSsse3(upper, lower, values, lut, uniform, first, groups, codes);
  }
#endif
  auto at = [lut](const std::int8_t* row, int x) { return lut[static_cast<std::uint8_t>(row[x])]; };
  int made = 0;
  for (int j = 0; j < 32; ++j) {
    if ((uniform >> j) & 1) {
      codes[j] = 0x80000000u | lut[values[j]];
      continue;
    }
    const std::uint8_t group[4] = {at(upper, 2 * j), at(upper, 2 * j + 1), at(lower, 2 * j),
                                   at(lower, 2 * j + 1)};
    std::memcpy(static_cast<std::uint8_t*>(groups) + 4 * made, group, sizeof group);
    codes[j] = 0x40000000u | (first + static_cast<std::uint32_t>(made));
    ++made;
  }
  return made;
}

void UsePortableForTesting(bool portable) {
  portableForTesting.store(portable, std::memory_order_relaxed);
}

}  // namespace qtree::quadtree::blocks
