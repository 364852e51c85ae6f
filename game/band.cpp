#include "game/band.hpp"

#include <algorithm>

#include "engine/draw.hpp"

namespace qtree::game {
namespace {

constexpr engine::Color kBandColor{0, 0, 0, 160};
constexpr std::string_view kBreak = ", ";

// The first row of `rest` for a row of `width` columns (rest is longer than that, and does not
// start with a blank past `from`).
std::string_view firstRow(std::string_view rest, std::size_t width, std::size_t from) {
  const auto comma = rest.rfind(kBreak, width - 1);
  if (comma != std::string_view::npos && comma >= from) return rest.substr(0, comma + 1);
  const auto blank = rest.rfind(' ', width);
  if (blank != std::string_view::npos && blank > from) return rest.substr(0, blank);
  // A word wider than the row: as much of it as fits, the rest on the next row.
  return rest.substr(0, width);
}

}  // namespace

std::int64_t Band::Row::Length() const { return indent + static_cast<std::int64_t>(text.size()); }

Band Band::Fit(std::span<const std::string_view> lines, std::int64_t columns, std::int64_t rows) {
  Band band;
  const auto room = std::min<std::int64_t>(rows, static_cast<std::int64_t>(kMaxRows));
  if (columns <= 0) return band;
  for (const std::string_view line : lines) {
    const std::int64_t first = band.count;
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    // Continued rows stand past the line's own indent, when the row has room for one.
    const std::int64_t continuedIndent = static_cast<std::int64_t>(lead + kIndent.size());
    std::string_view rest = line;
    bool continued = false, whole = true;
    while (!rest.empty()) {
      if (band.count >= room) {
        whole = false;
        break;
      }
      const std::int64_t indent = continued && continuedIndent < columns ? continuedIndent : 0;
      const auto width = static_cast<std::size_t>(columns - indent);
      const std::string_view row =
          rest.size() <= width ? rest : firstRow(rest, width, continued ? 0 : lead);
      band.rows[static_cast<std::size_t>(band.count++)] = {continued, row, indent};
      rest.remove_prefix(row.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      continued = true;
    }
    if (!whole) {
      band.count = first;
      break;
    }
    ++band.lines;
  }
  return band;
}

std::int64_t Band::Width() const {
  std::int64_t longest = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    longest = std::max(longest, rows[static_cast<std::size_t>(i)].Length());
  }
  return longest == 0 ? 0 : longest * engine::kDebugCellWidth + 2;
}

std::int64_t Band::Height() const { return count * engine::kDebugCellHeight; }

engine::Rect Band::Place(std::int64_t x, std::int64_t y) const {
  if (count == 0) return {x, y, x, y};
  return {x, y, x + Width(), y + Height()};
}

void Band::Draw(engine::Image& screen, std::int64_t x, std::int64_t y) const {
  if (count == 0) return;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  // A horizontal stroke as high as the band fills it exactly.
  const float middle = f(y) + f(Height()) / 2;
  engine::StrokeLine(screen, f(x), middle, f(x + Width()), middle, f(Height()), kBandColor, false);
  for (std::int64_t i = 0; i < count; ++i) {
    const Row& row = rows[static_cast<std::size_t>(i)];
    engine::DebugPrintAt(screen, row.text, x + row.indent * engine::kDebugCellWidth,
                         y + i * engine::kDebugCellHeight);
  }
}

}  // namespace qtree::game
