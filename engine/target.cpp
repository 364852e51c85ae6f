/*
 * Gathers a frame's shapes into one vertex list plus a list of commands, each a run of vertices
 * drawn with one texture, and hands both to a flush callback when the list fills or Flush is
 * called. Each add makes room first, appends its vertices, then lets extend record them, an order
 * the command offsets rely on. BatchMemo keeps a copy of a batch so that a later one can be tested
 * for being identical.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/detail.hpp"

namespace qtree::engine::detail {

void Target::Reset(std::int64_t width, std::int64_t height) {
  width_ = width;
  height_ = height;
  // Flush leaves this flag alone, so it covers everything added since Reset, even across several
  // batches.
  onPixelGrid_ = true;
  vertices_.clear();
  commands_.clear();
  // Reserved once: a frame then never grows the batch.
  vertices_.reserve(kBatchVertices);
}

void Target::Flush() {
  if (vertices_.empty()) return;
  // The callback runs before the lists are cleared, so it can still read the whole batch.
  if (flush_) flush_(*this);
  vertices_.clear();
  commands_.clear();
}

// The image takes its bounds now and points back at this target, so call it after Reset.
Image Target::ScreenImage() {
  Image screen;
  screen.bounds_ = {0, 0, width_, height_};
  screen.target_ = this;
  return screen;
}

// Called with a shape's full vertex count before any is appended, so a flush never splits a
// triangle or quad.
void Target::reserve(std::uint32_t count) {
  if (vertices_.size() + count > kBatchVertices) Flush();
}

// Untextured vertices fit into a run of any texture, and an untextured run takes on the first
// texture that follows. A quad of A, a triangle and a quad of B give two commands: A from 0 with 9
// vertices, B from 9 with 6.
void Target::extend(Texture* texture, std::uint32_t vertexCount) {
  if (!commands_.empty()) {
    Command& last = commands_.back();
    if (texture == nullptr || last.texture == texture || last.texture == nullptr) {
      if (last.texture == nullptr) last.texture = texture;
      last.count += vertexCount;
      return;
    }
  }
  commands_.push_back(
      {texture, static_cast<std::uint32_t>(vertices_.size()) - vertexCount, vertexCount});
}

void Target::AddQuad(Texture* texture, const Rect& source, double x, double y) {
  reserve(6);
  // Beyond 2^23 a float no longer holds every half pixel, so the corners
  // would not land where a whole-pixel place puts them.
  constexpr double kExact = 1 << 23;
  if (!(x == std::floor(x) && y == std::floor(y) && std::abs(x) < kExact && std::abs(y) < kExact)) {
    onPixelGrid_ = false;
  }
  const auto w = static_cast<float>(texture->width);
  const auto h = static_cast<float>(texture->height);
  const auto x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  const auto x1 = static_cast<float>(x + static_cast<double>(source.Width()));
  const auto y1 = static_cast<float>(y + static_cast<double>(source.Height()));
  const float u0 = static_cast<float>(source.x0) / w, v0 = static_cast<float>(source.y0) / h;
  const float u1 = static_cast<float>(source.x1) / w, v1 = static_cast<float>(source.y1) / h;
  const Vertex a{x0, y0, u0, v0, 255, 255, 255, 255};
  const Vertex b{x1, y0, u1, v0, 255, 255, 255, 255};
  const Vertex c{x0, y1, u0, v1, 255, 255, 255, 255};
  const Vertex d{x1, y1, u1, v1, 255, 255, 255, 255};
  vertices_.insert(vertices_.end(), {a, b, c, b, d, c});
  extend(texture, 6);
}

void Target::AddSolidTriangle(const float xy[6], Color color) {
  const Color colors[3] = {color, color, color};
  AddShadedTriangle(xy, colors);
}

void Target::AddShadedTriangle(const float xy[6], const Color colors[3]) {
  onPixelGrid_ = false;
  addTriangle(xy, colors);
}

void Target::addTriangle(const float xy[6], const Color colors[3]) {
  reserve(3);
  for (int i = 0; i < 3; ++i) {
    const Color& c = colors[i];
    // Texture coordinates of -1 lie outside the 0 to 1 range and mark the vertex as untextured.
    vertices_.push_back({xy[2 * i], xy[2 * i + 1], -1.0f, -1.0f, c.r, c.g, c.b, c.a});
  }
  extend(nullptr, 3);
}

void Target::AddSolidRect(const Rect& r, Color color) {
  // Only the part on the target can show; clipping keeps the corners small
  // integers, which floats hold exactly.
  const auto x0 = static_cast<float>(std::clamp<std::int64_t>(r.x0, 0, width_));
  const auto y0 = static_cast<float>(std::clamp<std::int64_t>(r.y0, 0, height_));
  const auto x1 = static_cast<float>(std::clamp<std::int64_t>(r.x1, 0, width_));
  const auto y1 = static_cast<float>(std::clamp<std::int64_t>(r.y1, 0, height_));
  // On a target 8 wide, x from -3 to 5 becomes 0 to 5, while 9 to 12 becomes 8 to 8 and adds
  // nothing.
  if (!(x0 < x1 && y0 < y1)) return;
  const float first[6] = {x0, y0, x1, y0, x0, y1};
  const float second[6] = {x1, y0, x1, y1, x0, y1};
  const Color colors[3] = {color, color, color};
  // Calls addTriangle directly because whole-pixel corners need not clear onPixelGrid_.
  addTriangle(first, colors);
  addTriangle(second, colors);
}

// Vertices are compared as bytes: they hold no padding.
static_assert(sizeof(Vertex) == 4 * sizeof(float) + 4);

bool BatchMemo::Same(const Target& target) const {
  const auto& vertices = target.Vertices();
  const auto& commands = target.Commands();
  if (!kept_ || width_ != target.Width() || height_ != target.Height() ||
      vertices.size() != vertices_.size() || commands.size() != commands_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command &a = commands[i], &b = commands_[i];
    if (a.texture != b.texture || a.first != b.first || a.count != b.count) return false;
    // An equal pointer is not enough: the texture's version must also match the one noted by Keep.
    if (a.texture != nullptr && a.texture->version != versions_[i]) return false;
  }
  // An empty vector's data may be null, which memcmp must not be given.
  return vertices.empty() ||
         std::memcmp(vertices.data(), vertices_.data(), vertices.size() * sizeof(Vertex)) == 0;
}

// Copies the batch, so it has to run before Flush empties the target.
void BatchMemo::Keep(const Target& target) {
  kept_ = true;
  width_ = target.Width();
  height_ = target.Height();
  vertices_ = target.Vertices();
  commands_ = target.Commands();
  versions_.resize(commands_.size());
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    versions_[i] = commands_[i].texture != nullptr ? commands_[i].texture->version : 0;
  }
}

}  // namespace qtree::engine::detail
