#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.hpp"

namespace qtree::game {
namespace {

TEST(ColumnLabelTest, LabelsTooWideForTheirTileShowOnlyOnEvenNonZeroColumns) {
  struct Case {
    std::int64_t tileSize;
    std::vector<std::int64_t> shown, hidden;
  } cases[] = {
      // Limit 2: -9 ... 99 always; longer ones on even columns.
      {16, {-9, -1, 0, 7, 99, -10, 100, -12, 1000}, {-11, 101, -99, 999}},
      // Limit 4: nothing of up to four characters is hidden.
      {32, {-999, 0, 1, 9999, -1000, 10000}, {-1001, 10001}},
      // Limit (2 x 15) / 16 = 1: single digits only.
      {15, {0, 9, -2, 10}, {-1, 11, -99}},
      // Limit 0: only even, non-zero columns, so 0 is missing too.
      {7, {-2, 2, 100, -10}, {0, 1, -1, 99}},
  };
  for (const Case& c : cases) {
    for (std::int64_t v : c.shown)
      EXPECT_TRUE(columnLabelShown(v, c.tileSize)) << c.tileSize << " " << v;
    for (std::int64_t v : c.hidden)
      EXPECT_FALSE(columnLabelShown(v, c.tileSize)) << c.tileSize << " " << v;
  }
  EXPECT_TRUE(columnLabelShown(INT64_MIN, 16));  // even; its sign is counted, nothing overflows
  EXPECT_FALSE(columnLabelShown(INT64_MAX, 16));
}

}  // namespace
}  // namespace qtree::game
