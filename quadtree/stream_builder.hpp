// Builds the quadtree of a floor from its rows as they come, a strip at a time.
//
// The tree covers a padded power-of-two square, so its blocks are aligned: the subtree of a
// block of kStripRows x kStripRows cells does not depend on the floor's final size. Each strip
// of kStripRows rows becomes a row of such block subtrees at once, and its rows are no longer
// needed; rows of subtrees merge upward as their sibling rows complete, and Finish, once the
// last rows are in, knows the root's square and joins what is left. The result is exactly the
// tree MakeFromRows makes of the same rows (MakeFromRows is this builder fed all rows at once):
// the same nodes, counts and storage, group by group.
//
// Memory: the tree as it grows, plus a row of codes per level above the strips (four bytes per
// block of kStripRows cells, halving level by level). Failures: Add and Finish throw
// std::bad_alloc when the tree cannot be stored; the builder is then of no further use.
//
//   StreamBuilder builder;
//   builder.Add(strip, 0, strip.rowCount());  // kStripRows rows, fewer only for the last ones
//   ...
//   Quadtree tree = builder.Finish();
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {

class StreamBuilder {
 public:
  // A strip is 2^kStripLevel rows: tall enough that joining strips costs little beside building
  // them, short enough that a strip of the longest lines stays a few megabytes.
  static constexpr int kStripLevel = 6;
  static constexpr std::int64_t kStripRows = std::int64_t{1} << kStripLevel;

  // Takes rows [first, first + count) of `rows` as the floor's next rows. Every call but the
  // last must bring a multiple of kStripRows rows.
  void Add(const ByteRows& rows, std::int64_t first, std::int64_t count);
  void Add(const Rows& rows, std::int64_t first, std::int64_t count);
  // Makes room for a tree of `groups` groups of codes and `leafGroups` groups of values, when
  // known: the storage then never moves while the tree grows.
  void Reserve(std::int64_t groups, std::int64_t leafGroups);
  // Says how many bytes the floor's text takes, when known (a file's size): once the first rows
  // are built, the storage is sized for a floor that goes on as they did, so that it rarely
  // moves while the tree grows. Only a hint: the tree is right whatever the floor turns out.
  void ExpectBytes(std::int64_t bytes) { expectedBytes_ = bytes; }
  // Gives the tree the colours of `palette` (quadtree/colours.hpp) as it is built, before the
  // first Add: each strip's groups are coloured while they are fresh in the cache, on the thread
  // that builds, so that Finish's tree is as SetColours would leave it, at a fraction of the cost.
  void UseColours(const Palette& palette);
  // The tree of every row added; leaves the builder empty.
  Quadtree Finish();

  // Rows taken so far.
  std::int64_t rowCount() const { return height_; }

 private:
  friend Quadtree MakeFromRows(const Rows& rows);
  friend Quadtree MakeFromRows(const ByteRows& rows);
  template <class Input>
  static Quadtree makeExact(const Input& rows, std::int64_t count);

  template <class Cell, class Source>
  void addStrips(const Source& rows, std::int64_t first, std::int64_t count);
  // Appends to `out` the codes of the top row of blocks, at level `top`, of the rows of one
  // strip, their groups made level by level from the cells up.
  template <class Cell, class Source>
  void buildStrip(const Source& rows, int top, std::vector<Code>& out);
  // The same for a strip of byte rows as wide as its longest row, `width`, a block of
  // kStripRows x kStripRows at a time: blocks that every row of a full strip holds whole by
  // buildFullBlock, the others (at the rows' ends) by buildStrip.
  template <class Source>
  void buildByteStrip(const Source& rows, std::int64_t width, std::vector<Code>& out);
  // The code of the block whose 64 rows of 64 cells start at rows[0..63], its groups made by
  // vector loops; kAbsent, having made nothing, when it holds a value not yet met or one outside
  // 0 to 15, which buildStrip takes (so values are met in the same order however the floor
  // arrives).
  Code buildFullBlock(const ByteRows::Cell* const* rows);
  // The block at `level` whose quarters are a, b, c, d (top-left, top-right, bottom-left,
  // bottom-right): one leaf when they are equal leaves, else a new group of their values or
  // codes.
  Code combine(int level, Code a, Code b, Code c, Code d) {
    if (a == b && a == c && a == d && !IsInner(a)) {
      return a;
    }
    return combineMixed(level, a, b, c, d);
  }
  Code combineMixed(int level, Code a, Code b, Code c, Code d);
  // Takes the codes of the next row of blocks at `level`: stores an upper row, joins a lower one
  // with the upper row waiting there into a row a level up.
  void push(int level, std::vector<Code> codes);
  // The row of blocks a level above `level` whose quarters are the blocks of `upper` and
  // `lower`; blocks past a row's end are uniform -1.
  std::vector<Code> join(int level, const std::vector<Code>& upper, const std::vector<Code>& lower);
  Code leafCode(std::int64_t value) {
    // Floor values are small: a table for the byte range.
    if (value >= -128 && value < 128) {
      const Code known = byteCodes_[static_cast<std::size_t>(value + 128)];
      if (known != kAbsent) {
        return known;
      }
    }
    return newLeafCode(value);
  }
  Code newLeafCode(std::int64_t value);
  void checkIndices() const;
  void reserveForExpected();
  // Colours the groups made since the last call (UseColours).
  void colourNew();

  Quadtree tree_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  bool whole_ = false;  // the floor fit in one strip and was built in one piece
  Code wholeRoot_ = kAbsent;
  // Counting only: groups are counted, not stored (MakeFromRows sizes the storage so).
  bool counting_ = false;
  // Colouring as the tree is built (UseColours); and whether the order of the groups failed it,
  // so that Finish colours the tree whole.
  bool colouring_ = false;
  bool colourWhole_ = false;
  std::int64_t countedGroups_ = 0;
  std::int64_t countedLeafGroups_ = 0;
  // Scratch of buildStrip, kept from strip to strip: the codes of one level's blocks, and where
  // each row of blocks begins among them; two levels at a time.
  std::vector<Code> codes_[2];
  std::vector<std::int64_t> firsts_[2];
  std::int64_t expectedBytes_ = -1;
  std::int64_t bytesSoFar_ = 0;  // cells and line ends of the rows added
  bool guessed_ = false;         // the storage was sized from expectedBytes_ once
  // waiting_[level - kStripLevel]: an upper row of blocks waiting for its lower sibling row.
  std::vector<std::vector<Code>> waiting_;
  std::vector<bool> isWaiting_;
  // mixed_[k]: blocks of 2^k x 2^k cells whose cells differ.
  std::array<std::int64_t, 64> mixed_{};
  std::array<Code, 256> byteCodes_ = byteCodesUnknown();
  // For the vector loops: the index in `values` of cell values 0 to 15, and 0xFF where known.
  std::array<std::uint8_t, 16> lut16_{};
  std::array<std::uint8_t, 16> known16_{};

  // buildFullBlock's scratch, level by level (level k has (64 >> k)^2 blocks, row by row): the
  // value of each block's top-left cell, which blocks are uniform and which have four leaves
  // below them (a bit a block, a word a row of blocks), the blocks' codes; and the groups made,
  // before they join the tree.
  struct BlockScratch {
    static constexpr int kLevels = kStripLevel + 1;
    std::array<std::array<std::uint8_t, 1024>, kLevels> value;
    std::array<std::array<std::uint64_t, 32>, kLevels> uniform;
    std::array<std::array<std::uint64_t, 32>, kLevels> leafChildren;
    std::array<std::array<Code, 1024>, kLevels> code;
    std::array<LeafGroup, 1024 + 256 + 64 + 16 + 4 + 1> leafGroups;
    std::array<Group, 256 + 64 + 16 + 4 + 1> groups;
  };
  std::unique_ptr<BlockScratch> scratch_;

  static std::array<Code, 256> byteCodesUnknown() {
    std::array<Code, 256> codes;
    codes.fill(kAbsent);
    return codes;
  }
};

}  // namespace qtree::quadtree
