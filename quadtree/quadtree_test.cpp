/*
 * Pins down the exact text a quadtree dumps to, and checks that copies, moves and statistics agree
 * with the tree's contents. The dump cases form a table that one parameterised test runs through
 * GetAsText. Their trees are put together node by node with HandMade, so that odd shapes can be
 * dumped too. The value and statistics tests build theirs from rows of cells with MakeFromRows,
 * and use the dump as the measure of whether two trees are equal.
 */
#include "quadtree/quadtree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "quadtree/test_tree.hpp"

namespace qtree::quadtree {
namespace {

using testing::Absent;
using testing::HandMade;
using testing::Inner;
using testing::Leaf;

struct DumpCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string label;
  Quadtree tree;
  std::string name;
  std::string want;
};

std::vector<DumpCase> dumpCases() {
  std::vector<DumpCase> cases;
  // Leaf takes x, y, width, height and content, and children come in the order top left, top
  // right, bottom left, bottom right: the second, at x = 2, y = 0, is dumped as topRight.
  cases.push_back(
      {"FourLeaves",
       HandMade(4, 4,
                Inner(0, 0, 4, 4,
                      {Leaf(0, 0, 2, 2, 0), Leaf(2, 0, 2, 2, 1), Leaf(0, 2, 2, 2, 4),
                       Leaf(2, 2, 2, 2, -1)})),
       "demo",
       "Quadtree demo\n"
       "width: 4, height: 4\n"
       "[node, top: (0, 0), width: 4, height: 4,\n"
       "       topLeft:     [node, top: (0, 0), width: 2, height: 2, leaf with content 0]\n"
       "       topRight:    [node, top: (2, 0), width: 2, height: 2, leaf with content 1]\n"
       "       bottomLeft:  [node, top: (0, 2), width: 2, height: 2, leaf with content 4]\n"
       "       bottomRight: [node, top: (2, 2), width: 2, height: 2, leaf with content -1]\n"
       "]"});
  // The inner node lists three children, so its fourth slot is dumped as an error line while the
  // rest goes on. Nested text moves right by the step of 7 plus the 13 characters of a padded
  // label: the nested bracket closes at column 20 and its labels start at 27.
  cases.push_back(
      {"NestedInnerWithAbsentChild",
       HandMade(4, 4,
                Inner(0, 0, 4, 4,
                      {Inner(0, 0, 2, 2,
                             {Leaf(0, 0, 1, 1, 0), Leaf(1, 0, 1, 1, 0), Leaf(0, 1, 1, 1, 2)}),
                       Leaf(2, 0, 2, 2, 1), Leaf(0, 2, 2, 2, 4), Leaf(2, 2, 2, 2, -1)})),
       "demo",
       "Quadtree demo\n"
       "width: 4, height: 4\n"
       "[node, top: (0, 0), width: 4, height: 4,\n"
       "       topLeft:     [node, top: (0, 0), width: 2, height: 2,\n"
       "                           topLeft:     [node, top: (0, 0), width: 1, height: 1, leaf with "
       "content 0]\n"
       "                           topRight:    [node, top: (1, 0), width: 1, height: 1, leaf with "
       "content 0]\n"
       "                           bottomLeft:  [node, top: (0, 1), width: 1, height: 1, leaf with "
       "content 2]\n"
       "                           bottomRight: ERROR: unexpected nil node\n"
       "                    ]\n"
       "       topRight:    [node, top: (2, 0), width: 2, height: 2, leaf with content 1]\n"
       "       bottomLeft:  [node, top: (0, 2), width: 2, height: 2, leaf with content 4]\n"
       "       bottomRight: [node, top: (2, 2), width: 2, height: 2, leaf with content -1]\n"
       "]"});
  // The error takes the place of the root's text, and like every dump here it ends without a
  // newline.
  cases.push_back({"Empty", Quadtree{}, "demo",
                   "Quadtree demo\nwidth: 0, height: 0\nERROR: quadtree has no root node"});
  cases.push_back({"LeafRoot", HandMade(1, 1, Leaf(0, 0, 1, 1, 3)), "demo",
                   "Quadtree demo\nwidth: 1, height: 1\n"
                   "[node, top: (0, 0), width: 1, height: 1, leaf with content 3]"});
  cases.push_back({"LeafWithChildrenIsDumpedAsLeaf",
                   [] {
                     // A node with both content and children: the content decides, and the
                     // children must not show.
                     auto shape = Leaf(0, 0, 2, 2, 7);
                     shape.children = {Leaf(0, 0, 1, 1, 1), Leaf(1, 0, 1, 1, 2)};
                     return HandMade(2, 2, shape);
                   }(),
                   "demo",
                   "Quadtree demo\nwidth: 2, height: 2\n"
                   "[node, top: (0, 0), width: 2, height: 2, leaf with content 7]"});
  cases.push_back({"InnerWithoutChildren", HandMade(2, 2, Inner(0, 0, 2, 2, {})), "x",
                   "Quadtree x\nwidth: 2, height: 2\n"
                   "[node, top: (0, 0), width: 2, height: 2,\n"
                   "       topLeft:     ERROR: unexpected nil node\n"
                   "       topRight:    ERROR: unexpected nil node\n"
                   "       bottomLeft:  ERROR: unexpected nil node\n"
                   "       bottomRight: ERROR: unexpected nil node\n"
                   "]"});
  // The blank after "Quadtree" belongs to the fixed text, so it stays even with nothing behind it.
  cases.push_back({"EmptyNameKeepsTrailingBlank", Quadtree{}, "",
                   "Quadtree \nwidth: 0, height: 0\nERROR: quadtree has no root node"});
  // The line break and the percent signs must come out as they are: the name is neither escaped
  // nor read as a format.
  cases.push_back(
      {"NameInsertedUnchanged", Quadtree{}, "two\nlines %d %s",
       "Quadtree two\nlines %d %s\nwidth: 0, height: 0\nERROR: quadtree has no root node"});
  // The smallest 64-bit value is written as a subtraction because its digits without the sign
  // don't fit a signed 64-bit literal.
  cases.push_back(
      {"NegativeValues",
       HandMade(-3, -9223372036854775807 - 1, Leaf(-5, -12, -1, -2, -9223372036854775807 - 1)), "n",
       "Quadtree n\nwidth: -3, height: -9223372036854775808\n"
       "[node, top: (-5, -12), width: -1, height: -2, leaf with content "
       "-9223372036854775808]"});
  // The missing root alone brings the error; the size is still printed as set.
  cases.push_back({"RootWithoutNodesButSize",
                   [] {
                     Quadtree t;
                     t.width = 5;
                     t.height = 2;
                     return t;
                   }(),
                   "demo", "Quadtree demo\nwidth: 5, height: 2\nERROR: quadtree has no root node"});
  return cases;
}

// GoogleTest finds this overload by the argument's type and prints the label for a case, not the
// raw bytes of the struct.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.label; }

class DumpTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpTest, MatchesByteForByte) {
  const DumpCase& c = GetParam();
  EXPECT_EQ(c.tree.GetAsText(c.name), c.want);
}

