#include "game/bands.hpp"

#include <algorithm>

#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "game/game.hpp"
#include "game/help.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr std::int64_t kCellWidth = engine::kDebugCellWidth, kCellHeight = engine::kDebugCellHeight;
constexpr std::string_view kSeparator = " | ";

std::int64_t columnsOf(std::int64_t width) {
  return std::max<std::int64_t>((width - 2) / kCellWidth, 0);
}

}  // namespace

Band Bands::HelpPage(std::int64_t columns, std::int64_t rows, std::int64_t page,
                     std::int64_t& pages) {
  const std::span<const std::string_view> all(kHelpLines);
  Band shown;
  pages = 0;
  for (std::size_t first = 0; first < all.size();) {
    const auto rest = all.subspan(first);
    Band band = Band::Fit(rest, columns, rows);
    if (band.lines < static_cast<std::int64_t>(rest.size())) {
      band = Band::Fit(rest, columns, rows - 1);
      // A line taller than the whole area: never so at kMinRows.
      if (band.lines == 0) break;
      band.rows[static_cast<std::size_t>(band.count++)] = {false, kMore, 0};
    }
    // A page past the last (the area changed since H) shows the last.
    if (pages <= page) shown = band;
    ++pages;
    first += static_cast<std::size_t>(band.lines);
  }
  return shown;
}

Bands::Input Bands::InputOf(const Game& game) {
  Input in;
  in.viewWidth = std::max<std::int64_t>(Global.ScreenWidth, 0);
  in.viewHeight = std::max<std::int64_t>(Global.ScreenHeight, 0);
  in.baseWidth = Global.ScreenWidth;
  in.baseHeight = Global.ScreenHeight;
  if (Global.DebugMode) {
    // Loading rejects sizes that overflow; wrapping keeps this defined anyway.
    in.baseWidth = wrappingAdd(in.baseWidth, wrappingMul(Global.NumTileForDebug, Global.TileSize));
    in.baseHeight = wrappingAdd(in.baseHeight, Global.TileSize);
  }
  if (game.treeView.on) {
    in.legend = game.treeView.Legend();
    in.legendLines = game.treeView.legendLines;
  }
  if (game.zoom.Shown()) {
    for (std::int64_t i = 0; i < game.zoom.lineCount; ++i) {
      in.zoom[static_cast<std::size_t>(i)] = game.zoom.Line(i);
    }
    in.zoomLines = game.zoom.lineCount;
  }
  if (!game.edit.on && game.watch.NoticeShown()) in.notice = game.watch.Notice();
  in.help = game.help.on;
  in.helpPage = game.help.page;
  in.edit = game.edit.on;
  in.status = game.edit.Status();
  in.message = game.edit.Message();
  in.editRows = game.edit.bandRows;
  return in;
}

namespace {

// The text area's columns and rows: the view's, when it holds kMinColumns x kMinRows and edit
// mode, which wants every cell seen, is off; else (below the view) at least as wide as the view
// and kMinColumns, and kMinRows high.
bool areaOverView(const Bands::Input& in, std::int64_t& columns, std::int64_t& rows) {
  columns = columnsOf(in.viewWidth);
  rows = in.viewHeight / kCellHeight;
  if (!in.edit && columns >= Bands::kMinColumns && rows >= Bands::kMinRows) return true;
  // Below the edit band, as wide as it.
  const std::int64_t below = in.edit ? columnsOf(std::max(in.viewWidth, Bands::kSwatchesWidth)) : 0;
  columns = std::max({columns, Bands::kMinColumns, below});
  rows = Bands::kMinRows;
  return false;
}

}  // namespace

Bands Bands::Lay(const Input& in) {
  Bands b;
  bool over = areaOverView(in, b.columns, b.rows);
  if (in.help) {
    b.help = HelpPage(b.columns, b.rows, in.helpPage, b.helpPages);
  } else {
    const auto lines = static_cast<std::size_t>(std::clamp<std::int64_t>(in.legendLines, 0, 3));
    const auto zoomLines = static_cast<std::size_t>(std::clamp<std::int64_t>(in.zoomLines, 0, 3));
    std::array<std::string_view, 6> legend{};
    std::copy_n(in.legend.begin(), lines, legend.begin());
    std::copy_n(in.zoom.begin(), zoomLines, legend.begin() + static_cast<std::ptrdiff_t>(lines));
    const auto all = static_cast<std::int64_t>(Band::kMaxRows);
    b.legend = Band::Fit(std::span(legend.data(), lines + zoomLines), b.columns, all);
    if (!in.notice.empty()) {
      const std::array<std::string_view, 1> notice{in.notice};
      b.notice = Band::Fit(notice, b.columns, all);
    }
    if (over) {
      // Taller than the view: below it. Too tall together: the notice hides the legend.
      if (std::max(b.legend.count, b.notice.count) > b.rows) {
        over = false;
      } else if (b.legend.count + b.notice.count > b.rows) {
        b.legend = Band();
      }
    }
    // Below the view, one over the other, as tall as they need.
    if (!over) b.rows = b.legend.count + b.notice.count;
  }
  const bool textUp = b.legend.count > 0 || b.notice.count > 0 || b.help.count > 0;

  // The edit band right below the view and the debug overlay's strip, the text area over the
  // view or below the edit band.
  b.screenWidth = in.baseWidth;
  std::int64_t bottom = in.baseHeight;
  if (in.edit) {
    // Never narrower than the swatches, which leave room for kMinColumns.
    const std::int64_t width = std::max(in.viewWidth, kSwatchesWidth);
    // The status line whole on a row when it fits, else a row a part.
    std::array<std::string_view, 5> lines{};
    std::size_t count = 0;
    if (static_cast<std::int64_t>(in.status.size()) <= columnsOf(width)) {
      if (!in.status.empty()) lines[count++] = in.status;
    } else {
      std::string_view rest = in.status;
      while (true) {
        // The last part but the message's takes the rest whole.
        const auto at = count + 2 < lines.size() ? rest.find(kSeparator) : std::string_view::npos;
        // The separator's bar ends the part before it: nothing of the line is left out.
        lines[count++] = rest.substr(0, at == std::string_view::npos ? at : at + 2);
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + kSeparator.size());
      }
    }
    if (!in.message.empty()) lines[count++] = in.message;
    b.editText = Band::Fit(std::span(lines.data(), count), columnsOf(width),
                           static_cast<std::int64_t>(Band::kMaxRows));
    b.editRows = std::max({in.editRows, b.editText.count, kMinEditRows});
    b.edit = {0, bottom, width, wrappingAdd(bottom, kSwatchesHeight + b.editRows * kCellHeight)};
    b.screenWidth = std::max(b.screenWidth, width);
    bottom = b.edit.y1;
  }
  if (over) {
    b.areaTop = 0;
    b.areaWidth = in.viewWidth;
    b.areaHeight = in.viewHeight;
  } else {
    b.areaTop = bottom;
    b.areaWidth = b.columns * kCellWidth + 2;
    b.areaHeight = b.rows * kCellHeight;
    if (textUp) {
      b.screenWidth = std::max(b.screenWidth, b.areaWidth);
      bottom = wrappingAdd(bottom, b.areaHeight);
    }
  }
  b.screenHeight = bottom;
  b.legendY = b.areaTop;
  b.noticeY = b.areaTop + b.areaHeight - b.notice.Height();
  b.helpY = b.areaTop + b.areaHeight - b.help.Height();
  return b;
}

std::array<engine::Rect, 4> Bands::Rects() const {
  return {legend.Place(0, legendY), notice.Place(0, noticeY), help.Place(0, helpY), edit};
}

}  // namespace qtree::game
