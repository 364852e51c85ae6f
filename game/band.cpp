/*
 * Breaks lines of text into rows that fit a view, measures them and paints them on a dark band.
 * Fit does the layout, and Width, Height and Draw then read just the first count rows, so they
 * describe an empty band until Fit has filled it. ViewColumns and ViewRows turn the view's pixel
 * size into the limits Fit takes.
 */
#include "game/band.hpp"

#include <algorithm>

#include "configuration/configuration.hpp"
#include "engine/draw.hpp"

namespace qtree::game {
namespace {

constexpr engine::Color kBandColor{0, 0, 0, 160};
constexpr std::string_view kBreak = ", ";

}  // namespace

std::int64_t Band::Row::Length() const {
  return static_cast<std::int64_t>((continued ? kIndent.size() : 0) + text.size());
}

Band Band::Fit(std::span<const std::string_view> lines, std::int64_t columns, std::int64_t rows) {
  Band band;
  const auto room = std::min<std::int64_t>(rows, static_cast<std::int64_t>(kMaxRows));
  for (std::string_view rest : lines) {
    bool continued = false;
    // With 26 columns, "whole tree: 1345 nodes, 1009 leaves, depth 7, 3372 bytes" gives "whole
    // tree: 1345 nodes,", then two rows within the 24 columns the indent leaves.
    while (!rest.empty() && band.count < room) {
      const auto width = columns - (continued ? static_cast<std::int64_t>(kIndent.size()) : 0);
      if (width <= 0) break;
      std::string_view row = rest;
      if (static_cast<std::int64_t>(rest.size()) > width) {
        // The last break whose comma still fits; none: the rest is left out.
        const auto at = rest.rfind(kBreak, static_cast<std::size_t>(width - 1));
        // Ends this line only; the next one is still tried.
        if (at == std::string_view::npos) break;
        row = rest.substr(0, at + 1);
      }
      band.rows[static_cast<std::size_t>(band.count++)] = {continued, row};
      // Drops the row and the blank after its comma; the min covers a row that took all of rest,
      // where one more would run past the end.
      rest.remove_prefix(std::min(rest.size(), row.size() + 1));
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      continued = true;
    }
  }
  return band;
}

std::int64_t Band::ViewColumns() {
  return std::max<std::int64_t>((configuration::Global.ScreenWidth - 2) / engine::kDebugCellWidth,
                                0);
}

std::int64_t Band::ViewRows() {
  return std::max<std::int64_t>(configuration::Global.ScreenHeight, 0) / engine::kDebugCellHeight;
}

std::int64_t Band::Width() const {
  std::int64_t longest = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    longest = std::max(longest, rows[static_cast<std::size_t>(i)].Length());
  }
  return longest == 0 ? 0 : longest * engine::kDebugCellWidth + 2;
}

std::int64_t Band::Height() const { return count * engine::kDebugCellHeight; }

void Band::Draw(engine::Image& screen, std::int64_t x, std::int64_t y) const {
  if (count == 0) return;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  // A horizontal stroke as high as the band fills it exactly.
  const float middle = f(y) + f(Height()) / 2;
  engine::StrokeLine(screen, f(x), middle, f(x + Width()), middle, f(Height()), kBandColor, false);
  for (std::int64_t i = 0; i < count; ++i) {
    const Row& row = rows[static_cast<std::size_t>(i)];
    // The indent is a shift in pixels, since text is a view into the line and holds no blanks for
    // it.
    const std::int64_t indent =
        row.continued ? static_cast<std::int64_t>(kIndent.size()) * engine::kDebugCellWidth : 0;
    engine::DebugPrintAt(screen, row.text, x + indent, y + i * engine::kDebugCellHeight);
  }
}

}  // namespace qtree::game