INSTANTIATE_TEST_SUITE_P(Dumps, DumpTest, ::testing::ValuesIn(dumpCases()),
                         [](const auto& info) { return info.param.label; });

TEST(NodeDumpTest, ShiftAndStepPlaceBracketsAndLabels) {
  // Absent() holds the second slot, so the two leaves after it stay bottom left and bottom right.
  const Quadtree tree = HandMade(
      2, 2,
      Inner(0, 0, 2, 2, {Leaf(0, 0, 1, 1, 1), Absent(), Leaf(0, 1, 1, 1, 2), Leaf(1, 1, 1, 1, 3)}));
  const std::string want =
      "[node, top: (0, 0), width: 2, height: 2,\n"
      "     topLeft:     [node, top: (0, 0), width: 1, height: 1, leaf with content 1]\n"
      "     topRight:    ERROR: unexpected nil node\n"
      "     bottomLeft:  [node, top: (0, 1), width: 1, height: 1, leaf with content 2]\n"
      "     bottomRight: [node, top: (1, 1), width: 1, height: 1, leaf with content 3]\n"
      "  ]";
  // The first argument, 2, indents the closing bracket; the labels stand at 2 + 3 = 5. The opening
  // bracket gets no indent, since the caller's text comes before it.
  EXPECT_EQ(tree.Root()->getAsText(2, 3), want);
  EXPECT_EQ(checkAndGetAsText(tree.Root(), 2, 3), want);
  // The free function takes a null node and returns the error text, where a member call would need
  // a node.
  EXPECT_EQ(checkAndGetAsText(nullptr, 2, 3), "ERROR: unexpected nil node");
  // Negative counts print no spaces rather than failing.
  EXPECT_TRUE(tree.Root()->getAsText(-4, -1).starts_with(
      "[node, top: (0, 0), width: 2, height: 2,\ntopLeft:     [node"));
}

