/*
 * Moves the camera by one tick: CameraMode is looked up afresh on each call, so a changed mode
 * acts from the next tick on, and only mode 1 copies the character's tile into X and Y.
 */
#include "camera/camera.hpp"
#include "configuration/configuration.hpp"

namespace qtree::camera {

void Camera::Update(std::int64_t characterPosX, std::int64_t characterPosY) {
  switch (configuration::Global.CameraMode) {
    case 0:
      updateStatic();
      break;
    case 1:
      updateFollowCharacter(characterPosX, characterPosY);
      break;
    default:
      // Unknown modes keep the camera still, like mode 0.
      break;
  }
}

void Camera::updateStatic() {}

void Camera::updateFollowCharacter(std::int64_t characterPosX, std::int64_t characterPosY) {
  X = characterPosX;
  Y = characterPosY;
}

}  // namespace qtree::camera
