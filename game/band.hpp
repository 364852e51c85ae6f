// Band: lines of text on a translucent dark band, as the tree view's legend, the help, the
// floor's notices and edit mode's status line show them.
//
// Fit lays the lines out for so many character columns and text rows. A line too wide
// continues on the next row, indented past the line's own indent: broken after the last comma
// that fits, so that a figure and its word stay together; else at the last blank that fits;
// else, for a word wider than the row, after as many of its characters as fit. So every
// character of a line is shown, whatever the columns. Lines are placed whole or not at all:
// those whose rows no longer fit are left for the caller (a next page, a taller band), and
// `lines` says how many were placed. Nothing is allocated: the rows are views into the given
// lines, which must outlive the Band.
//
//   const Band band = Band::Fit(lines, columns, rows);
//   band.Draw(screen, 0, 0);  // top-left corner of the band
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/image.hpp"

namespace qtree::game {

struct Band {
  static constexpr std::size_t kMaxRows = 128;
  // The indent a continued row adds to its line's own.
  static constexpr std::string_view kIndent = "  ";

  struct Row {
    bool continued = false;
    std::string_view text;
    std::int64_t indent = 0;  // columns left blank before the text
    std::int64_t Length() const;
  };
  std::array<Row, kMaxRows> rows{};
  std::int64_t count = 0;
  // Lines placed, from the first: the rest did not fit.
  std::int64_t lines = 0;

  static Band Fit(std::span<const std::string_view> lines, std::int64_t columns, std::int64_t rows);

  // The band's size in pixels: as wide as its longest row, a pixel on either
  // side; 0 x 0 when there is no row.
  std::int64_t Width() const;
  std::int64_t Height() const;
  // The band's pixels with its top-left corner at (x, y); empty when there is no row.
  engine::Rect Place(std::int64_t x, std::int64_t y) const;
  // The band with its top-left corner at (x, y), then the rows on it.
  void Draw(engine::Image& screen, std::int64_t x, std::int64_t y) const;
};

}  // namespace qtree::game
