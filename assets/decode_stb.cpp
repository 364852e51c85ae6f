// The browser build's PNG decoding: stb_image, whose implementation the
// engine's web build holds (libpng is not built for the web).
#include <stb_image.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "assets/assets.hpp"

namespace qtree::assets {

namespace {

// As on the desktop: refuse what could not sensibly be a sprite sheet
// before allocating for it.
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 28;

}  // namespace

std::optional<std::string> DecodePng(std::span<const unsigned char> bytes, DecodedImage& out) {
  if (bytes.size() > INT_MAX) return std::string("PNG image too large");
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), size, &width, &height, &channels) == 0) {
    return std::string(stbi_failure_reason());
  }
  if (std::uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height) * 4 > kMaxBytes) {
    return "PNG image too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels";
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4);
  if (pixels == nullptr) return std::string(stbi_failure_reason());
  out.width = width;
  out.height = height;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return std::nullopt;
}

}  // namespace qtree::assets
