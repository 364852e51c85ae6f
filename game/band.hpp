// Band: lines of text on a translucent dark band over the view, as the tree
// view's legend and the help show them.
//
// Fit lays the lines out for a view of so many character columns and text
// rows. A line too wide continues on the next row, indented, broken only
// after a comma, so a figure and its word are never parted; a piece wider
// than the view is left out with the rest of its line, and rows beyond the
// view's height are left out whole. So a narrow or short view shows fewer
// figures, never a cut one. Nothing is allocated: the rows are views into
// the given lines, which must outlive the Band.
//
//   const Band band = Band::Fit(lines, Band::ViewColumns(), Band::ViewRows());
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
  static constexpr std::size_t kMaxRows = 16;
  // The indent of a row that continues the line before it.
  static constexpr std::string_view kIndent = "  ";

  struct Row {
    bool continued = false;  // drawn after kIndent
    std::string_view text;
    std::int64_t Length() const;
  };
  std::array<Row, kMaxRows> rows{};
  std::int64_t count = 0;

  static Band Fit(std::span<const std::string_view> lines, std::int64_t columns, std::int64_t rows);
  // The columns and rows of text the view (ScreenWidth x ScreenHeight of
  // Global) has room for, a pixel kept free on either side of each row.
  static std::int64_t ViewColumns();
  static std::int64_t ViewRows();

  // The band's size in pixels: as wide as its longest row, a pixel on either
  // side; 0 x 0 when there is no row.
  std::int64_t Width() const;
  std::int64_t Height() const;
  // The band with its top-left corner at (x, y), then the rows on it.
  void Draw(engine::Image& screen, std::int64_t x, std::int64_t y) const;
};

}  // namespace qtree::game
