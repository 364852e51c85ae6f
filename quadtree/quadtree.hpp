// A region quadtree over the cells of a floor, and its text dump.
//
// A Quadtree covers `width` columns and `height` rows of floor cells. Every node covers a
// rectangle of cells; a leaf holds one cell value for its whole rectangle, an inner node divides
// its rectangle among four children (top-left, top-right, bottom-left, bottom-right).
//
// Ownership: the Quadtree owns all its nodes in one contiguous vector, root first; nodes refer
// to their children by distance inside that vector (see ChildRef), so a Quadtree is a plain
// value: the default copy and move keep every child reference valid, and nothing is allocated
// per node. A node taken out of its tree's vector loses its children; copy the Quadtree instead.
//
// Failures: none. The dump reports an absent root or child in its text; GetContent never fails.
//
//   Quadtree tree = MakeFromRows({{0, 0, 1}, {0, 0}});
//   Rows window(15, std::vector<std::int64_t>(20));
//   tree.GetContent(-3, -2, window);        // window[y][x] = cell (x - 3, y - 2), -1 outside
//   std::string text = tree.GetAsText("demo");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qtree::quadtree {

// Floor cells: row index = floor row, cell index = floor column. Rows may differ in length.
using Rows = std::vector<std::vector<std::int64_t>>;

// A node's reference to one of its children: the distance, counted in nodes, from the referring
// node to the child inside the same contiguous storage; 0 means absent (no node is its own
// child). Distances rather than pointers or absolute indices: they survive copying and moving
// the storage as a whole without any re-basing, and they let a node reach its children (and so
// dump itself) without being told where the storage begins. 32 bits hold the distance between
// any two nodes of a tree of up to 2^31 nodes (128 GiB of them); MakeFromRows reports a larger
// one as memory running out.
struct ChildRef {
  std::int32_t offset = 0;
};

// One cache line per node: GetContent touches one line per node it meets.
struct alignas(64) node {
  std::int64_t topLeftX = 0;  // floor column of the top-left cell
  std::int64_t topLeftY = 0;  // floor row of the top-left cell
  std::int64_t width = 0;     // columns covered
  std::int64_t height = 0;    // rows covered
  std::int64_t content = 0;   // leaf only: the value of every covered cell
  bool isLeaf = false;
  ChildRef topLeftNode;
  ChildRef topRightNode;
  ChildRef bottomLeftNode;
  ChildRef bottomRightNode;

  // The child that `ref` (one of this node's four references) names, or nullptr when absent.
  const node* child(ChildRef ref) const { return ref.offset == 0 ? nullptr : this + ref.offset; }
  // Makes `ref` (one of this node's four references) name `target`, which must live in the same
  // array as this node; nullptr makes it absent.
  void link(ChildRef& ref, const node* target) {
    ref.offset = target == nullptr ? 0 : static_cast<std::int32_t>(target - this);
  }

  // The dump of this node and everything below it: opening bracket at column `shift`, child
  // labels indented by `shift` + `step`, children `step` + 13 further in. Negative counts are
  // taken as 0.
  std::string getAsText(std::int64_t shift, std::int64_t step) const;
};
static_assert(sizeof(node) == 64, "a node is meant to fill one cache line");

// "ERROR: unexpected nil node" for an absent node, else n->getAsText(shift, step).
std::string checkAndGetAsText(const node* n, std::int64_t shift, std::int64_t step);

// Counts for diagnostics (tools/quadtree-dump --stats).
struct Stats {
  std::int64_t nodeCount = 0;
  std::int64_t leafCount = 0;
  std::int64_t depth = 0;      // nodes on the longest root-to-leaf path: 0 empty, 1 lone root
  std::int64_t treeBytes = 0;  // the Quadtree record plus its node storage
};

struct Quadtree {
  std::int64_t width = 0;   // floor columns covered
  std::int64_t height = 0;  // floor rows covered
  // The node storage; nodes.front() is the root, and an empty vector means no root. Each inner
  // node's children lie in this vector.
  std::vector<node> nodes;

  // The root node, or nullptr for the empty quadtree.
  const node* Root() const { return nodes.empty() ? nullptr : nodes.data(); }

  // "Quadtree <name>\n", "width: W, height: H\n", then the root's dump (shift 0, step 7), or
  // "ERROR: quadtree has no root node". No final line feed.
  std::string GetAsText(std::string_view name) const;

  // Overwrites every cell contentHolder[y][x] (over the rows and cells contentHolder has, which
  // may differ in length) with floor cell (topLeftX + x, topLeftY + y), and with -1 where the
  // tree holds no such cell. Visits only the nodes that meet the window and fills a leaf's part
  // of each row at once; allocates nothing. Any position is fine, including ones so far out that
  // topLeftX + x would overflow. Expects children that tile their parent, as MakeFromRows makes
  // them; the part of an inner node under an absent child reads -1.
  void GetContent(std::int64_t topLeftX, std::int64_t topLeftY, Rows& contentHolder) const;

  // The value of floor cell (x, y), found by descending from the root; -1 where the tree holds
  // no such cell. One cell at a time: use GetContent for a window.
  std::int64_t GetCell(std::int64_t x, std::int64_t y) const;

  Stats GetStats() const;
};

// Builds the quadtree of `rows` (row 0 first, column 0 first). The covered area is as wide as
// the longest row and as high as the number of rows; cells a shorter row lacks read -1. The root
// covers the smallest power-of-two square that holds the area, with its top-left cell at (0, 0),
// and every inner node splits its square into four equal quarters; the padding holds -1. A node
// whose cells all hold one value is a leaf, so no inner node has four leaf children of one value.
// No rows give the empty quadtree. Time and memory are linear in the number of cells the rows
// hold plus the number of rows and of nodes made: a block wholly beyond every row's end, or below
// the last row, is one -1 leaf found without visiting its cells. Throws std::bad_alloc when
// memory runs out (the caller knows what was being built and says so).
Quadtree MakeFromRows(const Rows& rows);

}  // namespace qtree::quadtree
