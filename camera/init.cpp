/*
 * Centres the camera on the given tile at once, whatever the mode.
 */
#include "camera/camera.hpp"

namespace qtree::camera {

void Camera::Init(std::int64_t characterPosX, std::int64_t characterPosY) {
  X = characterPosX;
  Y = characterPosY;
}

}  // namespace qtree::camera
