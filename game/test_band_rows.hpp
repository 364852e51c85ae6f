// For the band tests: whether a band's rows show every character of the lines they were laid
// out from, in order, each row within the columns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "game/band.hpp"

namespace qtree::game {

// Checks that `band`'s rows are lines[0 .. band.lines) whole: each row a piece of its line,
// the pieces one after the other with only blanks left out between them, a break inside a
// word only where the word is wider than its row, and every row within `columns`. Rows after
// those (a page's "more: H") are not checked. The failure's text, or "" when all holds.
inline std::string RowsShowWholeLines(const Band& band, std::span<const std::string_view> lines,
                                      std::int64_t columns) {
  std::int64_t r = 0;
  for (std::int64_t l = 0; l < band.lines; ++l) {
    const std::string_view line = lines[static_cast<std::size_t>(l)];
    std::size_t at = 0;  // where the next row must begin, blanks aside
    bool first = true;
    while (at < line.size()) {
      if (r >= band.count) return "line " + std::string(line) + " runs out of rows";
      const Band::Row& row = band.rows[static_cast<std::size_t>(r++)];
      if (row.Length() > columns) return "row too wide: " + std::string(row.text);
      if (row.continued == first) return "row continued wrongly: " + std::string(row.text);
      if (row.text.data() < line.data() || row.text.data() > line.data() + line.size()) {
        return "row not from its line: " + std::string(row.text);
      }
      const auto begin = static_cast<std::size_t>(row.text.data() - line.data());
      if (begin < at || line.substr(at, begin - at).find_first_not_of(' ') != std::string::npos) {
        return "characters left out before: " + std::string(row.text);
      }
      const bool inWord = begin > 0 && line[begin - 1] != ' ' && line[begin] != ' ';
      if (inWord) {
        // The word had to be broken: the row before is full and holds nothing but its start.
        const Band::Row& before = band.rows[static_cast<std::size_t>(r - 2)];
        const std::string_view piece =
            before.text.substr(std::min(before.text.find_first_not_of(' '), before.text.size()));
        if (before.Length() != columns || piece.find(' ') != std::string_view::npos) {
          return "a word broken that would fit a row: " + std::string(row.text);
        }
      }
      at = begin + row.text.size();
      first = false;
    }
  }
  return "";
}

}  // namespace qtree::game
