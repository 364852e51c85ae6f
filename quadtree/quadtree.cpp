#include "quadtree/quadtree.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <iterator>
#include <new>
#include <utility>

namespace qtree::quadtree {
namespace {

void appendInt(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot fail
  // and ec needs no check.
  char buffer[24];
  auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), value);
  out.append(buffer, end);
}

void appendSpaces(std::string& out, std::int64_t count) {
  // A negative count passed on as it is would become a huge unsigned length and make append throw.
  out.append(std::max<std::int64_t>(count, 0), ' ');
}

void appendNode(std::string& out, const node& n, std::int64_t shift, std::int64_t step);

void appendChecked(std::string& out, const NodeRef& n, std::int64_t shift, std::int64_t step) {
  if (n == nullptr) {
    out += "ERROR: unexpected nil node";
  } else {
    appendNode(out, *n, shift, step);
  }
}

// Appends into one string rather than concatenating each child's own text, so a dump costs its
// length, not its length times the depth.
void appendNode(std::string& out, const node& n, std::int64_t shift, std::int64_t step) {
  out += "[node, top: (";
  appendInt(out, n.topLeftX);
  out += ", ";
  appendInt(out, n.topLeftY);
  out += "), width: ";
  appendInt(out, n.width);
  out += ", height: ";
  appendInt(out, n.height);
  out += ',';
  if (n.isLeaf) {
    out += " leaf with content ";
    appendInt(out, n.content);
    out += ']';
    return;
  }
  // 13 is the width of every child label below, trailing spaces included.
  const std::int64_t childShift =
      std::max<std::int64_t>(shift, 0) + std::max<std::int64_t>(step, 0) + 13;
  const struct {
    const ChildRef& ref;
    std::string_view label;
  } children[] = {
      {n.topLeftNode, "topLeft:     "},
      {n.topRightNode, "topRight:    "},
      {n.bottomLeftNode, "bottomLeft:  "},
      {n.bottomRightNode, "bottomRight: "},
  };
  for (const auto& c : children) {
    out += '\n';
    // The two counts are clamped separately, as in childShift, so labels and children stay
    // aligned. With shift 0 and step 7 a label starts at column 7 and the child's bracket at
    // column 20, which is childShift; that child's own labels start at column 27.
    appendSpaces(out, step);
    appendSpaces(out, shift);
    out += c.label;
    appendChecked(out, n.child(c.ref), childShift, step);
  }
  out += '\n';
  appendSpaces(out, shift);
  out += ']';
}

// What the pending drops below an inner node still hold: the nodes below it, by kind, and its
// own group.
struct Dropped {
  std::int64_t nodes = 0;
  std::int64_t leaves = 0;
  std::int64_t groups = 0;
  std::int64_t leafGroups = 0;
  std::array<std::int64_t, 64> leavesOfSize{};
};

// Counts what lies below the inner node `code` of side 2^k; at most 62 calls deep.
void countDropped(const Quadtree& tree, Code code, int k, Dropped& out) {
  const auto below = static_cast<std::size_t>(k) - 1;
  out.nodes += 4;
  if (!IsGroup(code)) {
    ++out.leafGroups;
    out.leaves += 4;
    out.leavesOfSize[below] += 4;
    return;
  }
  ++out.groups;
  for (const Code c : tree.groups[code].child) {
    if (IsInner(c)) {
      countDropped(tree, c, k - 1, out);
    } else {
      ++out.leaves;
      ++out.leavesOfSize[below];
    }
  }
}

}  // namespace

std::string node::getAsText(std::int64_t shift, std::int64_t step) const {
  std::string out;
  appendNode(out, *this, shift, step);
  return out;
}

std::string checkAndGetAsText(const NodeRef& n, std::int64_t shift, std::int64_t step) {
  std::string out;
  appendChecked(out, n, shift, step);
  return out;
}

std::string Quadtree::GetAsText(std::string_view name) const {
  std::string out = "Quadtree ";
  out += name;
  out += "\nwidth: ";
  appendInt(out, width);
  out += ", height: ";
  appendInt(out, height);
  out += '\n';
  if (const NodeRef top = Root(); top == nullptr) {
    out += "ERROR: quadtree has no root node";
  } else {
    appendNode(out, *top, 0, 7);
  }
  return out;
}

NodeRef node::child(ChildRef ref) const {
  // The left and top quarters take the odd column and row, as detail::walkInner splits them.
  const int right = ref.quarter & 1;
  // Bit 0 of quarter picks the column and bit 1 the row: quarter 2 gives right 0, bottom 1. A
  // width of 5 splits into 3 on the left and 2 on the right.
  const int bottom = ref.quarter >> 1;
  const std::int64_t leftWidth = width - width / 2;
  const std::int64_t topHeight = height - height / 2;
  return tree->View(ref.code, right ? detail::plus(topLeftX, leftWidth) : topLeftX,
                    bottom ? detail::plus(topLeftY, topHeight) : topLeftY,
                    right ? width / 2 : leftWidth, bottom ? height / 2 : topHeight);
}

