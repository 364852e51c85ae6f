// The inner loops of building the subtree of one block of 64 x 64 cells that every one of its
// rows holds whole: which 2 x 2 groups of cells (or of blocks) are uniform, and the blocks'
// codes. The builder (stream_builder.hpp) runs them on nearly every cell of a floor file, so
// they are vector loops, for x86-64 processors with SSSE3; where Available() says no, the
// builder builds its strips cell by cell instead, and nothing here but Available() is called.
//
// Rows are given as 64 pointers to 64 cells each. Nothing here allocates or fails.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#define QTREE_VECTOR_BLOCKS 1
#else
#define QTREE_VECTOR_BLOCKS 0
#endif

namespace qtree::quadtree::blocks {

inline constexpr int kSide = 64;

// Whether the loops below can run here, and are not switched off (tests compare the builds).
bool Available();
// Switches the loops off (false) or back on where they can run (true, the default).
void UseForTesting(bool use);

// For the n / 2 groups of a pair of rows of n values (n even, at most 64): bit j of the result is
// set when upper[2j], upper[2j + 1], lower[2j] and lower[2j + 1] are equal, and out[j] is
// upper[2j].
std::uint64_t SummarizePairs(const std::uint8_t* upper, const std::uint8_t* lower, int n,
                             std::uint8_t* out);

// Bit j of the result is bit 2j of x.
inline std::uint64_t EvenBits(std::uint64_t x) {
  x &= 0x5555555555555555u;
  x = (x | x >> 1) & 0x3333333333333333u;
  x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Fu;
  x = (x | x >> 4) & 0x00FF00FF00FF00FFu;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFu;
  return (x | x >> 16) & 0x00000000FFFFFFFFu;
}

// The number of bits set in x, without a call where the processor may lack an instruction for it.
inline int CountBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Level 1 of a block, each cell read once: for each pair of rows 2i and 2i + 1, uniform[i] and
// values[32 * i ...] as SummarizePairs gives them. Returns bit 0 set when every cell equals
// rows[0][0], bit 1 when every cell is below 16 with known[cell] 0xFF (else 0).
int SummarizeCells(const std::int8_t* const* rows, const std::uint8_t* known,
                   std::uint64_t* uniform, std::uint8_t* values);

// The codes of the 32 blocks of 2 x 2 cells of a pair of rows of 64 cells: bit j of `uniform`
// says whether block j is uniform and values[j] is its top-left cell; every cell is below 16 and
// stands for lut[cell]. codes[j] becomes a uniform block's leaf code (0x80000000 | lut[value])
// and a mixed block's LeafGroup code (0x40000000 | index), the mixed blocks taking indices from
// `first` on in order; each mixed block's four values go, in order, to the next 4 bytes from
// `groups`, as a LeafGroup stores them (top-left, top-right, bottom-left, bottom-right). Returns
// how many mixed blocks there were.
int CellCodes(const std::int8_t* upper, const std::int8_t* lower, const std::uint8_t* values,
              const std::uint8_t* lut, std::uint32_t uniform, std::uint32_t first, void* groups,
              std::uint32_t* codes);

}  // namespace qtree::quadtree::blocks
