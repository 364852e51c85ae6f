// Camera: the floor tile on which the view window is centred.
//
// The camera's tile is shown at view cell (ScreenCenterTileX,
// ScreenCenterTileY). It starts on the character's tile; then CameraMode of
// configuration::Global, read at every Update, decides: 1 follows the
// character tile by tile, 0 and every other value keep it where it is. It is
// handed tiles only, never pixel offsets, so a following camera moves in the
// very tick a move of the character completes.
//
// The Game owns one Camera by value. Nothing here allocates or fails.
//
//   Camera camera;
//   camera.Init(character.X, character.Y);
//   camera.Update(character.X, character.Y);  // each tick, after the character
#pragma once

#include <cstdint>

namespace qtree::camera {

struct Camera {
  std::int64_t X = 0;
  std::int64_t Y = 0;

  // Puts the camera on the character's tile.
  void Init(std::int64_t characterPosX, std::int64_t characterPosY);

  // One tick: dispatches on CameraMode (0 static, 1 follow, others static).
  void Update(std::int64_t characterPosX, std::int64_t characterPosY);

  // The static camera: changes nothing.
  void updateStatic();

  // The following camera: takes the character's tile.
  void updateFollowCharacter(std::int64_t characterPosX, std::int64_t characterPosY);
};

}  // namespace qtree::camera
