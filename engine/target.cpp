#include "engine/detail.hpp"

namespace qtree::engine::detail {

void Target::Reset(std::int64_t width, std::int64_t height) {
  width_ = width;
  height_ = height;
  vertices_.clear();
  commands_.clear();
}

Image Target::ScreenImage() {
  Image screen;
  screen.bounds_ = {0, 0, width_, height_};
  screen.target_ = this;
  return screen;
}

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
  for (int i = 0; i < 3; ++i) {
    vertices_.push_back(
        {xy[2 * i], xy[2 * i + 1], -1.0f, -1.0f, color.r, color.g, color.b, color.a});
  }
  extend(nullptr, 3);
}

}  // namespace qtree::engine::detail
