#include <algorithm>
#include <bit>
#include <limits>

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {
namespace {

__extension__ using Wide = __int128;  // exact sums and differences of any two int64 values

// Sets `count` (>= 0) cells from `offset` on in each of `rowCount` rows from `first` on. The
// branches on the span's length are taken once per rectangle rather than once per row. Short
// spans, which most leaves give a window, are set with a few overlapping stores rather than a
// loop whose exit the processor cannot foresee. Longer ones go four stores per step: g++ 12 at
// -O2 (its very cheap vectoriser cost model) leaves a plain loop of 64-bit stores scalar, but
// turns four adjacent stores of one value into vector stores.
inline void fillRect(std::vector<std::int64_t>* first, std::int64_t rowCount, std::int64_t offset,
                     std::int64_t count, std::int64_t value) {
  std::vector<std::int64_t>* const end = first + rowCount;
  if (count <= 0) {
    return;
  }
  if (count < 4) {
    // Cells 0, count / 2 and count - 1 are all the cells of a span of one, two or three.
    const std::int64_t middle = count / 2;
    for (auto* row = first; row != end; ++row) {
      std::int64_t* out = row->data() + offset;
      out[0] = value;
      out[middle] = value;
      out[count - 1] = value;
    }
    return;
  }
  const auto four = [value](std::int64_t* at) {
    at[0] = value;
    at[1] = value;
    at[2] = value;
    at[3] = value;
  };
  for (auto* row = first; row != end; ++row) {
    std::int64_t* out = row->data() + offset;
    for (std::int64_t i = 0; i + 4 < count; i += 4) {
      four(out + i);
    }
    four(out + count - 4);
  }
}

// Half-open range of the window's indices [0, count) whose floor coordinate origin + i lies
// in [begin, end). Exact for every origin, however far out.
struct Span {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
Span overlap(std::int64_t origin, std::int64_t count, std::int64_t begin, std::int64_t end) {
  const Wide lo = std::max<Wide>(Wide{begin} - origin, 0);
  const Wide hi = std::min<Wide>(Wide{end} - origin, count);
  if (lo >= hi) {
    return {0, 0};
  }
  return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
}

// Walks the nodes that meet a clip rectangle within the part of the window that the root
// covers, in floor coordinates; every coordinate here is small, so plain arithmetic is exact.
struct Filler {
  std::vector<std::int64_t>* rows;  // the window's rows
  std::int64_t originX;             // floor coordinates of window cell (0, 0)
  std::int64_t originY;

  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::int64_t value) const {
    fillRect(rows + (y0 - originY), y1 - y0, x0 - originX, x1 - x0, value);
  }

  // Fills the window cells of `n`'s part [x0, x1) x [y0, y1) of the clip rectangle, which is not
  // empty. Children are clipped before any call, so nodes beside the window cost no call, and
  // the clip tests set bits of a mask rather than take branches, which the processor could not
  // foresee.
  void walk(const node& n, std::int64_t x0, std::int64_t y0, std::int64_t x1,
            std::int64_t y1) const {
    if (n.isLeaf) {
      fill(x0, y0, x1, y1, n.content);
      return;
    }
    const node* children[] = {n.child(n.topLeftNode), n.child(n.topRightNode),
                              n.child(n.bottomLeftNode), n.child(n.bottomRightNode)};
    std::int64_t clips[4][4];
    unsigned meeting = 0;
    bool complete = true;
    for (unsigned i = 0; i < 4; ++i) {
      const node* c = children[i];
      if (c == nullptr) {
        complete = false;
        continue;
      }
      std::int64_t* clip = clips[i];
      clip[0] = std::max(c->topLeftX, x0);
      clip[1] = std::max(c->topLeftY, y0);
      clip[2] = std::min(c->topLeftX + c->width, x1);
      clip[3] = std::min(c->topLeftY + c->height, y1);
      meeting |= static_cast<unsigned>((clip[0] < clip[2]) & (clip[1] < clip[3])) << i;
    }
    if (!complete) {
      // No tree MakeFromRows makes lacks a child; a hand-made one may, and the window cells
      // under the gap must not keep the previous tick's values.
      fill(x0, y0, x1, y1, -1);
    }
    for (; meeting != 0; meeting &= meeting - 1) {
      const auto i = static_cast<unsigned>(std::countr_zero(meeting));
      const node& c = *children[i];
      const std::int64_t* clip = clips[i];
      // Leaves, most of the nodes, are filled here rather than through a call.
      if (c.isLeaf) {
        fill(clip[0], clip[1], clip[2], clip[3], c.content);
      } else {
        walk(c, clip[0], clip[1], clip[2], clip[3]);
      }
    }
  }
};

}  // namespace

void Quadtree::GetContent(std::int64_t topLeftX, std::int64_t topLeftY, Rows& contentHolder) const {
  if (contentHolder.empty()) {
    return;
  }
  // The tree fills the rectangle every row has; the cells of longer rows beyond it, which only
  // a ragged holder has, are looked up one by one.
  std::size_t common = contentHolder.front().size();
  std::size_t longest = common;
  for (const auto& row : contentHolder) {
    common = std::min(common, row.size());
    longest = std::max(longest, row.size());
  }
  const auto windowWidth = static_cast<std::int64_t>(common);
  const auto windowHeight = static_cast<std::int64_t>(contentHolder.size());

  Span columns;
  Span rows;
  const node* root = Root();
  if (root != nullptr) {
    const auto clampEnd = [](std::int64_t begin, std::int64_t length) {
      return static_cast<std::int64_t>(
          std::min<Wide>(Wide{begin} + length, std::numeric_limits<std::int64_t>::max()));
    };
    columns = overlap(topLeftX, windowWidth, root->topLeftX, clampEnd(root->topLeftX, root->width));
    rows = overlap(topLeftY, windowHeight, root->topLeftY, clampEnd(root->topLeftY, root->height));
  }
  std::vector<std::int64_t>* const window = contentHolder.data();
  if (columns.first >= columns.last || rows.first >= rows.last) {
    fillRect(window, windowHeight, 0, windowWidth, -1);
  } else {
    // -1 around the part the root covers: the bands above and below it, then beside it.
    fillRect(window, rows.first, 0, windowWidth, -1);
    fillRect(window + rows.last, windowHeight - rows.last, 0, windowWidth, -1);
    fillRect(window + rows.first, rows.last - rows.first, 0, columns.first, -1);
    fillRect(window + rows.first, rows.last - rows.first, columns.last, windowWidth - columns.last,
             -1);
    // The window meets the root, so its origin lies within a window's size of the root and
    // floor coordinates of window cells no longer overflow.
    const Filler filler{window, topLeftX, topLeftY};
    filler.walk(*root, topLeftX + columns.first, topLeftY + rows.first, topLeftX + columns.last,
                topLeftY + rows.last);
  }
  if (longest == common) {
    return;
  }
  for (std::int64_t y = 0; y < windowHeight; ++y) {
    auto& row = contentHolder[static_cast<std::size_t>(y)];
    for (std::size_t x = common; x < row.size(); ++x) {
      std::int64_t fx = 0;
      std::int64_t fy = 0;
      const bool outOfRange = __builtin_add_overflow(topLeftX, static_cast<std::int64_t>(x), &fx) ||
                              __builtin_add_overflow(topLeftY, y, &fy);
      row[x] = outOfRange ? -1 : GetCell(fx, fy);
    }
  }
}

std::int64_t Quadtree::GetCell(std::int64_t x, std::int64_t y) const {
  const node* n = Root();
  const auto contains = [x, y](const node& c) {
    // Unsigned differences: one comparison per side, and no overflow for far-out points.
    return static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(c.topLeftX) <
               static_cast<std::uint64_t>(c.width) &&
           static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(c.topLeftY) <
               static_cast<std::uint64_t>(c.height);
  };
  if (n == nullptr || !contains(*n)) {
    return -1;
  }
  while (!n->isLeaf) {
    const node* next = nullptr;
    for (ChildRef ref : {n->topLeftNode, n->topRightNode, n->bottomLeftNode, n->bottomRightNode}) {
      const node* c = n->child(ref);
      if (c != nullptr && contains(*c)) {
        next = c;
        break;
      }
    }
    if (next == nullptr) {
      return -1;  // under an absent child
    }
    n = next;
  }
  return n->content;
}

}  // namespace qtree::quadtree
