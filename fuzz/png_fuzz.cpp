// PNG bytes: decoding never crashes, and a decoded image holds exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qtree::assets::DecodedImage image;
  if (qtree::assets::DecodePng(std::span<const unsigned char>(data, size), image)) return 0;
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width * image.height * 4)) {
    __builtin_trap();
  }
  return 0;
}
