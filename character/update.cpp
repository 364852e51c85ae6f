#include <array>

#include "base/wrapping.hpp"
#include "character/character.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"

namespace qtree::character {

namespace {

struct Direction {
  engine::Key key;
  std::int64_t orientation;
  std::size_t blockingFlag;
  std::int64_t xInc;
  std::int64_t yInc;
};

// The order in which held keys are looked for; the first one held wins.
constexpr std::array<Direction, 4> kDirections = {{
    {engine::Key::ArrowRight, OrientationRight, BlockingRight, +1, 0},
    {engine::Key::ArrowLeft, OrientationLeft, BlockingLeft, -1, 0},
    {engine::Key::ArrowUp, OrientationUp, BlockingUp, 0, -1},
    {engine::Key::ArrowDown, OrientationDown, BlockingDown, 0, +1},
}};

}  // namespace

void Character::Update(const std::array<bool, 4>& blocking) {
  const configuration::Configuration& global = configuration::Global;

  if (moving) {
    // With NumFramePerCharacterAnimImage 1 or less this never returns early,
    // so such values give one slide step per tick.
    ++animationFrameCount;
    if (animationFrameCount < global.NumFramePerCharacterAnimImage) {
      return;
    }
    animationFrameCount = 0;
    const std::int64_t shiftStep = global.TileSize / global.NumCharacterAnimImages;
    shift += shiftStep;
    animationStep = -animationStep;
    // The last step lands on the new tile even when shiftStep does not divide
    // TileSize, so the final jump may be longer than the others.
    if (shift > global.TileSize - shiftStep) {
      shift = 0;
      moving = false;
      // Nothing bounds where the character walks: past the 64-bit limit it wraps, as the floor's
      // coordinates do.
      X = wrappingAdd(X, xInc);
      Y = wrappingAdd(Y, yInc);
      xInc = 0;
      yInc = 0;
    }
    return;
  }

  for (const Direction& d : kDirections) {
    // Keys after the first held one are deliberately not queried.
    if (!engine::IsKeyPressed(d.key)) {
      continue;
    }
    // Facing changes even when the way is blocked.
    orientation = d.orientation;
    if (!blocking[d.blockingFlag]) {
      xInc = d.xInc;
      yInc = d.yInc;
      moving = true;
    }
    return;
  }
}

}  // namespace qtree::character
