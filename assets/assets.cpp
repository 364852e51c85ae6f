/*
 * Turns the two embedded PNG byte arrays into the global engine images, ending in log::Fatal when
 * either fails to decode.
 */
#include "assets/assets.hpp"

#include <utility>

#include "log/log.hpp"

namespace qtree::assets {

engine::Image FloorImage;
engine::Image CharacterImage;

namespace {

engine::Image decodeOrFail(std::span<const unsigned char> bytes) {
  DecodedImage decoded;
  if (auto err = DecodePng(bytes, decoded)) {
    log::Fatal(*err);
  }
  // The pixels are moved out, so decoded.rgba must not be read afterwards.
  return engine::Image::FromRGBA(decoded.width, decoded.height, std::move(decoded.rgba));
}

}  // namespace

void Load() {
  FloorImage = decodeOrFail(floorBytes);
  CharacterImage = decodeOrFail(characterBytes);
}

}  // namespace qtree::assets
