#include "game/band.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/help.hpp"
#include "game/test_band_rows.hpp"

namespace qtree::game {
namespace {

// The legend the issue found misleading, now on lines of their own.
const std::vector<std::string_view> kLegend = {
    "Tree of this quadtree floor:",
    "125 leaves in view",
    "whole tree: 1345 nodes, 1009 leaves, depth 7, 3372 bytes",
};

// Each row as drawn, its indent included.
std::vector<std::string> shown(const Band& band) {
  std::vector<std::string> rows;
  for (std::int64_t i = 0; i < band.count; ++i) {
    const Band::Row& row = band.rows[static_cast<std::size_t>(i)];
    rows.push_back(std::string(static_cast<std::size_t>(row.indent), ' ') + std::string(row.text));
  }
  return rows;
}

TEST(BandTest, NarrowViewsWrapTheLinesAndShortViewsLeaveOutWholeLines) {
  struct Case {
    std::int64_t columns, rows;
    std::vector<std::string> expected;
    std::int64_t lines;  // placed
  } cases[] = {
      {80, 5, {kLegend[0].data(), kLegend[1].data(), kLegend[2].data()}, 3},
      // A view 320 pixels wide: the last figure continues on a row of its own.
      {53,
       5,
       {"Tree of this quadtree floor:", "125 leaves in view",
        "whole tree: 1345 nodes, 1009 leaves, depth 7,", "  3372 bytes"},
       3},
      // The heading has no comma: it breaks at a blank. The whole tree needs three rows more.
      {26,
       6,
       {"Tree of this quadtree", "  floor:", "125 leaves in view", "whole tree: 1345 nodes,",
        "  1009 leaves, depth 7,", "  3372 bytes"},
       3},
      // One row short: the whole tree's line is left for more room, whole.
      {26, 5, {"Tree of this quadtree", "  floor:", "125 leaves in view"}, 2},
      // Room for "whole tree: 1345" but not for its comma after "nodes": a blank breaks it.
      {22,
       8,
       {"Tree of this quadtree", "  floor:", "125 leaves in view", "whole tree: 1345",
        "  nodes, 1009 leaves,", "  depth 7, 3372 bytes"},
       3},
      // Narrower than a word: the word goes on over as many rows as it needs.
      {4,
       12,
       {"Tree", "  of", "  th", "  is", "  qu", "  ad", "  tr", "  ee", "  fl", "  oo", "  r:"},
       1},
      // Short views: the last lines go first.
      {80, 2, {"Tree of this quadtree floor:", "125 leaves in view"}, 2},
      {80, 0, {}, 0},
      {0, 5, {}, 0},
      {-3, -3, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.rows) + " rows");
    const Band band = Band::Fit(kLegend, c.columns, c.rows);
    EXPECT_EQ(shown(band), c.expected);
    EXPECT_EQ(band.lines, c.lines);
  }
}

// Whatever the view's size, the rows show every character of the lines placed, in order, each
// within the columns; a word is broken only when it is wider than its row; and with rows
// enough every line is placed.
TEST(BandTest, NoSizeCutsACharacter) {
  const std::vector<std::string_view> lines = {
      kLegend[2], "9223372036854775807 leaves in view",
      "whole tree: 9223372036854775807 nodes, 12 leaves, depth 9223372036854775807, 0 bytes",
      "  Delete/Backspace: erase",
      "not opened: open /a/very/long/path/to/a/floor.txt: No such "
      "file or directory; the floor in memory stays"};
  for (std::int64_t columns = 1; columns < 100; ++columns) {
    for (const std::int64_t rows : {0, 1, 3, 7, 128}) {
      SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(rows) + " rows");
      const Band band = Band::Fit(lines, columns, rows);
      EXPECT_LE(band.count, rows);
      ASSERT_EQ(RowsShowWholeLines(band, lines, columns), "");
      if (band.count > 0) {
        // No row of a line left out: the last row ends where the last line placed ends.
        const std::string_view last = band.rows[static_cast<std::size_t>(band.count - 1)].text;
        const std::string_view line = lines[static_cast<std::size_t>(band.lines - 1)];
        EXPECT_EQ(last.data() + last.size(), line.data() + line.size());
      }
      if (rows == 128 && columns >= 8) {
        EXPECT_EQ(band.lines, 5);
      }
    }
  }
}

TEST(BandTest, TheHelpKeepsEveryKeyInAViewHalfTheExamplesWidth) {
  // 160 x 128 pixels: 26 columns, 8 rows; the arrows' line continues below, and the rows that
  // do not fit are left out whole.
  const Band band = Band::Fit(kHelpLines, (160 - 2) / 6, 128 / 16);
  std::vector<std::string> firstWords;
  for (const std::string& row : shown(band)) firstWords.push_back(row.substr(0, row.find(' ')));
  EXPECT_EQ(firstWords,
            (std::vector<std::string>{"Keys:", "Arrow", "", "D:", "T:", "H:", "E:", ""}));
  EXPECT_EQ(band.Width(), 26 * 6 + 2);
  EXPECT_EQ(band.Height(), 8 * 16);
}

}  // namespace
}  // namespace qtree::game
