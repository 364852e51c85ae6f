/*
 * Turns the character's state into a single image draw. The facing picks the sheet row and the
 * direction of the slide, while the walk step picks the column. The tile's distance from the
 * camera, added to the screen centre, gives the place in the view.
 */
#include "assets/assets.hpp"
#include "character/character.hpp"
#include "configuration/configuration.hpp"

namespace qtree::character {

void Draw(Character character, engine::Image& screen, std::int64_t camX, std::int64_t camY) {
  const configuration::Configuration& global = configuration::Global;
  const std::int64_t tileSize = global.TileSize;

  std::int64_t xShift = 0;
  std::int64_t yShift = 0;
  // The shift is a plain distance, so the facing supplies its axis and sign; screen y grows
  // downward, hence the minus for up.
  switch (character.orientation) {
    case OrientationDown:
      yShift = character.shift;
      break;
    case OrientationLeft:
      xShift = -character.shift;
      break;
    case OrientationRight:
      xShift = character.shift;
      break;
    case OrientationUp:
      yShift = -character.shift;
      break;
    default:
      break;
  }

  // With X 12, camera 10 and centre 7 the view tile is 9, so at tile size 16 an idle figure lands
  // at x = 144.
  const std::int64_t xTileForDisplay = character.X - camX + global.ScreenCenterTileX;
  const std::int64_t yTileForDisplay = character.Y - camY + global.ScreenCenterTileY;
  const std::int64_t xPos = xTileForDisplay * tileSize + xShift;
  // Lifted so the figure's feet, not its head, sit on its tile.
  const std::int64_t yPos = yTileForDisplay * tileSize - tileSize / 2 + 2 + yShift;

  // Column 1 is the standing pose; a walker shows column 2 (+1) or 0 (-1).
  const std::int64_t shiftX =
      character.moving ? tileSize + character.animationStep * tileSize : tileSize;
  const std::int64_t shiftY = character.orientation * tileSize;

  engine::DrawImageOptions op;
  op.geoM.Translate(static_cast<double>(xPos), static_cast<double>(yPos));
  screen.DrawImage(
      assets::CharacterImage.SubImage({shiftX, shiftY, shiftX + tileSize, shiftY + tileSize}), op);
}

}  // namespace qtree::character
