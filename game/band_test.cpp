#include "game/band.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/help.hpp"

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
    rows.push_back((row.continued ? std::string(Band::kIndent) : "") + std::string(row.text));
  }
  return rows;
}

TEST(BandTest, NarrowAndShortViewsLeaveOutWholePiecesAndRows) {
  struct Case {
    std::int64_t columns, rows;
    std::vector<std::string> expected;
  } cases[] = {
      {80, 5, {kLegend[0].data(), kLegend[1].data(), kLegend[2].data()}},
      // A view 320 pixels wide: the last figure continues on a row of its own.
      {53,
       5,
       {"Tree of this quadtree floor:", "125 leaves in view",
        "whole tree: 1345 nodes, 1009 leaves, depth 7,", "  3372 bytes"}},
      // Too narrow for the heading, which has no break: it is left out whole.
      {26,
       5,
       {"125 leaves in view", "whole tree: 1345 nodes,", "  1009 leaves, depth 7,",
        "  3372 bytes"}},
      // "whole tree: 1345 nodes, 10" would fit 26 columns; it is never shown.
      {25, 3, {"125 leaves in view", "whole tree: 1345 nodes,", "  1009 leaves, depth 7,"}},
      // Room for "whole tree: 1345 nodes" but not its comma: nothing of the line.
      {22, 5, {"125 leaves in view"}},
      {17, 5, {}},
      // Short views: the last rows go first.
      {80, 2, {"Tree of this quadtree floor:", "125 leaves in view"}},
      {80, 0, {}},
      {0, 5, {}},
      {-3, -3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.rows) + " rows");
    EXPECT_EQ(shown(Band::Fit(kLegend, c.columns, c.rows)), c.expected);
  }
}

// Whatever the view's size, a row is whole pieces of its line: it starts at
// the line's start or after a space and ends at its end or before a space,
// so no number is ever cut; and it fits the columns.
TEST(BandTest, NoSizeCutsANumber) {
  const std::vector<std::string_view> lines = {
      kLegend[2], "9223372036854775807 leaves in view",
      "whole tree: 9223372036854775807 nodes, 12 leaves, depth 9223372036854775807, 0 bytes"};
  for (std::int64_t columns = 0; columns < 100; ++columns) {
    for (std::int64_t rows = 0; rows < 8; ++rows) {
      const Band band = Band::Fit(lines, columns, rows);
      EXPECT_LE(band.count, rows);
      for (std::int64_t i = 0; i < band.count; ++i) {
        const Band::Row& row = band.rows[static_cast<std::size_t>(i)];
        ASSERT_LE(row.Length(), columns);
        ASSERT_FALSE(row.text.empty());
        const std::string_view* line = nullptr;
        for (const auto& l : lines) {
          if (row.text.data() >= l.data() && row.text.data() < l.data() + l.size()) line = &l;
        }
        ASSERT_NE(line, nullptr);
        const auto begin = static_cast<std::size_t>(row.text.data() - line->data());
        const auto end = begin + row.text.size();
        EXPECT_TRUE(begin == 0 || (*line)[begin - 1] == ' ') << row.text;
        EXPECT_TRUE(end == line->size() || (*line)[end] == ' ') << row.text;
        EXPECT_EQ(row.continued, begin != 0) << row.text;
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
