/*
 * Images here are views: a shared texture plus a rectangle in its pixels, so copies and sub-images
 * see the same bytes. Drawing onto a target only passes it the source's texture, rectangle and
 * offset as a quad. After writing bytes, the caller reports the change, which puts the texture's
 * version ahead of the uploaded one and records what to send.
 */
#include <algorithm>
#include <cassert>

#include "engine/detail.hpp"

namespace qtree::engine {

Image Image::FromRGBA(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba) {
  assert(width >= 0 && height >= 0);
  assert(rgba.size() == static_cast<std::size_t>(width * height * 4) &&
         "FromRGBA needs exactly width * height * 4 bytes");
  Image image;
  image.texture_ = std::make_shared<detail::Texture>();
  image.texture_->width = width;
  image.texture_->height = height;
  image.texture_->rgba = std::move(rgba);
  image.bounds_ = {0, 0, width, height};
  return image;
}

Image Image::Blank(std::int64_t width, std::int64_t height) {
  return FromRGBA(width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4)));
}

std::uint8_t* Image::Pixels() {
  return texture_ && target_ == nullptr ? texture_->rgba.data() : nullptr;
}

void Image::PixelsChanged() {
  if (!texture_) return;
  // A version not yet sent with no rectangle listed: all of it.
  if (texture_->uploaded == texture_->version) ++texture_->version;
  texture_->changedCount = 0;
}

void Image::PixelsChanged(const Rect& r) {
  if (!texture_) return;
  const Rect clipped{std::max<std::int64_t>(r.x0, 0), std::max<std::int64_t>(r.y0, 0),
                     std::min(r.x1, texture_->width), std::min(r.y1, texture_->height)};
  if (clipped.Empty()) return;
  detail::Texture& t = *texture_;
  // Nothing is pending, so a new version starts with this rectangle; later calls before the upload
  // extend its list.
  if (t.uploaded == t.version) {
    ++t.version;
    t.changedCount = 0;
  } else if (t.changedCount == 0 || t.changedCount == detail::Texture::kMostChanged) {
    // All of it already, or too many pieces to list: all of it.
    t.changedCount = 0;
    // Listing r here would narrow a pending whole-texture upload to r alone.
    return;
  }
  t.changed[static_cast<std::size_t>(t.changedCount++)] = clipped;
}

// Nested views add offsets: {1, 1, 10, 10} of a view at {1, 0, 4, 2} becomes {2, 1, 4, 2}.
Image Image::SubImage(Rect r) const {
  Image sub = *this;
  // r is relative to this image; clip it to the image, then move it into
  // texture coordinates.
  sub.bounds_.x0 = bounds_.x0 + std::clamp<std::int64_t>(r.x0, 0, Width());
  sub.bounds_.y0 = bounds_.y0 + std::clamp<std::int64_t>(r.y0, 0, Height());
  sub.bounds_.x1 = bounds_.x0 + std::clamp<std::int64_t>(r.x1, 0, Width());
  sub.bounds_.y1 = bounds_.y0 + std::clamp<std::int64_t>(r.y1, 0, Height());
  if (sub.bounds_.Empty()) sub.bounds_ = {};
  return sub;
}

void Image::DrawImage(const Image& src, const DrawImageOptions& op) {
  if (target_ == nullptr || src.Empty() || !src.texture_) return;
  target_->AddQuad(src.texture_.get(), src.bounds_, op.geoM.tx, op.geoM.ty);
}

Color Image::At(std::int64_t x, std::int64_t y) const {
  if (!texture_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return {};
  // Rows step by the texture's width, not the view's: in that nested view of a 4-wide texture, (1,
  // 0) is byte (1 * 4 + 2 + 1) * 4 = 28.
  const std::uint8_t* p = &texture_->rgba[static_cast<std::size_t>(
      ((bounds_.y0 + y) * texture_->width + bounds_.x0 + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace qtree::engine
