// Generated floors for the benchmarks, from a seed, at any size: nothing
// large is committed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quadtree/quadtree.hpp"

namespace qtree::bench {

// The longest line a floor file may hold: wider floors are cut to it, so that the whole file is
// read.
inline constexpr std::int64_t kLongestRow = 65535;

// Floors as rows of Cell: 64-bit cells as the quadtree takes them, or a byte
// a cell for floors too large to hold at eight bytes a cell.
template <class Cell>
using RowsOf = std::vector<std::vector<Cell>>;

// Gives the cells of a square floor of `side` within `r` of (cx, cy) the value `value`.
template <class Cell>
void paintDisc(RowsOf<Cell>& rows, std::int64_t side, std::int64_t cx, std::int64_t cy,
               std::int64_t r, Cell value) {
  for (std::int64_t y = std::max<std::int64_t>(0, cy - r); y < std::min(side, cy + r); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(0, cx - r); x < std::min(side, cx + r); ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) rows[y][x] = value;
    }
  }
}

// Water with islands of grass ringed by sand, paved squares and plank
// bridges, as many per area as on a 4096 x 4096 floor with 1500 islands;
// rows end raggedly within the last 64 columns.
template <class Cell = std::int64_t>
RowsOf<Cell> mapFloor(std::int64_t side, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  RowsOf<Cell> rows(static_cast<std::size_t>(side),
                    std::vector<Cell>(static_cast<std::size_t>(side), Cell{4}));
  auto disc = [&](std::int64_t cx, std::int64_t cy, std::int64_t r, Cell value) {
    paintDisc(rows, side, cx, cy, r, value);
  };
  const std::int64_t area = side * side;
  for (std::int64_t island = 0; island < 1500 * area / (4096 * 4096); ++island) {
    const std::int64_t cx = pick(0, side - 1), cy = pick(0, side - 1), r = pick(8, 60);
    disc(cx, cy, r + 3, 1);
    disc(cx, cy, r, 0);
    if (pick(0, 3) == 0) disc(cx, cy, r / 3, 2);
  }
  for (std::int64_t bridge = 0; bridge < 800 * area / (4096 * 4096); ++bridge) {
    const std::int64_t x = pick(0, side - 40), y = pick(0, side - 3);
    for (std::int64_t i = 0; i < 40; ++i) rows[y][x + i] = rows[y + 1][x + i] = 3;
  }
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(std::min(side - pick(0, 63), kLongestRow)));
  }
  return rows;
}

// Water with islands of grass ringed by sand, drawn on a grid of aligned 64 x 64 blocks, as a
// floor painted in big strokes and rectangles is: every region is made of whole blocks, so the
// quadtree's leaves are 64 cells a side or more. About 40 % of it is water, nearly all one sea.
template <class Cell = std::int64_t>
RowsOf<Cell> blockFloor(std::int64_t side, std::uint64_t seed) {
  constexpr std::int64_t kBlock = 64;
  const std::int64_t blocks = std::max<std::int64_t>(1, side / kBlock);
  const RowsOf<Cell> grid = [&] {
    std::mt19937_64 rng(seed);
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
      return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    RowsOf<Cell> g(static_cast<std::size_t>(blocks),
                   std::vector<Cell>(static_cast<std::size_t>(blocks), Cell{4}));
    auto disc = [&](std::int64_t cx, std::int64_t cy, std::int64_t r, Cell value) {
      paintDisc(g, blocks, cx, cy, r, value);
    };
    for (std::int64_t island = 0; island < blocks * blocks / 60; ++island) {
      const std::int64_t cx = pick(0, blocks - 1), cy = pick(0, blocks - 1), r = pick(1, 5);
      disc(cx, cy, r + 1, 1);
      disc(cx, cy, r, 0);
    }
    return g;
  }();
  RowsOf<Cell> rows(static_cast<std::size_t>(side),
                    std::vector<Cell>(static_cast<std::size_t>(std::min(side, kLongestRow))));
  for (std::int64_t y = 0; y < side; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    const auto& from = grid[static_cast<std::size_t>(std::min(y / kBlock, blocks - 1))];
    for (std::size_t x = 0; x < row.size(); ++x) {
      row[x] = from[std::min<std::size_t>(x / kBlock, static_cast<std::size_t>(blocks - 1))];
    }
  }
  return rows;
}

// Every cell drawn from 0 to 4 on its own: nearly every cell is its own
// quadtree leaf.
template <class Cell = std::int64_t>
RowsOf<Cell> randomFloor(std::int64_t side, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  RowsOf<Cell> rows(static_cast<std::size_t>(side),
                    std::vector<Cell>(static_cast<std::size_t>(side)));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<Cell>(rng() % 5);
  }
  return rows;
}

// Appends one row's bytes, line feed included, drawing from `rng` (see floorText).
template <class Cell>
void appendRowText(const std::vector<Cell>& row, std::mt19937_64& rng, std::string& text) {
  for (std::size_t x = 0; x < row.size(); ++x) {
    const auto roll = rng() % 400;
    if (roll == 0 && x + 1 < row.size()) {
      text += "\xC3\xA9";
      ++x;
    } else if (roll == 1) {
      text += 'x';
    } else {
      text += static_cast<char>('0' + row[x]);
    }
  }
  text += '\n';
}

// The floor as file bytes: its digits, with one cell in 200 written as a
// non-digit (a letter, or a two-byte letter taking two cells).
template <class Cell>
std::string floorText(const RowsOf<Cell>& rows, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string text;
  std::size_t bytes = 0;
  for (const auto& row : rows) bytes += row.size() + 1;
  text.reserve(bytes);
  for (const auto& row : rows) appendRowText(row, rng, text);
  return text;
}

}  // namespace qtree::bench
