// A region quadtree over the cells of a floor, and its text dump.
//
// A Quadtree covers `width` columns and `height` rows of floor cells. Every node covers a
// rectangle of cells; a leaf holds one cell value for its whole rectangle, an inner node divides
// its rectangle among four children (top-left, top-right, bottom-left, bottom-right).
//
// Storage: only the root's rectangle is stored. A child's rectangle follows from its parent's on
// the way down (the left and top parts take the odd cell), so a node needs no coordinates. The
// four children of an inner node live together, and a 32-bit code says what a child is: a leaf
// (with the index of its value in `values`), an absent child, or an inner node, whose children
// are either a Group of four codes or, when all four are leaves, a LeafGroup of their four value
// indices. Most inner nodes of a detailed floor are of the second kind (every node just above
// the cells is), so a tree takes at most 16 / 3 bytes a leaf (a chain of Groups), 2.3 on a
// random floor (every inner node above the cells' LeafGroups a Group) and 3.5 on a generated
// map. The `node` record below is a view made on the way down, for the dump and
// for whoever wants a node's fields by name; GetContent and VisitLeaves walk the codes directly.
//
// Edits (SetCell, FillRect, SetSize) give the groups they free to free lists threaded through the
// freed slots and take them back before the vectors grow, so `groups` and `leafGroups` may hold
// slots no node uses: only what the root reaches is the tree. Where an edit replaces a large
// subtree by one leaf it does not walk the subtree: it notes it in `drops`, and SettleDrops frees
// its groups later, a bounded number at a time. Until then the subtree is cut off from the root,
// its groups on no free list, and the counts still include its nodes (GetStats does not).
//
// Ownership: the Quadtree owns its groups and values by value, so the default copy and move keep
// every child reference valid. Nothing is allocated per node.
//
// Failures: none when reading. The dump reports an absent root or child in its text; GetContent
// never fails. MakeFromRows throws std::bad_alloc when the tree cannot be stored; an edit that
// throws (see SetCell) leaves the tree as it was.
//
//   Quadtree tree = MakeFromRows({{0, 0, 1}, {0, 0}});
//   Rows window(15, std::vector<std::int64_t>(20));
//   tree.GetContent(-3, -2, window);        // window[y][x] = cell (x - 3, y - 2), -1 outside
//   tree.VisitLeaves(0, 0, 8, 8, [](const LeafArea& leaf) { /* draw its outline */ });
//   std::string text = tree.GetAsText("demo");
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/growable_array.hpp"
#include "quadtree/colours.hpp"

namespace qtree::quadtree {

// Floor cells: row index = floor row, cell index = floor column. Rows may differ in length.
using Rows = std::vector<std::vector<std::int64_t>>;

// What one child of an inner node (or the root) is:
//   below kLeafGroup   the index in `groups` of the Group that holds its four children;
//   kLeafGroup | i     the index i in `leafGroups` of the values of its four children, all leaves;
//   kLeaf | v          a leaf whose value is values[v] (v < 256);
//   kAbsent            no node: an inner node built by hand may lack children.
using Code = std::uint32_t;
inline constexpr Code kLeafGroup = 0x40000000u;
inline constexpr Code kLeaf = 0x80000000u;
inline constexpr Code kAbsent = 0xFFFFFFFFu;
inline constexpr std::size_t kMaxValues = 256;
inline constexpr bool IsInner(Code code) { return code < kLeaf; }
inline constexpr bool IsGroup(Code code) { return code < kLeafGroup; }

// The children of one inner node, in the order top-left, top-right, bottom-left, bottom-right.
struct Group {
  std::array<Code, 4> child;
};

// The children of an inner node whose four children are leaves, in the same order: the index in
// `values` of each one's value.
struct LeafGroup {
  std::array<std::uint8_t, 4> value;
};

struct Quadtree;
struct NodeRef;

// A subtree an edit cut off whose groups are not yet freed (see Quadtree::SettleDrops): the code
// of its top inner node and the exponent of that node's side.
struct Drop {
  Code code = kAbsent;
  std::int32_t k = 0;
};

// The pending drops, last in first out. Settling one pushes the inner children of the node it
// frees, at most three more a level, so room for kHeadroom beyond the drops is kept wherever a
// drop is added, and a copy keeps it too: settling never allocates.
struct DropList {
  static constexpr std::size_t kHeadroom = 256;
  std::vector<Drop> items;

