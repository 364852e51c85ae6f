// The loops of blocks.hpp that need SSSE3's byte shuffle. This file alone is compiled for SSSE3,
// and the builder calls it only where blocks::Available() says the processor has it. It includes
// no header with inline functions of its own (nothing from the standard library, not even
// blocks.hpp's): such a function compiled here for SSSE3 could be the copy the linker keeps for
// the whole program.
#include <tmmintrin.h>

#include <cstdint>

namespace qtree::quadtree::blocks {

int SummarizeCells(const std::int8_t* const* rows, const std::uint8_t* known,
                   std::uint64_t* uniform, std::uint8_t* values) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known));
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_set1_epi8(rows[0][0]);
  __m128i any = zero;
  __m128i all = ones;
  __m128i differ = zero;
  for (int i = 0; i < 32; ++i) {
    const auto* upper = reinterpret_cast<const __m128i*>(rows[2 * i]);
    const auto* lower = reinterpret_cast<const __m128i*>(rows[2 * i + 1]);
    std::uint64_t same = 0;
    for (int t = 0; t < 4; ++t) {
      const __m128i u = _mm_loadu_si128(upper + t);
      const __m128i l = _mm_loadu_si128(lower + t);
      // A cell with its top bit set looks up 0, one of 16 to 127 its low four bits: `any`
      // catches both.
      any = _mm_or_si128(any, _mm_or_si128(u, l));
      differ = _mm_or_si128(differ, _mm_or_si128(_mm_xor_si128(u, first), _mm_xor_si128(l, first)));
      all =
          _mm_and_si128(all, _mm_and_si128(_mm_shuffle_epi8(table, u), _mm_shuffle_epi8(table, l)));
      // Each 16-bit lane is one group's top pair (u) and bottom pair (l): equal to the bottom
      // pair, and to itself with its two bytes swapped, when all four are equal.
      const __m128i swapped = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
      const __m128i equal = _mm_and_si128(_mm_cmpeq_epi8(u, l), _mm_cmpeq_epi8(u, swapped));
      const __m128i lanes = _mm_cmpeq_epi16(equal, ones);
      const auto bits =
          static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes, zero)) & 0xFF);
      same |= bits << (8 * t);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(values + 32 * i + 8 * t),
                       _mm_packus_epi16(_mm_and_si128(u, lowBytes), zero));
    }
    uniform[i] = same;
  }
  const __m128i high = _mm_and_si128(any, _mm_set1_epi8(static_cast<char>(0xF0)));
  const bool small = _mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) == 0xFFFF;
  const bool knownAll = _mm_movemask_epi8(_mm_cmpeq_epi8(all, zero)) == 0;
  const bool same = _mm_movemask_epi8(_mm_cmpeq_epi8(differ, zero)) == 0xFFFF;
  return (same ? 1 : 0) | (small && knownAll ? 2 : 0);
}

int CellCodes(const std::int8_t* upper, const std::int8_t* lower, const std::uint8_t* values,
              const std::uint8_t* lut, std::uint32_t uniform, std::uint32_t first, void* groups,
              std::uint32_t* codes) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lut));
  const __m128i zero = _mm_setzero_si128();
  auto* out = reinterpret_cast<__m128i*>(codes);
  if (uniform != 0) {
    // Every block's leaf code; a mixed block's is written over below.
    const __m128i leaf = _mm_set1_epi32(static_cast<int>(0x80000000u));
    for (int h = 0; h < 2; ++h) {
      const __m128i v =
          _mm_shuffle_epi8(table, _mm_loadu_si128(reinterpret_cast<const __m128i*>(values) + h));
      const __m128i low = _mm_unpacklo_epi8(v, zero);
      const __m128i high = _mm_unpackhi_epi8(v, zero);
      _mm_storeu_si128(out + 4 * h, _mm_or_si128(_mm_unpacklo_epi16(low, zero), leaf));
      _mm_storeu_si128(out + 4 * h + 1, _mm_or_si128(_mm_unpackhi_epi16(low, zero), leaf));
      _mm_storeu_si128(out + 4 * h + 2, _mm_or_si128(_mm_unpacklo_epi16(high, zero), leaf));
      _mm_storeu_si128(out + 4 * h + 3, _mm_or_si128(_mm_unpackhi_epi16(high, zero), leaf));
    }
    if (uniform == 0xFFFFFFFFu) return 0;
  }
  // Every block's group of four, in order: a group's top pair beside its bottom pair.
  alignas(16) std::uint32_t all[32];
  for (int t = 0; t < 4; ++t) {
    const __m128i u =
        _mm_shuffle_epi8(table, _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper) + t));
    const __m128i l =
        _mm_shuffle_epi8(table, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower) + t));
    _mm_store_si128(reinterpret_cast<__m128i*>(all + 8 * t), _mm_unpacklo_epi16(u, l));
    _mm_store_si128(reinterpret_cast<__m128i*>(all + 8 * t + 4), _mm_unpackhi_epi16(u, l));
  }
  if (uniform == 0) {
    const __m128i step = _mm_set1_epi32(4);
    __m128i code = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(0x40000000u | first)),
                                 _mm_setr_epi32(0, 1, 2, 3));
    for (int t = 0; t < 8; ++t) {
      _mm_storeu_si128(static_cast<__m128i*>(groups) + t,
                       _mm_load_si128(reinterpret_cast<const __m128i*>(all) + t));
      _mm_storeu_si128(out + t, code);
      code = _mm_add_epi32(code, step);
    }
    return 32;
  }
  int made = 0;
  for (std::uint32_t mixed = ~uniform; mixed != 0; mixed &= mixed - 1) {
    const int j = __builtin_ctz(mixed);
    __builtin_memcpy(static_cast<unsigned char*>(groups) + 4 * made, all + j, 4);
    codes[j] = 0x40000000u | (first + static_cast<std::uint32_t>(made));
    ++made;
  }
  return made;
}

}  // namespace qtree::quadtree::blocks
