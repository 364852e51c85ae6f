// The inner loops of building the subtree of one block of 64 x 64 cells that every one of its
// rows holds whole: which 2 x 2 groups of cells (or of blocks) are uniform, and the cells' value
// indices. The builder (stream_builder.hpp) runs them on nearly every cell of a floor file, so
// each has a portable form and, on x86-64, a vector form; the vector forms are taken when the
// processor has them and give exactly the same results.
//
// Rows are given as 64 pointers to 64 cells each. Nothing here allocates or fails.
#pragma once

#include <cstdint>

namespace qtree::quadtree::blocks {

inline constexpr int kSide = 64;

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
// values[32 * i ...] as SummarizePairs gives them.
struct CellSummary {
  bool uniform = false;  // every cell equals rows[0][0]
  bool known = false;    // every cell is below 16 with known[cell] 0xFF (else 0)
};
CellSummary SummarizeCells(const std::int8_t* const* rows, const std::uint8_t* known,
                           std::uint64_t* uniform, std::uint8_t* values);

// out[i] = lut[cells[i]] for i < n, n a multiple of 16; every cell is below 16.
void MapCells(const std::int8_t* cells, int n, const std::uint8_t* lut, std::uint8_t* out);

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

// Makes every function above take its portable form (true) or the fastest the processor has
// (false, the default): tests compare the two.
void UsePortableForTesting(bool portable);

}  // namespace qtree::quadtree::blocks
