/*
 * Finds the rectangles of the screen to redraw by comparing hashes of whole frames, cell by cell.
 * Measure fills the ring slot at current_ from the target's batch, ChangedSince compares that slot
 * with an earlier one, and Presented moves current_ on so that the next Measure overwrites the
 * oldest slot. Measure must therefore run before ChangedSince, while the batch still holds the
 * frame, and Presented after both. BoundAll shares no state with the history.
 */
#include "engine/damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qtree::engine::detail {
namespace {

constexpr std::uint64_t kPrime = 0x100000001b3ULL;

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t hashTriangle(const Vertex* v, const Texture* texture) {
  // The 1 added keeps a null texture from starting at zero, which mix maps to itself.
  std::uint64_t h = mix(reinterpret_cast<std::uintptr_t>(texture) + 1);
  // Rewritten pixels are another picture under the same triangles.
  if (texture != nullptr && texture->version != 0) h = mix(h ^ texture->version) * kPrime;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t a = 0, b = 0;
    std::uint32_t c = 0;
    // The copies below take 8 + 8 + 4 bytes; a Vertex of another size would leave bytes unhashed
    // or be read past its end.
    static_assert(sizeof(Vertex) == 20);
    std::memcpy(&a, &v[i], 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&v[i]) + 8, 8);
    std::memcpy(&c, reinterpret_cast<const char*>(&v[i]) + 16, 4);
    h = mix(h ^ a) * kPrime;
    h = mix(h ^ b) * kPrime;
    h = mix(h ^ c) * kPrime;
  }
  return h;
}

// The cells [first, last) along one axis that a span from lo to hi touches.
void cellSpan(float lo, float hi, std::int64_t cells, std::int64_t& first, std::int64_t& last) {
  // With 4 cells, a span from 40 to 48 gives [2, 3): an end exactly on a cell border leaves the
  // next cell out. A span wholly off the screen clamps to one edge and comes out empty, such as
  // [4, 4) for 70 to 80.
  const double size = static_cast<double>(cells * DamageHistory::kCell);
  first =
      static_cast<std::int64_t>(std::floor(std::clamp<double>(lo, 0, size)) / DamageHistory::kCell);
  last = (static_cast<std::int64_t>(std::ceil(std::clamp<double>(hi, 0, size))) +
          DamageHistory::kCell - 1) /
         DamageHistory::kCell;
}

}  // namespace

void DamageHistory::Measure(const Target& target) {
  Grid& grid = grids_[static_cast<std::size_t>(current_)];
  grid.width = target.Width();
  grid.height = target.Height();
  grid.columns = (grid.width + kCell - 1) / kCell;
  grid.rows = (grid.height + kCell - 1) / kCell;
  // Cells that no triangle touches keep this common start value and so compare equal between
  // frames.
  grid.cells.assign(static_cast<std::size_t>(grid.columns * grid.rows), kPrime);
  const std::vector<Vertex>& vertices = target.Vertices();
  for (const Command& command : target.Commands()) {
    for (std::uint32_t i = command.first; i + 3 <= command.first + command.count; i += 3) {
      const Vertex* v = &vertices[i];
      std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
      cellSpan(std::min({v[0].x, v[1].x, v[2].x}), std::max({v[0].x, v[1].x, v[2].x}), grid.columns,
               c0, c1);
      cellSpan(std::min({v[0].y, v[1].y, v[2].y}), std::max({v[0].y, v[1].y, v[2].y}), grid.rows,
               r0, r1);
      if (c0 >= c1 || r0 >= r1) continue;
      const std::uint64_t h = hashTriangle(v, command.texture);
      for (std::int64_t r = r0; r < r1; ++r) {
        std::uint64_t* row = &grid.cells[static_cast<std::size_t>(r * grid.columns)];
        // Multiplying after each xor makes the result depend on drawing order; xor alone would
        // not.
        for (std::int64_t c = c0; c < c1; ++c) row[c] = (row[c] ^ h) * kPrime;
      }
    }
  }
}

bool DamageHistory::ChangedSince(int age, std::vector<Rect>& rects) const {
  rects.clear();
  if (age < 1 || age > known_) return false;
  const Grid& now = grids_[static_cast<std::size_t>(current_)];
  // Adding the ring's 5 slots keeps the index from going negative: current_ 1 and age 3 give slot
  // 3.
  const Grid& then =
      grids_[static_cast<std::size_t>((current_ - age + kFrames + 1) % (kFrames + 1))];
  // Equal sizes also mean equal columns and rows, so one index serves both grids below.
  if (now.width != then.width || now.height != then.height) return false;

  // Starts inside out, so the first changed run replaces all four sides.
  Rect bounds{now.width, now.height, 0, 0};
  bool tooMany = false;
  for (std::int64_t r = 0; r < now.rows; ++r) {
    const std::int64_t y0 = r * kCell, y1 = std::min(y0 + kCell, now.height);
    for (std::int64_t c = 0; c < now.columns;) {
      const auto at = [&](std::int64_t col) {
        const auto i = static_cast<std::size_t>(r * now.columns + col);
        return now.cells[i] != then.cells[i];
      };
      if (!at(c)) {
        ++c;
        continue;
      }
      const std::int64_t start = c;
      while (c < now.columns && at(c)) ++c;
      const std::int64_t x0 = start * kCell, x1 = std::min(c * kCell, now.width);
      bounds = {std::min(bounds.x0, x0), std::min(bounds.y0, y0), std::max(bounds.x1, x1),
                std::max(bounds.y1, y1)};
      // Once the list has overflowed, only the bounds still matter, and they must go on growing to
      // the last row.
      if (tooMany) continue;
      // A run under one of the same columns that ends on the row above
      // lengthens it.
      auto above = std::find_if(rects.begin(), rects.end(), [&](const Rect& q) {
        return q.x0 == x0 && q.x1 == x1 && q.y1 == y0;
      });
      if (above != rects.end()) {
        above->y1 = y1;
      } else if (rects.size() < kMaxRects) {
        rects.push_back({x0, y0, x1, y1});
      } else {
        tooMany = true;
      }
    }
  }
  if (tooMany) rects.assign(1, bounds);
  return true;
}

void DamageHistory::Presented() {
  current_ = (current_ + 1) % (kFrames + 1);
  known_ = std::min(known_ + 1, kFrames);
}

void BoundAll(std::vector<Rect>& rects) {
  if (rects.size() < 2) return;
  Rect all = rects.front();
  for (const Rect& r : rects) {
    all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
           std::max(all.y1, r.y1)};
  }
  rects.resize(1);
  rects.front() = all;
}

}  // namespace qtree::engine::detail
