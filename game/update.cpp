#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"

namespace qtree::game {

using configuration::Global;

namespace {

// Groups of the subtrees that large paints cut off, freed a tick (see Quadtree::SettleDrops):
// about a tenth of a millisecond on a detailed map, so that the half million groups under a
// 4096 x 4096 block painted there are freed over a second of ticks, not in the paint's tick.
constexpr std::int64_t kDropsPerTick = 8192;

}  // namespace

engine::Error Game::Update() {
  // First, so that the whole tick sees the floor read afresh. Held while a save runs: the file
  // is being replaced by our own save, whose stamp the floor takes when it ends.
  if (!edit.Saving()) watch.Update(*this);
  if (engine::IsKeyJustPressed(engine::Key::D)) Global.DebugMode = !Global.DebugMode;
  if (engine::IsKeyJustPressed(engine::Key::T)) treeView.Switch();
  if (engine::IsKeyJustPressed(engine::Key::H)) help.Switch(Bands::Of(*this).helpPages);
  // The window was filled for the camera as the last tick left it, so the
  // flags describe what the player sees.
  const auto blocking = floor.Blocking(character.X, character.Y, camera.X, camera.Y);
  character.Update(blocking);
  camera.Update(character.X, character.Y);
  floor.Update(camera.X, camera.Y);
  zoom.Update(*this);
  edit.Update(*this);
  // A fill under way holds codes of the tree's groups, which the last drop's compaction could
  // renumber: the drops wait for it.
  if (!edit.fill.Running()) {
    floor.quadtreeContent.SettleDrops(kDropsPerTick);
    treeView.fileTree.SettleDrops(kDropsPerTick);
  }
  treeView.Update(floor, wrappingSub(camera.X, Global.ScreenCenterTileX),
                  wrappingSub(camera.Y, Global.ScreenCenterTileY));
  return std::nullopt;
}

quadtree::Quadtree* Game::EditedTree() {
  return Global.FloorKind == 1 && treeView.fileTreeBuilt ? &treeView.fileTree : nullptr;
}

void Game::EditsChanged() {
  floor.Update(camera.X, camera.Y);
  treeView.TreeChanged();
  zoom.FloorChanged();
}

}  // namespace qtree::game
