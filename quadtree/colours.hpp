// Colours of a quadtree's nodes, for pictures of the floor in which a pixel covers an aligned
// block of 2^shift x 2^shift cells.
//
// A block's colour is defined from the cells alone: a block of one value is that value's colour
// (the palette's: what the value's tile becomes halved down to one pixel), any other block the
// rounded mean, channel by channel, of its four quarters' colours. Cells the tree does not hold
// (the padding, past a row's end, beyond the root) count as opaque black, the cleared screen.
// Since the root is a power-of-two square at (0, 0), every such block of a tree MakeFromRows made
// is one node or lies inside a leaf, so a node's colour is a block's colour.
//
//   quadtree::Palette palette;          // every value black
//   palette.Set(0, 0xFF20A040u);        // value 0 draws as this colour
//   SetColours(tree, palette);
//   std::vector<Rgba> row(64);
//   DrawBlocks(tree, 4, 0, 0, 64, 1, row.data(), 64);  // the top 64 blocks of 16 x 16 cells
#pragma once

#include <array>
#include <cstdint>

namespace qtree::quadtree {

struct Quadtree;

// An 8-bit RGBA colour packed R | G << 8 | B << 16 | A << 24: on a little-endian machine, the
// bytes R, G, B, A of a straight RGBA pixel.
using Rgba = std::uint32_t;
inline constexpr Rgba kOpaqueBlack = 0xFF000000u;

// The rounded mean of four colours, each channel on its own: (a + b + c + d + 2) / 4.
constexpr Rgba Mean4(Rgba a, Rgba b, Rgba c, Rgba d) {
  // Two channels at a time, each in 16 bits, where four bytes and the 2 fit in ten: a tree's
  // colours are a mean each, so this runs once a node.
  constexpr Rgba kEven = 0x00FF00FFu;
  const Rgba even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + 0x00020002u;
  const Rgba odd = ((a >> 8) & kEven) + ((b >> 8) & kEven) + ((c >> 8) & kEven) +
                   ((d >> 8) & kEven) + 0x00020002u;
  return ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8);
}

// The colour of each floor value: 0 to 9 as set, every other value (-1 included) opaque black.
struct Palette {
  std::array<Rgba, 10> ofDigit{kOpaqueBlack, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack,
                               kOpaqueBlack, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack,
                               kOpaqueBlack, kOpaqueBlack};
  void Set(std::int64_t value, Rgba colour) {
    if (value >= 0 && value < 10) ofDigit[static_cast<std::size_t>(value)] = colour;
  }
  constexpr Rgba Of(std::int64_t value) const {
    return value >= 0 && value < 10 ? ofDigit[static_cast<std::size_t>(value)] : kOpaqueBlack;
  }
  friend bool operator==(const Palette&, const Palette&) = default;
};

// Gives `tree` the colours of `palette`; from then on its edits keep them true. The colours are
// kept per node (see Quadtree::Colours) and mended along the path an edit changes, like the
// canonical form, up to the first node whose colour stays: an edit costs what it touched, and the
// colours about 0.7 bytes a leaf beside the tree on a generated map, 0.3 on a random floor. One
// pass over the groups, in storage order on a tree as built (about 3 ns a leaf on a map).
// Throws std::bad_alloc when the colours cannot be stored; the tree then has none.
void SetColours(Quadtree& tree, const Palette& palette);
// Whether SetColours was called on `tree` (or on the tree it was copied from).
bool HasColours(const Quadtree& tree);

// Writes, for 0 <= i < width and 0 <= j < height, out[j * stride + i] = the colour of the block of
// 2^shift x 2^shift cells (0 <= shift <= 62) whose top-left cell is ((bx + i) * 2^shift,
// (by + j) * 2^shift); blocks beyond the root (negative ones too) are opaque black. A tree without
// colours draws with an all-black palette. Allocates nothing. A walk from the root clipped to the
// blocks, stopping at nodes of a block's size and filling larger leaves whole: its cost follows
// the blocks drawn or the leaves they show, whichever is fewer, not the floor's size.
void DrawBlocks(const Quadtree& tree, int shift, std::int64_t bx, std::int64_t by,
                std::int64_t width, std::int64_t height, Rgba* out, std::int64_t stride);

}  // namespace qtree::quadtree
