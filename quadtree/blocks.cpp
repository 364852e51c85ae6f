/*
 * Answers at run time whether the vector loops may be used, and reduces a pair of rows to one
 * value and one uniform bit per 2 x 2 group, with SSE2 alone. The test switch is read afresh on
 * each call of Available(), while the processor is asked once.
 */
#include "quadtree/blocks.hpp"

#include <atomic>

#if QTREE_VECTOR_BLOCKS
#include <emmintrin.h>
#endif

namespace qtree::quadtree::blocks {

namespace {
std::atomic<bool> usedForTesting{true};
}  // namespace

bool Available() {
#if QTREE_VECTOR_BLOCKS
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has && usedForTesting.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void UseForTesting(bool use) { usedForTesting.store(use, std::memory_order_relaxed); }

#if QTREE_VECTOR_BLOCKS
std::uint64_t SummarizePairs(const std::uint8_t* upper, const std::uint8_t* lower, int n,
                             std::uint8_t* out) {
  std::uint64_t uniform = 0;
  // Steps by whole vectors, so n must be a multiple of 16 here; 8, 4 and 2 take the loop below.
  if (n >= 16) {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    for (int t = 0; t < n; t += 16) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + t));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + t));
      // Each 16-bit lane is one group's top pair (upper) and bottom pair (lower): equal to the
      // lower row, and to itself with its two bytes swapped, when all four are equal.
      const __m128i swapped = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(u, l), _mm_cmpeq_epi8(u, swapped));
      const __m128i lanes = _mm_cmpeq_epi16(same, ones);
      // Signed packing keeps a lane of -1 as a byte of 0xFF, giving one mask bit per group.
      const auto bits =
          static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes, zero)) & 0xFF);
      uniform |= bits << (t / 2);
      // The low byte of a lane is upper[2j]; masked to 255 at most, it packs without saturating.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + t / 2),
                       _mm_packus_epi16(_mm_and_si128(u, lowBytes), zero));
    }
    return uniform;
  }
  // Upper 5 5 7 7 over lower 5 5 7 8 gives out 5 7 and uniform 0b01.
  for (int j = 0; j < n / 2; ++j) {
    const std::uint8_t a = upper[2 * j];
    const bool same = a == upper[2 * j + 1] && a == lower[2 * j] && a == lower[2 * j + 1];
    uniform |= std::uint64_t{same} << j;
    out[j] = a;
  }
  return uniform;
}
#endif

}  // namespace qtree::quadtree::blocks