  DropList() = default;
  DropList(const DropList& other) { copyFrom(other); }
  DropList& operator=(const DropList& other) {
    if (this != &other) copyFrom(other);
    return *this;
  }
  DropList(DropList&&) noexcept = default;
  DropList& operator=(DropList&&) noexcept = default;

 private:
  void copyFrom(const DropList& other) {
    std::vector<Drop> copy;
    if (!other.items.empty()) copy.reserve(other.items.size() + kHeadroom);
    copy.assign(other.items.begin(), other.items.end());
    items = std::move(copy);
  }
};

// A node's reference to one of its children: the child's code and its place in the parent.
struct ChildRef {
  Code code = kAbsent;
  int quarter = 0;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
};

// A view of one node, made on the way down from the root.
struct node {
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
  const Quadtree* tree = nullptr;  // whose groups the child references name

  // The child that `ref` (one of this node's four references) names; absent when it is absent.
  NodeRef child(ChildRef ref) const;

  // The dump of this node and everything below it: opening bracket at column `shift`, child
  // labels indented by `shift` + `step`, children `step` + 13 further in. Negative counts are
  // taken as 0.
  std::string getAsText(std::int64_t shift, std::int64_t step) const;
};

// A reference to a node that may be absent; it holds the node's view.
struct NodeRef {
  NodeRef() = default;
  NodeRef(std::nullptr_t) {}  // NOLINT: an absent reference, as a null pointer would be
  explicit NodeRef(const node& n) : view(n), present(true) {}

  explicit operator bool() const { return present; }
  const node* operator->() const { return &view; }
  const node& operator*() const { return view; }
  friend bool operator==(const NodeRef& ref, std::nullptr_t) { return !ref.present; }

  node view;
  bool present = false;
};

// "ERROR: unexpected nil node" for an absent node, else n->getAsText(shift, step).
std::string checkAndGetAsText(const NodeRef& n, std::int64_t shift, std::int64_t step);

// Counts for diagnostics (tools/quadtree-dump --stats).
struct Stats {
  std::int64_t nodeCount = 0;
  std::int64_t leafCount = 0;
  std::int64_t depth = 0;  // nodes on the longest root-to-leaf path: 0 empty, 1 lone root
  // The Quadtree record plus the groups and values in use: the same for the same tree however it
  // was built or edited, the figure the tree view and the dump show.
  std::int64_t treeBytes = 0;
  // Held besides, for growth: the storage's spare capacity and the groups edits freed.
  std::int64_t reservedBytes = 0;
  // The nodes' colours, held apart from the tree's figures: 0 until SetColours.
  std::int64_t colourBytes = 0;
};

// A leaf as VisitLeaves meets it: the whole rectangle it covers, in floor coordinates, and its
// value. Where a tree built by hand lacks a child, its rectangle comes as an absent leaf of
// value -1. x + width and y + height may pass the 64-bit range only for a tree placed there.
struct LeafArea {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t value = -1;
  bool absent = false;
  friend bool operator==(const LeafArea&, const LeafArea&) = default;
};

namespace detail {

// The part of the root's rectangle being walked, relative to the root's top-left cell,
// half-open; it lies within the root, so no sum below can overflow.
struct Clip {
  std::int64_t x0, y0, x1, y1;
};

// The four codes of the inner node `code`, in the order of Group::child.
inline std::array<Code, 4> childrenOf(const Group* groups, const LeafGroup* leafGroups, Code code) {
  if (IsGroup(code)) {
    return groups[code].child;
  }
  const auto& value = leafGroups[code - kLeafGroup].value;
  return {kLeaf | value[0], kLeaf | value[1], kLeaf | value[2], kLeaf | value[3]};
}

// Calls visit(x, y, width, height, code) for each leaf or absent child that meets `clip` below
// the inner node `code` whose rectangle, relative to the root, is (x, y, w, h) and meets `clip`;
// top-left, top-right, bottom-left, bottom-right, depth first.
template <class Visit>
void walkInner(const Group* groups, const LeafGroup* leafGroups, Code code, std::int64_t x,
               std::int64_t y, std::int64_t w, std::int64_t h, const Clip& clip, Visit& visit) {
  const std::array<Code, 4> child = childrenOf(groups, leafGroups, code);
  const std::int64_t leftWidth = w - w / 2;
  const std::int64_t topHeight = h - h / 2;
  const std::int64_t midX = x + leftWidth;
  const std::int64_t midY = y + topHeight;
  // The node meets the clip, so a quarter meets it when the clip reaches past the split line
  // on its side (and the quarter is not empty).
  const bool columns[2] = {clip.x0 < midX, midX < clip.x1 && w / 2 > 0};
  const bool rows[2] = {clip.y0 < midY, midY < clip.y1 && h / 2 > 0};
  for (int i = 0; i < 4; ++i) {
    const int right = i & 1;
    const int bottom = i >> 1;
    if (!columns[right] || !rows[bottom]) {
      continue;
    }
    const std::int64_t cx = right ? midX : x;
    const std::int64_t cy = bottom ? midY : y;
    const std::int64_t cw = right ? w / 2 : leftWidth;
    const std::int64_t ch = bottom ? h / 2 : topHeight;
    const Code c = child[static_cast<std::size_t>(i)];
    if (IsInner(c)) {
      walkInner(groups, leafGroups, c, cx, cy, cw, ch, clip, visit);
    } else {
      visit(cx, cy, cw, ch, c);
    }
  }
}

// The cells [first, last) that [a0, a1) (a0 <= a1) shares with the `length` cells from `begin`;
// first >= last when none. Exact for every value: begin + length may pass the int64 range.
struct Range {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
inline Range intersect(std::int64_t a0, std::int64_t a1, std::int64_t begin, std::int64_t length) {
  if (length <= 0) {
    return {};
  }
  const std::int64_t end = begin > INT64_MAX - length ? INT64_MAX : begin + length;
  return {std::max(a0, begin), std::min(a1, end)};
}

// The sum a + b, wrapping at the 64-bit limits rather than overflowing.
inline std::int64_t plus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The difference a - b where the caller knows it lies in the int64 range.
inline std::int64_t minus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace detail

struct Quadtree {
  std::int64_t width = 0;   // floor columns covered
  std::int64_t height = 0;  // floor rows covered

