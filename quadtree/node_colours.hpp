// The stored colours of a tree's nodes (see Quadtree::Colours): reading a node's colour and
// mending a Group's after its children changed. Private to the quadtree module.
#pragma once

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree::detail {

// The colour of the node `code` of a tree whose colours are on and true below it.
inline Rgba colourOf(const Quadtree::Colours& colours, const LeafGroup* leafGroups, Code code) {
  if (IsGroup(code)) return colours.ofGroup[code];
  if (IsInner(code)) {
    const auto& v = leafGroups[code - kLeafGroup].value;
    return Mean4(colours.ofValue[v[0]], colours.ofValue[v[1]], colours.ofValue[v[2]],
                 colours.ofValue[v[3]]);
  }
  return code == kAbsent ? kOpaqueBlack : colours.ofValue[code & 0xFF];
}

inline Rgba colourOf(const Quadtree& t, Code code) {
  return colourOf(t.colours, t.leafGroups.data(), code);
}

// Sets the stored colour of the Group `g` from its children's (which must be true); gives
// whether it changed. Where it did not, nothing above it changes either, so a mend upward stops.
inline bool recolourGroup(Quadtree& t, Code g) {
  const auto& child = t.groups[g].child;
  const Rgba c = Mean4(colourOf(t, child[0]), colourOf(t, child[1]), colourOf(t, child[2]),
                       colourOf(t, child[3]));
  Rgba& stored = t.colours.ofGroup[g];
  const bool changed = stored != c;
  stored = c;
  return changed;
}

// Where every Group's Group children come before it in the storage, as a build lays them out,
// sets the colours of the groups past those coloured already (ofGroup's size) in one pass in
// storage order, appending each to ofGroup, which has room for them; gives true. Gives false at
// the first Group that breaks the order, the colours then being partly set.
inline bool colourGroupsInOrder(Quadtree& tree) {
  const std::size_t count = tree.groups.size();
  const Group* const groups = tree.groups.data();
  const LeafGroup* const leafGroups = tree.leafGroups.data();
  Quadtree::Colours& colours = tree.colours;
  const Rgba* const ofValue = colours.ofValue.data();
  // Appending writes each colour once, where resizing first would write it twice.
  const Rgba* const ofGroup = colours.ofGroup.data();
  const auto colourOf = [&](Code code, std::size_t g, bool& ordered) -> Rgba {
    if (IsGroup(code)) {
      if (code < g) return ofGroup[code];
      ordered = false;
      return kOpaqueBlack;
    }
    if (IsInner(code)) {
      const auto& v = leafGroups[code - kLeafGroup].value;
      return Mean4(ofValue[v[0]], ofValue[v[1]], ofValue[v[2]], ofValue[v[3]]);
    }
    return code == kAbsent ? kOpaqueBlack : ofValue[code & 0xFF];
  };
  for (std::size_t g = colours.ofGroup.size(); g < count; ++g) {
    const auto& child = groups[g].child;
    bool ordered = true;
    const Rgba c = Mean4(colourOf(child[0], g, ordered), colourOf(child[1], g, ordered),
                         colourOf(child[2], g, ordered), colourOf(child[3], g, ordered));
    if (!ordered) return false;
    colours.ofGroup.push_back(c);
  }
  return true;
}

// Mends the colours of the inner nodes path[k] for k from `from` up to `top`, each the parent
// of the one below, after the node below `from` changed: stops where a colour stays.
template <class Path>
void mendColoursUp(Quadtree& t, const Path& path, int from, int top) {
  if (!t.colours.on) return;
  for (int k = from; k <= top; ++k) {
    const Code code = path[static_cast<std::size_t>(k)];
    if (IsGroup(code) && !recolourGroup(t, code)) return;
  }
}

}  // namespace qtree::quadtree::detail
