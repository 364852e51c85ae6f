#include "assets/assets.hpp"
#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/image.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {

void Floor::Draw(engine::Image& screen) const {
  using configuration::Global;
  const std::int64_t tileSize = Global.TileSize;
  for (std::size_t y = 0; y < content.size(); ++y) {
    for (std::size_t x = 0; x < content[y].size(); ++x) {
      const std::int64_t v = content[y][x];
      if (v == -1) continue;
      // Products wrap; a rectangle off the sheet is clipped to nothing and
      // draws nothing, which is what values without a tile (5 to 9) show.
      const std::int64_t shiftX = wrappingMul(v, tileSize);
      const engine::Image tile =
          assets::FloorImage.SubImage({shiftX, 0, wrappingAdd(shiftX, tileSize), tileSize});
      engine::DrawImageOptions op;
      op.geoM.Translate(static_cast<double>(static_cast<std::int64_t>(x) * tileSize),
                        static_cast<double>(static_cast<std::int64_t>(y) * tileSize));
      screen.DrawImage(tile, op);
    }
  }
}

}  // namespace qtree::floor
