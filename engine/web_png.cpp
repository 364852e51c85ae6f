// The browser build decodes PNG with stb_image: libpng is not built for the
// web. This file holds stb_image's implementation for the whole program; the
// web build of assets/ decodes the sprite sheets through it too.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "engine/detail.hpp"

namespace qtree::engine::detail {

Image DecodePngImage(std::span<const unsigned char> bytes) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) return Image();
  std::vector<std::uint8_t> rgba(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return Image::FromRGBA(width, height, std::move(rgba));
}

}  // namespace qtree::engine::detail