NodeRef Quadtree::View(Code code, std::int64_t x, std::int64_t y, std::int64_t w,
                       std::int64_t h) const {
  // This test must come first: kAbsent is not an inner code either, and would otherwise be read as
  // a leaf with value index 255.
  if (code == kAbsent) {
    return nullptr;
  }
  node n;
  n.topLeftX = x;
  n.topLeftY = y;
  n.width = w;
  n.height = h;
  n.tree = this;
  n.isLeaf = !IsInner(code);
  if (n.isLeaf) {
    n.content = values[code & 0xFF];
  } else {
    const std::array<Code, 4> child = Children(code);
    // The second number is the child's position in the code array; node::child derives the
    // rectangle from it, so the two must agree.
    n.topLeftNode = {child[0], 0};
    n.topRightNode = {child[1], 1};
    n.bottomLeftNode = {child[2], 2};
    n.bottomRightNode = {child[3], 3};
  }
  return NodeRef(n);
}

NodeRef Quadtree::Root() const { return View(root, rootX, rootY, rootWidth, rootHeight); }

Stats Quadtree::GetStats() const {
  Stats stats;
  stats.nodeCount = nodeCount;
  stats.leafCount = leafCount;
  stats.depth = depth;
  Dropped dropped;
  if (!drops.items.empty()) {
    for (const Drop& drop : drops.items) countDropped(*this, drop.code, drop.k, dropped);
    stats.nodeCount -= dropped.nodes;
    stats.leafCount -= dropped.leaves;
    // The depth as the edits find it, from the leaf sizes the tree itself holds.
    const int top = std::countr_zero(static_cast<std::uint64_t>(rootWidth));
    int smallest = 0;
    while (smallest < top && leavesOfSize[static_cast<std::size_t>(smallest)] ==
                                 dropped.leavesOfSize[static_cast<std::size_t>(smallest)]) {
      ++smallest;
    }
    stats.depth = top - smallest + 1;
  }
  const auto bytes = [](std::size_t count, std::size_t size) {
    return static_cast<std::int64_t>(count * size);
  };
  // The drop list is held for edits, as spare room is: not a part of the tree's record.
  const std::int64_t held =
      bytes(groups.capacity(), sizeof(Group)) + bytes(leafGroups.capacity(), sizeof(LeafGroup)) +
      bytes(values.capacity(), sizeof(std::int64_t)) + bytes(drops.items.capacity(), sizeof(Drop));
  const auto record =
      static_cast<std::int64_t>(sizeof(Quadtree) - sizeof(Colours) - sizeof(DropList));
  stats.treeBytes =
      record +
      bytes(groups.size() - static_cast<std::size_t>(freeGroupCount + dropped.groups),
            sizeof(Group)) +
      bytes(leafGroups.size() - static_cast<std::size_t>(freeLeafGroupCount + dropped.leafGroups),
            sizeof(LeafGroup)) +
      bytes(values.size(), sizeof(std::int64_t));
  stats.reservedBytes = held + record - stats.treeBytes;
  if (colours.on) {
    stats.colourBytes = static_cast<std::int64_t>(sizeof(Colours)) +
                        bytes(colours.ofGroup.capacity(), sizeof(Rgba));
  }
  return stats;
}

Code Quadtree::LeafCode(std::int64_t value) {
  const auto found = std::find(values.begin(), values.end(), value);
  if (found != values.end()) {
    return kLeaf | static_cast<Code>(found - values.begin());
  }
  if (values.size() == kMaxValues) {
    throw std::bad_alloc();  // a leaf's code has room for kMaxValues values
  }
  values.push_back(value);
  colours.ofValue[values.size() - 1] = colours.palette.Of(value);
  return kLeaf | static_cast<Code>(values.size() - 1);
}

void Quadtree::Recount() {
  SettleDrops();
  nodeCount = leafCount = depth = 0;
  leavesOfSize.fill(0);
  if (root == kAbsent) {
    return;
  }
  // Leaf sizes mean something only where every split halves a power-of-two square.
  const bool square = rootWidth == rootHeight && rootWidth > 0 &&
                      std::has_single_bit(static_cast<std::uint64_t>(rootWidth));
  const std::int64_t top = square ? std::countr_zero(static_cast<std::uint64_t>(rootWidth)) : 0;
  // An explicit stack: trees filled by hand may be deeper than the call stack allows.
  std::vector<std::pair<Code, std::int64_t>> pending{{root, 1}};
  while (!pending.empty()) {
    auto [code, level] = pending.back();
    pending.pop_back();
    ++nodeCount;
    depth = std::max(depth, level);
    if (!IsInner(code)) {
      ++leafCount;
      if (square && level <= top + 1) {
        ++leavesOfSize[static_cast<std::size_t>(top - (level - 1))];
      }
      continue;
    }
    for (Code c : Children(code)) {
      if (c != kAbsent) {
        pending.emplace_back(c, level + 1);
      }
    }
  }
}

}  // namespace qtree::quadtree
