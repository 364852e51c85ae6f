#include "quadtree/quadtree.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace qtree::quadtree {
namespace {

void appendInt(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), value);
  out.append(buffer, end);
}

void appendSpaces(std::string& out, std::int64_t count) {
  out.append(std::max<std::int64_t>(count, 0), ' ');
}

void appendNode(std::string& out, const node& n, std::int64_t shift, std::int64_t step);

void appendChecked(std::string& out, const node* n, std::int64_t shift, std::int64_t step) {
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
    ChildRef ref;
    std::string_view label;
  } children[] = {
      {n.topLeftNode, "topLeft:     "},
      {n.topRightNode, "topRight:    "},
      {n.bottomLeftNode, "bottomLeft:  "},
      {n.bottomRightNode, "bottomRight: "},
  };
  for (const auto& c : children) {
    out += '\n';
    appendSpaces(out, step);
    appendSpaces(out, shift);
    out += c.label;
    appendChecked(out, n.child(c.ref), childShift, step);
  }
  out += '\n';
  appendSpaces(out, shift);
  out += ']';
}

}  // namespace

std::string node::getAsText(std::int64_t shift, std::int64_t step) const {
  std::string out;
  appendNode(out, *this, shift, step);
  return out;
}

std::string checkAndGetAsText(const node* n, std::int64_t shift, std::int64_t step) {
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
  if (const node* root = Root(); root == nullptr) {
    out += "ERROR: quadtree has no root node";
  } else {
    appendNode(out, *root, 0, 7);
  }
  return out;
}

Stats Quadtree::GetStats() const {
  Stats stats;
  stats.treeBytes = static_cast<std::int64_t>(sizeof(Quadtree) + nodes.capacity() * sizeof(node));
  const node* root = Root();
  if (root == nullptr) {
    return stats;
  }
  // Walks the tree rather than the vector, so the counts describe what the dump shows. An
  // explicit stack: hand-linked trees may be deeper than the call stack allows.
  std::vector<std::pair<const node*, std::int64_t>> pending{{root, 1}};
  while (!pending.empty()) {
    auto [n, level] = pending.back();
    pending.pop_back();
    ++stats.nodeCount;
    stats.depth = std::max(stats.depth, level);
    if (n->isLeaf) {
      ++stats.leafCount;
      continue;
    }
    for (ChildRef ref : {n->topLeftNode, n->topRightNode, n->bottomLeftNode, n->bottomRightNode}) {
      if (const node* c = n->child(ref)) {
        pending.emplace_back(c, level + 1);
      }
    }
  }
  return stats;
}

}  // namespace qtree::quadtree
