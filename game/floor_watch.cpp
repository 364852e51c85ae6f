#include "game/floor_watch.hpp"

#include <array>
#include <chrono>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "floor/level_picture.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

std::string shown(const std::string& path) { return base::printable(base::shortened(path, 200)); }

bool readsAFile() { return Global.FloorKind == 1 || Global.FloorKind == 2; }

// A stroke under way, or a fill's undo or redo going on over ticks.
bool editing(const EditMode& edit) {
  return edit.stroke != EditMode::Stroke::None || edit.replayingTo != nullptr;
}

FloorWatch::EditMark editMark(const EditMode& edit) {
  FloorWatch::EditMark mark;
  mark.sinceSave = edit.sinceSave;
  mark.unsavedCells = edit.unsavedCells;
  mark.done = edit.done.size();
  mark.undone = edit.undone.size();
  mark.saveLost = edit.saveLost;
  mark.busy = editing(edit);
  return mark;
}

}  // namespace

FloorWatch::~FloorWatch() {
  // The reader then waits only for the piece it is reading.
  if (stop) stop->store(true);
}

double FloorWatch::now() const {
  if (clock != nullptr) return clock();
  using namespace std::chrono;
  // The steady clock, unlike wall time, is never set back, so the settling time cannot come out
  // negative.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void FloorWatch::say(Game& game, std::string text, bool lasting) {
  if (game.edit.on) game.edit.Say(text);
  notice = std::move(text);
  // A lasting notice stays until another replaces it or look sets noticeUntil to 0.
  noticeUntil = lasting ? INT64_MAX : tick + kNoticeTicks;
}

void FloorWatch::Update(Game& game) {
  ++tick;
  if (reader.Busy()) {
    if (!editedSince && (editMark(game.edit) != readMark || editing(game.edit))) {
      editedSince = true;
    }
    if (std::optional<Read> done = reader.Poll()) {
      ended(game, *done);
      letGo(std::move(done->floor));
    }
  }
  if (freer.Busy()) freer.Poll();
  drop(game);
  if (dropPending && !reader.Busy()) {
    dropPending = false;
    startRead(game, Cause::Drop, pendingPath, std::move(pendingMore), {}, pendingMark,
              pendingDiscards);
  }
  if (!readsAFile()) return;
  if (reader.Busy()) {
    // A dropped file is not the one watched.
    if (cause != Cause::Drop && tick >= nextLook) lookWhileReading();
    return;
  }
  // R drops the unsaved edits, held ones or ones a journal brought back, and reads the file.
  if ((waiting || game.JournalRecovered()) && engine::IsKeyJustPressed(engine::Key::R)) {
    startRead(game, Cause::R, Global.FloorFile, {}, floor::StampFile(Global.FloorFile),
              editMark(game.edit), true);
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
    holdForEdits(game);
    return;
  }
  startRead(game, Cause::Change, Global.FloorFile, {}, stamp, editMark(game.edit), false);
}

void FloorWatch::holdForEdits(Game& game) {
  waiting = true;
  say(game,
      shown(Global.FloorFile) +
          " changed on disk: R reads it again and drops the unsaved edits (Ctrl+S still "
          "refuses first)",
      true);
  // Not read over the edits: a refusal, so a line as well.
  log::Println(notice);
  log::Flush();
}

void FloorWatch::lookWhileReading() {
  nextLook = tick + kLookTicks;
  if (floor::StampFile(Global.FloorFile) != readStamp) stop->store(true);
}

void FloorWatch::drop(Game& game) {
  std::vector<std::string> paths = engine::TakeDroppedFiles();
  if (paths.empty()) return;
  const std::string& path = paths.front();
  std::string more =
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
    refuseDrop(game, path);
    return;
  }
  dropRefusedAt = -1;
  if (reader.Busy()) {
    // The newest drop is what the user wants now: the read under way gives way to it.
    stop->store(true);
    dropPending = true;
    pendingPath = path;
    pendingMore = std::move(more);
    pendingMark = editMark(game.edit);
    pendingDiscards = game.edit.Dirty();
    return;
  }
  startRead(game, Cause::Drop, path, std::move(more), {}, editMark(game.edit), game.edit.Dirty());
}

void FloorWatch::refuseDrop(Game& game, const std::string& path) {
  dropRefusedAt = tick;
  say(game, "unsaved edits: Ctrl+S saves them; drop again within 3 s to open " + shown(path) +
                " without saving");
  log::Println(notice);
  log::Flush();
}