TEST(QuadtreeValueTest, CopiesAndMovesKeepChildren) {
  const std::string want = MakeFromRows({{0, 1}, {2, 3}}).GetAsText("t");
  Quadtree copy;
  {
    // Lives in an inner scope so that it and the moved tree are destroyed before the copy is read
    // again: storage shared with either would show up then.
    Quadtree original = MakeFromRows({{0, 1}, {2, 3}});
    copy = original;
    Quadtree moved = std::move(original);
    original = MakeFromRows({{9}});  // reuse the moved-from tree; the copy must not notice
    EXPECT_EQ(moved.GetAsText("t"), want);
  }
  EXPECT_EQ(copy.GetAsText("t"), want);
  Quadtree copyConstructed(copy);
  // Overwrites the source of the copy construction, which must leave the constructed tree as it
  // was.
  copy = Quadtree{};
  EXPECT_EQ(copyConstructed.GetAsText("t"), want);
  // Sized 2 x 2 beforehand to match the rows it is compared with.
  Rows window(2, std::vector<std::int64_t>(2));
  copyConstructed.GetContent(0, 0, window);
  EXPECT_EQ(window, (Rows{{0, 1}, {2, 3}}));
}

TEST(StatsTest, CountsWhatTheDumpShows) {
  EXPECT_EQ(Quadtree{}.GetStats().nodeCount, 0);
  EXPECT_EQ(Quadtree{}.GetStats().depth, 0);
  const Stats stats = MakeFromRows({{0, 1, 1, 1}, {0, 0, 1, 1}}).GetStats();
  // Root, its four quarters, and the top-left quarter's four cells; the bottom half is padding.
  EXPECT_EQ(stats.nodeCount, 9);
  // The four single cells, the top-right quarter of 1s and the two padding quarters; the other two
  // of the nine nodes are inner.
  EXPECT_EQ(stats.leafCount, 7);
  // Depth counts levels of nodes with the root as the first: root, quarter, cell.
  EXPECT_EQ(stats.depth, 3);
  // Only a lower bound, with the Colours and DropList members' own sizes taken off.
  EXPECT_GE(stats.treeBytes,
            static_cast<std::int64_t>(sizeof(Quadtree) - sizeof(Quadtree::Colours) -
                                      sizeof(DropList) + 2 * sizeof(Group)));
}

// Room the storage holds for growth is reserved, not part of the tree's bytes: the same tree
// with more room takes the same bytes, and the room shows apart.
TEST(StatsTest, SpareRoomIsReservedNotTheTreesBytes) {
  Quadtree tree = MakeFromRows({{0, 1, 1, 1}, {0, 0, 1, 1}, {2}});
  const Stats before = tree.GetStats();
  // Asks for more than the capacity, not the size, since a smaller request would change nothing.
  tree.groups.reserve(tree.groups.capacity() + 100);
  tree.values.reserve(tree.values.capacity() + 10);
  const Stats after = tree.GetStats();
  EXPECT_EQ(after.treeBytes, before.treeBytes);
  // At least, not exactly: reserve may allocate more than it was asked for.
  EXPECT_GE(after.reservedBytes - before.reservedBytes,
            static_cast<std::int64_t>(100 * sizeof(Group) + 10 * sizeof(std::int64_t)));
  // Growing the storage moves its elements, so the contents are compared with a freshly built
  // tree.
  EXPECT_EQ(tree.GetAsText("t"), MakeFromRows({{0, 1, 1, 1}, {0, 0, 1, 1}, {2}}).GetAsText("t"));
}

}  // namespace
}  // namespace qtree::quadtree
