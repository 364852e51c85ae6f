#include "quadtree/byte_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qtree::quadtree {
namespace {

// Rows that grow move to the buffer's end. A small buffer is packed again once the room they
// left outweighs the rows; a large one keeps that room (its memory given back) rather than
// copying every row in the middle of an edit. Either way the rows read as they should.
TEST(ByteRowsTest, GrowingRowsRepackOnlySmallBuffers) {
  struct Case {
    const char* name;
    std::int64_t rows, cells;
    bool packed;
  };
  for (const Case& c : {Case{"small", 40, 300, true}, Case{"large", 600, 4096, false}}) {
    SCOPED_TRACE(c.name);
    Rows model(static_cast<std::size_t>(c.rows));
    for (std::int64_t y = 0; y < c.rows; ++y) {
      model[static_cast<std::size_t>(y)].assign(static_cast<std::size_t>(c.cells), y % 7);
    }
    ByteRows rows(model);
    const ByteRows::Cell* lastRow = rows.row(c.rows - 1).cells;
    // Every row but the last grows twice, each time moving behind the others.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::int64_t y = 0; y + 1 < c.rows; ++y) {
        auto& row = model[static_cast<std::size_t>(y)];
        rows.ResizeRow(y, static_cast<std::int64_t>(row.size()) + 1, 9);
        row.push_back(9);
      }
    }
    EXPECT_TRUE(rows == model);
    std::int64_t live = 0;
    for (const auto& row : model) live += static_cast<std::int64_t>(row.size());
    if (c.packed) {
      EXPECT_LT(rows.cellCount(), 2 * live);
    } else {
      EXPECT_GT(rows.cellCount(), 2 * live);
      EXPECT_EQ(rows.row(c.rows - 1).cells, lastRow);
    }
    // Rows still shrink, grow and go away as they should.
    rows.ResizeRow(3, 2, 0);
    model[3].resize(2);
    rows.RemoveLastRows(2);
    model.resize(model.size() - 2);
    EXPECT_TRUE(rows == model);
  }
}

}  // namespace
}  // namespace qtree::quadtree