  // The storage (see the top of this file). `root` is kAbsent for the empty quadtree; the root
  // covers rootWidth x rootHeight cells from (rootX, rootY).
  Code root = kAbsent;
  std::int64_t rootX = 0;
  std::int64_t rootY = 0;
  std::int64_t rootWidth = 0;
  std::int64_t rootHeight = 0;
  base::GrowableArray<Group> groups;
  base::GrowableArray<LeafGroup> leafGroups;
  std::vector<std::int64_t> values;  // at most kMaxValues
  // Kept by whoever fills the storage (MakeFromRows, Recount, the edits), so GetStats costs
  // nothing. While drops pend (see `drops`) they still count the nodes below the drops, and
  // `depth` may be too large; GetStats gives the tree's own figures all the same.
  std::int64_t nodeCount = 0;
  std::int64_t leafCount = 0;
  std::int64_t depth = 0;
  // leavesOfSize[k]: the leaves that cover 2^k x 2^k cells. An edit that removes the last of the
  // smallest leaves finds the new depth here rather than by a walk.
  std::array<std::int64_t, 64> leavesOfSize{};
  // Groups freed by edits, for the next edits to reuse before the vectors grow: each freed slot
  // holds the index of the next one (a Group in its first code, a LeafGroup in its four bytes),
  // and kAbsent ends a list.
  Code freeGroup = kAbsent;
  Code freeLeafGroup = kAbsent;
  std::int64_t freeGroupCount = 0;
  std::int64_t freeLeafGroupCount = 0;
  // Subtrees edits cut off whose groups SettleDrops is yet to free.
  DropList drops;
  // The nodes' colours (quadtree/colours.hpp), off until SetColours; not counted in Stats'
  // treeBytes, so a tree's figures are the same whether or not it is ever drawn zoomed out.
  // Only Groups store one: ofGroup[g] is the colour of the node whose children are groups[g]
  // (the same index, so it follows the groups wherever they move; a freed slot's is garbage).
  // A leaf's colour is ofValue[v], a LeafGroup's the mean of its four leaves', both found when
  // needed: a tree of small leaves spends on colours only a tenth of what it spends on groups.
  struct Colours {
    Palette palette;
    bool on = false;
    std::array<Rgba, kMaxValues> ofValue{};  // palette.Of(values[v])
    base::GrowableArray<Rgba> ofGroup;
  } colours;

