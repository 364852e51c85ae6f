#include "game/floor_watch.hpp"

#include <array>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

std::string shown(const std::string& path) { return base::printable(base::shortened(path, 200)); }

bool readsAFile() { return Global.FloorKind == 1 || Global.FloorKind == 2; }

}  // namespace

double FloorWatch::now() const {
  if (clock != nullptr) return clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void FloorWatch::say(Game& game, std::string text, bool lasting) {
  if (game.edit.on) game.edit.Say(text);
  notice = std::move(text);
  noticeUntil = lasting ? INT64_MAX : tick + kNoticeTicks;
}

void FloorWatch::Update(Game& game) {
  ++tick;
  drop(game);
  if (!readsAFile()) return;
  if ((waiting || game.JournalRecovered()) && engine::IsKeyJustPressed(engine::Key::R)) {
    std::string why;
    if (read(game, Global.FloorFile, false, why)) {
      say(game, "reloaded " + shown(Global.FloorFile) + "; the unsaved edits are dropped");
    } else {
      // Still waiting: the edits are kept, and R may try again.
      say(game, "not reloaded: " + why + "; the floor in memory and its edits stay", true);
      log::Println("not reloaded: " + why);
      log::Flush();
    }
    return;
  }
  if (tick >= nextLook) look(game);
}

void FloorWatch::look(Game& game) {
  nextLook = tick + kLookTicks;
  const floor::FileStamp stamp = floor::StampFile(Global.FloorFile);
  if (stamp == game.floor.fileStamp) {
    // Back as it was read, or saved by us: nothing to read.
    changing = failed = false;
    if (waiting) {
      waiting = false;
      noticeUntil = 0;
    }
    return;
  }
  if (waiting || (failed && stamp == failedStamp)) return;
  const double t = now();
  if (!changing || stamp != seen) {
    // Someone may be writing it: read it only once it holds still.
    changing = true;
    seen = stamp;
    seenAt = t;
    nextLook = tick + kSettleTicks;
    return;
  }
  // (A microsecond spared for the rounding of clocks that count in sixtieths.)
  if (t - seenAt < kSettleSeconds - 1e-6) {
    nextLook = tick + kSettleTicks;
    return;
  }
  changing = false;
  // A stroke under way counts as unsaved: reading now would lose it half done.
  if (game.edit.Dirty() || game.edit.stroke != EditMode::Stroke::None) {
    waiting = true;
    say(game,
        shown(Global.FloorFile) +
            " changed on disk: R reads it again and drops the unsaved edits (Ctrl+S still "
            "refuses first)",
        true);
    // Not read over the edits: a refusal, so a line as well.
    log::Println(notice);
    log::Flush();
    return;
  }
  std::string why;
  if (read(game, Global.FloorFile, false, why)) {
    say(game, "reloaded " + shown(Global.FloorFile));
    return;
  }
  const floor::FileStamp after = floor::StampFile(Global.FloorFile);
  if (after != stamp) {
    // Written again while it was read: wait for it to hold still once more.
    changing = true;
    seen = after;
    seenAt = now();
    nextLook = tick + kSettleTicks;
    say(game, "not reloaded yet: " + why + "; it is read again once it holds still");
    log::Println("not reloaded yet: " + why);
    log::Flush();
    return;
  }
  failed = true;
  failedStamp = stamp;
  say(game, "not reloaded: " + why + "; the floor in memory stays");
  log::Println("not reloaded: " + why);
  log::Flush();
}

void FloorWatch::drop(Game& game) {
  std::vector<std::string> paths = engine::TakeDroppedFiles();
  if (paths.empty()) return;
  const std::string& path = paths.front();
  const std::string more =
      paths.size() > 1 ? " (the first of " + std::to_string(paths.size()) + " files dropped)" : "";
  if (!readsAFile()) {
    say(game, "refused: " + shown(path) +
                  (Global.FloorKind == 0 ? " - the checkerboard is computed, it reads no file"
                                         : " - this floor kind reads no file"));
    log::Println(notice);
    log::Flush();
    return;
  }
  const bool confirmed = dropRefusedAt >= 0 && tick - dropRefusedAt <= kConfirmTicks;
  if (game.edit.Dirty() && !confirmed) {
    dropRefusedAt = tick;
    say(game, "unsaved edits: Ctrl+S saves them; drop again within 3 s to open " + shown(path) +
                  " without saving");
    log::Println(notice);
    log::Flush();
    return;
  }
  dropRefusedAt = -1;
  std::string why;
  if (!read(game, path, true, why)) {
    say(game, "not opened: " + why + "; the floor in memory stays");
    log::Println("not opened: " + why);
    log::Flush();
    return;
  }
  Global.FloorFile = path;
  say(game, "opened " + shown(path) + more);
  game.RecoverJournal();
}

bool FloorWatch::read(Game& game, const std::string& path, bool place, std::string& why) {
  if (auto error = game.floor.Load(path, diagnostics, floor::FloorRead::Again)) {
    why = std::move(*error);
    return false;
  }
  game.edit.Forget();
  game.JournalFloorRead(path);
  game.treeView.FloorReplaced();
  if (place) {
    game.character.Init(game.floor.GetWidth(), game.floor.GetHeight());
    game.camera.Init(game.character.X, game.character.Y);
  }
  game.floor.Update(game.camera.X, game.camera.Y);
  changing = waiting = failed = false;
  nextLook = tick + kLookTicks;
  return true;
}

void FloorWatch::Draw(engine::Image& screen, const Game& game) const {
  if (game.edit.on || !NoticeShown()) return;
  const Bands bands = Bands::Of(game);
  bands.notice.Draw(screen, 0, bands.noticeY);
}

}  // namespace qtree::game
