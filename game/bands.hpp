// Bands: where each band of text lies in a frame, and how large the logical screen is for
// them. One rule for Layout, Draw and the mouse, so that they always agree.
//
// The text area holds the tree view's legend (and under it the zoom's lines) in its top-left
// corner, the floor's notice (with edit mode off) and the help in its bottom-left one. The help has
// the area to itself: while it is up the legend and the notice are hidden. When the legend and the
// notice do not both fit, the notice, short-lived, hides the legend while it shows. The text area
// is the view when the view holds kMinColumns x kMinRows of text, the legend and the notice fit it
// and edit mode is off; else it lies below the view (and below the edit band), at least kMinColumns
// wide, kMinRows high for the help and else as high as the legend and the notice need, one over the
// other: so no text is ever cut, a small view is not hidden under its legend, and in edit mode no
// band lies over a cell.
//
// In edit mode the edit band lies right below the view (and below the debug overlay's labels):
// the ten swatches, and under them the status line and the last message, wrapped to as many
// rows as they need. It covers no cell: the logical screen grows by its height. Its rows never
// shrink while edit mode stays on, so that the view does not jump back and forth.
//
// The help goes into pages where the area holds fewer rows than it needs (so in edit mode,
// below the band, it has kMinRows a page), every page but the
// last ending in "more: H"; H again shows the next. With no band up, the logical screen is
// what it always was: the view, widened and heightened in debug mode.
//
// Nothing is allocated; the bands' rows are views into the texts they were laid out from.
//
//   const Bands bands = Bands::Of(game);
//   bands.legend.Draw(screen, 0, bands.legendY);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/image.hpp"
#include "game/band.hpp"

namespace qtree::game {

struct Game;

struct Bands {
  // 128 x 96 pixels, the 8 x 6 view of 16-pixel tiles.
  static constexpr std::int64_t kMinColumns = 21, kMinRows = 6;
  // The edit band's row of swatches: ten squares of 14 pixels at a pitch of 16.
  static constexpr std::int64_t kSwatch = 14, kPitch = 16, kSwatchesWidth = 10 * kPitch + 2,
                                kSwatchesHeight = kPitch + 2;
  // The status line and a message's row, kept even before there is a message.
  static constexpr std::int64_t kMinEditRows = 2;
  static constexpr std::string_view kMore = "more: H";

  // What is up, and the texts.
  struct Input {
    std::int64_t viewWidth = 0, viewHeight = 0;  // pixels
    std::int64_t baseWidth = 0, baseHeight = 0;  // the logical screen with no band up
    std::array<std::string_view, 3> legend{};    // the tree view's, while T has it on
    std::int64_t legendLines = 0;
    std::array<std::string_view, 3> zoom{};  // the zoom's band lines, after the legend's
    std::int64_t zoomLines = 0;
    std::string_view notice;  // the floor's, with edit mode off, while it shows
    bool help = false;
    std::int64_t helpPage = 0;
    bool edit = false;
    std::string_view status, message;  // the edit band's
    std::int64_t editRows = 0;         // the rows the edit band kept
  };
  static Input InputOf(const Game& game);
  static Bands Lay(const Input& in);
  static Bands Of(const Game& game) { return Lay(InputOf(game)); }

  // The help's page `page` in an area of `columns` x `rows`, and how many pages there are.
  static Band HelpPage(std::int64_t columns, std::int64_t rows, std::int64_t page,
                       std::int64_t& pages);

  std::int64_t screenWidth = 0, screenHeight = 0;
  // The text area: its top row of pixels (0: over the view), its size, its text.
  std::int64_t areaTop = 0, areaWidth = 0, areaHeight = 0, columns = 0, rows = 0;
  // Each band and the top-left corner it is drawn at (the left edge of the screen); a band
  // with no row is not shown.
  Band legend;
  std::int64_t legendY = 0;
  Band notice;
  std::int64_t noticeY = 0;
  Band help;
  std::int64_t helpY = 0, helpPages = 0;  // pages: counted while the help is up
  // The edit band: its pixels (empty with edit mode off), the text under the swatches and how
  // many rows are kept for it.
  engine::Rect edit{};
  Band editText;
  std::int64_t editRows = 0;

  // The pixels each band covers: legend, notice, help, edit band.
  std::array<engine::Rect, 4> Rects() const;
};

}  // namespace qtree::game