  // The root node, or an absent reference for the empty quadtree.
  NodeRef Root() const;
  // The four codes of the inner node `code`, in the order of Group::child.
  std::array<Code, 4> Children(Code code) const {
    return detail::childrenOf(groups.data(), leafGroups.data(), code);
  }
  // The view of the node with `code` covering (x, y, w, h); absent for kAbsent.
  NodeRef View(Code code, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const;

  // "Quadtree <name>\n", "width: W, height: H\n", then the root's dump (shift 0, step 7), or
  // "ERROR: quadtree has no root node". No final line feed.
  std::string GetAsText(std::string_view name) const;

  // Overwrites every cell contentHolder[y][x] (over the rows and cells contentHolder has, which
  // may differ in length) with floor cell (topLeftX + x, topLeftY + y), and with -1 where the
  // tree holds no such cell (under an absent child too). Visits only the nodes that meet the
  // window and fills a leaf's part of each row at once; allocates nothing. Any position is
  // fine, including ones so far out that topLeftX + x would overflow.
  void GetContent(std::int64_t topLeftX, std::int64_t topLeftY, Rows& contentHolder) const;

  // Calls visit(const LeafArea&) for every leaf (and absent child) that meets the cells
  // [x0, x1) x [y0, y1), in the order the dump lists them; allocates nothing.
  template <class Visit>
  void VisitLeaves(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                   Visit&& visit) const {
    if (x0 >= x1 || y0 >= y1) {
      return;
    }
    const detail::Clip clip = clipOf(x0, y0, x1, y1);
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) {
      return;
    }
    auto toFloor = [this, &visit](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                                  Code code) {
      // Wrapping sums: a leaf that meets the cells starts at a representable cell.
      LeafArea leaf;
      leaf.x = detail::plus(rootX, x);
      leaf.y = detail::plus(rootY, y);
      leaf.width = w;
      leaf.height = h;
      leaf.absent = code == kAbsent;
      leaf.value = leaf.absent ? -1 : values[code & 0xFF];
      visit(static_cast<const LeafArea&>(leaf));
    };
    walk(clip, toFloor);
  }

  // The value of floor cell (x, y), found by descending from the root; -1 where the tree holds
  // no such cell. One cell at a time: use GetContent for a window.
  std::int64_t GetCell(std::int64_t x, std::int64_t y) const;

  // The tree's figures. Costs nothing while no drops pend; otherwise it walks the pending
  // subtrees to leave them out (without settling them).
  Stats GetStats() const;

  // Frees the groups of the subtrees that edits cut off, about `budgetGroups` of them (a Group
  // or a LeafGroup each), and takes their nodes off the counts; gives whether none are left.
  // Resumable: a later call goes on where this one stopped. Allocates nothing, except that the
  // call that frees the last of them compacts the storage where an edit would (see the edits
  // below), which renumbers the groups: not while a RegionFill or BlockPaint is under way.
  bool SettleDrops(std::int64_t budgetGroups);
  // Settles every pending drop.
  void SettleDrops() { SettleDrops(INT64_MAX); }
  bool DropsPending() const { return !drops.items.empty(); }

  // Edits, on the empty quadtree or a tree that MakeFromRows made (and edits changed since). The
  // root's square may outgrow the rows while a change is made: SetSize, called once the rows'
  // size is known again, brings the tree back to exactly the tree MakeFromRows makes of the
  // changed rows, storage kinds included. Every edit either completes or, when it throws, changes
  // nothing. It allocates only when the groups' storage grows (by a sixteenth, not twice its
  // size; in place once it is large) or is compacted (rebuilt without the freed slots once they
  // pass an eighth of it, where the live groups are few enough to copy within a frame), and when
  // a paint on a tree of more than a few megabytes first notes drops (room for a thousand, made
  // before the paint changes anything; without it the paint frees at once).
  //
  //   tree.SetCell(5, 9, 3);              // cell (5, 9) reads 3 from now on
  //   tree.SetSize(newWidth, newHeight);  // the rows' size after the change

