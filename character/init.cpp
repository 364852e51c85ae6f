/*
 * Starts the character at half the floor's size, fractions dropped toward zero.
 */
#include "character/character.hpp"

namespace qtree::character {

void Character::Init(std::int64_t floorWidth, std::int64_t floorHeight) {
  animationStep = 1;
  X = floorWidth / 2;
  Y = floorHeight / 2;
}

}  // namespace qtree::character