void FloorWatch::startRead(Game& game, Cause why, const std::string& path, std::string more,
                           const floor::FileStamp& stamp, const EditMark& mark,
                           bool discardsEdits) {
  cause = why;
  readPath = path;
  readMore = std::move(more);
  readStamp = stamp;
  readMark = mark;
  editedSince = false;
  discards = discardsEdits;
  stop = std::make_shared<std::atomic<bool>>(false);
  // Copies of all the read needs: it touches nothing the loop goes on using.
  std::function<Read()> job = [path, kind = Global.FloorKind, diagnostics = diagnostics,
                               stop = stop, through = readThrough,
                               palette = floor::FloorPalette()] {
    Read read;
    floor::ReadControl control;
    control.stop = stop.get();
    control.through = through;
    try {
      read.error = floor::LoadFloorFile(path, kind, diagnostics, floor::FloorRead::Again,
                                        read.floor, &control, kind == 2 ? &palette : nullptr);
    } catch (const std::exception& error) {
      read.floor = {};
      read.error = "read " + shown(path) + ": " + error.what();
    }
    read.stopped = stop->load();
    return read;
  };
  try {
    reader.Start(job);
  } catch (const std::system_error&) {
    // No thread to be had: read here, as the loop did before it had one.
    Read read = job();
    ended(game, read);
  }
}

void FloorWatch::letGo(floor::LoadedFloor&& spent) {
  // One floor at a time: the next comes a whole read later, once this one is long gone (else
  // the tick waits for it).
  freer.Wait();
  auto floor = std::make_shared<floor::LoadedFloor>(std::move(spent));
  try {
    freer.Start([floor] {
      floor::FreeGradually(std::move(*floor));
      return true;
    });
  } catch (const std::system_error&) {
    // Freed here, then.
  }
}

void FloorWatch::ended(Game& game, Read& read) {
  // Stopped for a drop: the newest drop is read next.
  if (read.stopped && (cause == Cause::Drop || dropPending)) return;
  // Never over edits that the read did not know of.
  if ((game.edit.Dirty() || editing(game.edit)) && (!discards || editedSince)) {
    if (cause == Cause::Drop) {
      refuseDrop(game, readPath);
    } else {
      holdForEdits(game);
    }
    return;
  }
  if (cause == Cause::Drop) {
    if (read.error) {
      say(game, "not opened: " + *read.error + "; the floor in memory stays");
      log::Println("not opened: " + *read.error);
      log::Flush();
      return;
    }
    takeFloor(game, read.floor, readPath, true);
    Global.FloorFile = readPath;
    say(game, "opened " + shown(readPath) + readMore);
    game.RecoverJournal();
    return;
  }
  const floor::FileStamp after = floor::StampFile(readPath);
  std::optional<std::string> why = std::move(read.error);
  if (read.stopped || (!why && after != read.floor.stamp)) {
    if (after == game.floor.fileStamp) {
      // Back as the floor has it (our own save meanwhile): nothing to take.
      changing = false;
      if (waiting) {
        waiting = false;
        noticeUntil = 0;
      }
      return;
    }
    why = "read " + shown(readPath) + ": it changed while it was read";
  }
  if (!why) {
    takeFloor(game, read.floor, readPath, false);
    say(game, cause == Cause::R ? "reloaded " + shown(readPath) + "; the unsaved edits are dropped"
                                : "reloaded " + shown(readPath));
    return;
  }
  if (cause == Cause::R) {
    // Still waiting: the edits are kept, and R may try again.
    say(game, "not reloaded: " + *why + "; the floor in memory and its edits stay", true);
    log::Println("not reloaded: " + *why);
    log::Flush();
    return;
  }
  if (after != readStamp) {
    // Written again while it was read: wait for it to hold still once more.
    changing = true;
    seen = after;
    seenAt = now();
    nextLook = tick + kSettleTicks;
    say(game, "not reloaded yet: " + *why + "; it is read again once it holds still");
    log::Println("not reloaded yet: " + *why);
    log::Flush();
    return;
  }
  failed = true;
  failedStamp = readStamp;
  say(game, "not reloaded: " + *why + "; the floor in memory stays");
  log::Println("not reloaded: " + *why);
  log::Flush();
}

void FloorWatch::takeFloor(Game& game, floor::LoadedFloor& loaded, const std::string& path,
                           bool place) {
  game.floor.Swap(loaded);
  game.edit.Forget();
  game.JournalFloorRead(path);
  // The tree view's tree of the old rows goes with them (a file floor's read holds no tree).
  if (loaded.kind == 1) std::swap(loaded.tree, game.treeView.fileTree);
  game.treeView.FloorReplaced();
  if (place) {
    game.character.Init(game.floor.GetWidth(), game.floor.GetHeight());
    game.camera.Init(game.character.X, game.character.Y);
  }
  game.floor.Update(game.camera.X, game.camera.Y);
  changing = waiting = failed = false;
  nextLook = tick + kLookTicks;
}

void FloorWatch::Draw(engine::Image& screen, const Game& game) const {
  if (game.edit.on || !NoticeShown()) return;
  const Bands bands = Bands::Of(game);
  bands.notice.Draw(screen, 0, bands.noticeY);
}

}  // namespace qtree::game