  // Sets floor cell (x, y) to `value`: splits the leaf that covers it down to that cell and
  // merges four equal siblings on the way back up. A cell beyond the root's square grows the
  // square (a new root above the old one, which becomes its top-left quarter; the other quarters
  // hold -1), as often as needed. Throws std::out_of_range for a negative coordinate or one of
  // 2^62 or more, std::bad_alloc when storage runs out or `value` would be a value past the
  // first kMaxValues distinct ones.
  void SetCell(std::int64_t x, std::int64_t y, std::int64_t value);
  // Sets every cell of [x0, x1) x [y0, y1) to `value`: follows the rectangle's border and
  // replaces each whole subtree inside it by one leaf; grows the square as SetCell does. An
  // empty rectangle changes nothing. Throws as SetCell does (x1 and y1 may be 2^62).
  void FillRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                std::int64_t value);
  // Sets the covered size after edits: `width` the longest row, `height` the number of rows.
  // Every cell outside [0, width) x [0, height) must hold -1 already. Grows or shrinks the root's
  // square to the one MakeFromRows takes; height 0 gives the empty quadtree. Throws
  // std::out_of_range for a negative size or one over 2^62, std::bad_alloc when storage runs
  // out. Where a cell outside does hold another value, the square stops shrinking there.
  void SetSize(std::int64_t width, std::int64_t height);

  // The leaf code of `value`, adding it to `values` when new. Throws std::bad_alloc when
  // kMaxValues values are taken already.
  Code LeafCode(std::int64_t value);
  // Sets nodeCount, leafCount, depth and leavesOfSize by walking the tree: for trees filled by
  // hand. Settles the pending drops first.
  void Recount();

 private:
  // The part of [x0, x1) x [y0, y1) (x0 <= x1, y0 <= y1) that the root covers, relative to the
  // root's top-left cell; empty (x0 >= x1 or y0 >= y1) when there is none.
  detail::Clip clipOf(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    if (root == kAbsent) {
      return {0, 0, 0, 0};
    }
    const detail::Range cols = detail::intersect(x0, x1, rootX, rootWidth);
    const detail::Range rws = detail::intersect(y0, y1, rootY, rootHeight);
    if (cols.first >= cols.last || rws.first >= rws.last) {
      return {0, 0, 0, 0};
    }
    return {detail::minus(cols.first, rootX), detail::minus(rws.first, rootY),
            detail::minus(cols.last, rootX), detail::minus(rws.last, rootY)};
  }

  // Calls visit(x, y, w, h, code), rectangles relative to the root's top-left cell, for every
  // leaf and absent child that meets `clip`, a non-empty result of clipOf.
  template <class Visit>
  void walk(const detail::Clip& clip, Visit& visit) const {
    if (IsInner(root)) {
      detail::walkInner(groups.data(), leafGroups.data(), root, 0, 0, rootWidth, rootHeight, clip,
                        visit);
    } else {
      visit(std::int64_t{0}, std::int64_t{0}, rootWidth, rootHeight, root);
    }
  }
};

// Builds the quadtree of `rows` (row 0 first, column 0 first). The covered area is as wide as
// the longest row and as high as the number of rows; cells a shorter row lacks read -1. The root
// covers the smallest power-of-two square that holds the area, with its top-left cell at (0, 0),
// and every inner node splits its square into four equal quarters; the padding holds -1. A node
// whose cells all hold one value is a leaf, so no inner node has four leaf children of one value.
// No rows give the empty quadtree. Time and memory are linear in the number of cells the rows
// hold plus the number of rows and of nodes made: a block wholly beyond every row's end, or below
// the last row, is one -1 leaf found without visiting its cells. Throws std::bad_alloc when
// memory runs out, or when the tree cannot be stored: over 2^30 inner nodes of either kind, or over
// kMaxValues distinct values (the caller knows what was being built and says so).
Quadtree MakeFromRows(const Rows& rows);

}  // namespace qtree::quadtree
