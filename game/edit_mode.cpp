#include "game/edit_mode.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "engine/download.hpp"
#include "engine/input.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;

// Rows an edit may reach: far beyond any floor drawn by hand, short of a file of empty lines
// that nobody meant.
constexpr std::int64_t kMaxEditedRows = std::int64_t{1} << 24;

bool justPressed(Key key) { return engine::IsKeyJustPressed(key); }
bool held(Key key) { return engine::IsKeyPressed(key); }

std::string fileName() { return base::printable(base::shortened(Global.FloorFile, 200)); }

floor::SaveResult saveFloor(const floor::Floor& floor, const std::string& path,
                            const floor::FileStamp& expected, bool overwrite) {
  if (Global.FloorKind == 2) {
    return floor::SaveFloor(path, floor::QuadtreeCells(floor.quadtreeContent), expected, overwrite);
  }
  return floor::SaveFloor(path, floor::ByteRowsCells(floor.fullContent), expected, overwrite);
}

}  // namespace

void EditMode::say(std::string text) { message = std::move(text); }

void EditMode::refuse(std::string text) {
  if (stroke == Stroke::None || text != message) {
    log::Println(text);
    log::Flush();
  }
  say(std::move(text));
}

void EditMode::layOut(const Game& game) {
  const Bands bands = Bands::Of(game);
  band = bands.edit;
  bandRows = bands.editRows;
  screen = {0, 0, bands.screenWidth, bands.screenHeight};
}

bool EditMode::paintable(std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0) {
    refuse("refused: a floor file has no cells left of its first column or above its first line");
    return false;
  }
  if (x >= floor::kMaxEditedRow) {
    refuse("refused: a row of a floor file holds at most " + std::to_string(floor::kMaxEditedRow) +
           " cells");
    return false;
  }
  if (y >= kMaxEditedRows) {
    refuse("refused: more than " + std::to_string(kMaxEditedRows) + " rows");
    return false;
  }
  return true;
}

void EditMode::Update(Game& game) {
  ++tick;
  if (!changedKnown) {
    // The floor was read (at start, or again) since the last tick: it is its file.
    changed.Reset(game.floor.RowCount());
    changedKnown = true;
  }
  pollSave(game);
  if (saveWaiting && stroke == Stroke::None && !saver.Busy()) {
    saveWaiting = false;
    save(game);
  }
  if (closeAfterSave && !saver.Busy() && !saveWaiting) {
    closeAfterSave = false;
    closeNow = mayCloseNow();
  }
  if (justPressed(Key::E)) {
    on = !on;
    // A band laid out afresh: its rows grow again from the fewest.
    bandRows = 0;
    if (on && !game.floor.Editable()) {
      refuse(Global.FloorKind == 0 ? "nothing to paint: the checkerboard is computed"
                                   : "nothing to paint: this floor has no cells");
    }
  }
  if (!on) {
    // A fill, or its undo, goes on with the band hidden: it is one edit, whole or not begun.
    if (stroke == Stroke::Fill) stepFill(game);
    if (dragging()) endStroke(game);
    band = {};
    return;
  }
  floor::Floor& floor = game.floor;

  // Where the cursor is: over the band, over a floor cell of the view, or elsewhere.
  std::int64_t px = 0, py = 0;
  engine::CursorPosition(px, py);
  const std::int64_t tile = Global.TileSize;
  const std::int64_t viewWidth = Global.NumTileX * tile, viewHeight = Global.NumTileY * tile;
  cursorOnBand = InBand(px, py);
  cursorOnFloor = !cursorOnBand && px >= 0 && py >= 0 && px < viewWidth && py < viewHeight;
  if (cursorOnFloor) {
    cursorX = game.camera.X - Global.ScreenCenterTileX + px / tile;
    cursorY = game.camera.Y - Global.ScreenCenterTileY + py / tile;
  }

  for (std::int64_t d = 0; d <= 9; ++d) {
    if (justPressed(static_cast<Key>(static_cast<int>(Key::Digit0) + d))) selected = d;
  }
  if (!floor.Editable()) {
    if (justPressed(Key::F)) {
      refuse(Global.FloorKind == 0 ? "nothing to fill: the checkerboard is computed"
                                   : "nothing to fill: this floor has no cells");
    }
    setStatus(game);
    layOut(game);
    return;
  }
  if (stroke == Stroke::Fill) {
    // Nothing else edits the floor until the fill is whole.
    const bool control = held(Key::Control);
    if (justPressed(Key::MouseLeft) || justPressed(Key::F) || justPressed(Key::Delete) ||
        justPressed(Key::Backspace) ||
        (control && (justPressed(Key::Z) || justPressed(Key::Y) || justPressed(Key::S)))) {
      fillHeldAnEdit = true;
    }
    stepFill(game);
    setStatus(game);
    layOut(game);
    return;
  }
  if (justPressed(Key::F)) {
    tool = tool == Tool::Brush ? Tool::Fill : Tool::Brush;
    say(tool == Tool::Fill ? "fill tool: a click fills a region (F: brush)"
                           : "brush: F for the fill");
  }
  // A stroke let go ends before any key acts, so that Ctrl+Z in the tick of the release undoes
  // that stroke.
  if (dragging() && !held(Key::MouseLeft)) endStroke(game);
  const bool control = held(Key::Control);
  if (control && dragging() &&
      (justPressed(Key::Z) || justPressed(Key::Y) || justPressed(Key::S))) {
    endStroke(game);
  }
  if (control && justPressed(Key::Z)) {
    if (held(Key::Shift)) {
      redo(game);
    } else {
      undo(game);
    }
  }
  if (control && justPressed(Key::Y)) redo(game);
  if (control && justPressed(Key::S)) save(game);
  if (!control && (justPressed(Key::Delete) || justPressed(Key::Backspace))) erase(game);
  if (justPressed(Key::MouseRight) && cursorOnFloor) {
    const std::int64_t value = floor.CellAt(cursorX, cursorY);
    if (value >= 0) {
      selected = value;
    } else {
      say("no cell here to pick a value from");
    }
  }

  try {
    if (justPressed(Key::MouseLeft)) {
      if (cursorOnBand) {
        const std::int64_t swatch = SwatchAt(px, py);
        if (swatch >= 0) selected = swatch;
      } else if (cursorOnFloor && tool == Tool::Fill) {
        startFill(game);
      } else if (cursorOnFloor) {
        startStroke(game, held(Key::Shift));
      }
    } else if (stroke == Stroke::Paint && held(Key::MouseLeft) && cursorOnFloor &&
               (cursorX != lastX || cursorY != lastY)) {
      if (screen != strokeScreen) {
        // The logical screen was laid out anew (the band grew): the cursor's cell moved though
        // the hand may not have, so the stroke goes on from there instead of drawing a line.
        strokeScreen = screen;
        lastX = cursorX;
        lastY = cursorY;
        if (paintable(cursorX, cursorY)) {
          game.floor.Paint(cursorX, cursorY, selected, current, game.EditedTree());
        }
      } else {
        paintTo(game, cursorX, cursorY);
      }
    }
    if (dragging() && !held(Key::MouseLeft)) endStroke(game);
  } catch (const std::bad_alloc&) {
    // What was done is recorded; the stroke ends there.
    refuse("not enough memory for this edit; it stops here");
    endStroke(game);
  }
  setStatus(game);
  layOut(game);
}

void EditMode::startStroke(Game& game, bool rectangle) {
  current.clear();
  startX = lastX = cursorX;
  startY = lastY = cursorY;
  strokeScreen = screen;
  if (rectangle) {
    stroke = Stroke::Rect;
    return;
  }
  stroke = Stroke::Paint;
  if (paintable(cursorX, cursorY)) {
    game.floor.Paint(cursorX, cursorY, selected, current, game.EditedTree());
  }
}

void EditMode::startFill(Game& game) {
  current.clear();
  const std::int64_t value = game.floor.CellAt(cursorX, cursorY);
  switch (fill.Begin(game.floor, cursorX, cursorY, selected, game.EditedTree())) {
    case floor::Fill::Start::NoCell:
      say("nothing to fill here: the floor file has no cell there");
      return;
    case floor::Fill::Start::SameValue:
      say("nothing to fill: this region holds " + std::to_string(value) + " already");
      return;
    case floor::Fill::Start::Started:
      break;
  }
  stroke = Stroke::Fill;
  fillHeldAnEdit = false;
  stepFill(game);
}

void EditMode::stepFill(Game& game, bool whole) {
  bool done = false;
  try {
    if (whole) {
      done = fill.Step(INT64_MAX, current);
    } else if (fillWorkPerTick > 0) {
      done = fill.Step(fillWorkPerTick, current);
    } else {
      using Clock = std::chrono::steady_clock;
      const Clock::time_point start = Clock::now();
      const auto budget = std::chrono::duration<double>(kFillBudgetSeconds);
      do {
        done = fill.Step(std::int64_t{1} << 12, current);
      } while (!done && Clock::now() - start < budget);
    }
  } catch (const std::bad_alloc&) {
    refuse("not enough memory for this fill; part of the region is filled");
    done = true;
  }
  const std::string wait = fillHeldAnEdit ? "; other edits wait for it" : "";
  if (!done) {
    if (replayingTo != nullptr) {
      say(std::string(replayingTo == &undone ? "undoing" : "redoing") +
          " the fill: " + std::to_string(static_cast<int>(fill.Progress() * 100)) + " %" + wait);
    } else {
      say("filling: " + std::to_string(fill.Cells()) + " cells so far" + wait);
    }
    game.EditsChanged();
    return;
  }
  stroke = Stroke::None;
  if (replayingTo != nullptr) {
    // An undo or a redo of a fill: what paints it back again goes to the other history.
    current.ShrinkToFit();
    markChanged(current);
    historyBytes += current.Bytes();
    replayingTo->push_back(std::move(current));
    game.JournalEdit(replayingTo->back());
    current = floor::Changes();
    say(replayingTo == &undone ? "undone" : "redone");
    replayingTo = nullptr;
    game.EditsChanged();
    return;
  }
  const std::int64_t cells = current.Cells();
  if (!current.empty()) {
    keep(std::move(current));
    game.JournalEdit(this->done.back());
    current = floor::Changes();
    game.EditsChanged();
  }
  say("filled " + std::to_string(cells) + (cells == 1 ? " cell" : " cells"));
}

void EditMode::paintTo(Game& game, std::int64_t x, std::int64_t y) {
  // Every cell of the line from the last painted cell: a drag faster than a cell a tick
  // leaves no gap.
  const std::int64_t dx = std::abs(x - lastX), dy = -std::abs(y - lastY);
  const std::int64_t sx = lastX < x ? 1 : -1, sy = lastY < y ? 1 : -1;
  // Bresenham's line: err decides whether to step in x, in y or in both. From (1, 0) to (6, 1),
  // err starts at 5 - 1 = 4 and the cells are (2, 0), (3, 0), then diagonally (4, 1), (5, 1), (6,
  // 1).
  std::int64_t err = dx + dy, cx = lastX, cy = lastY;
  while (cx != x || cy != y) {
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
    if (paintable(cx, cy)) game.floor.Paint(cx, cy, selected, current, game.EditedTree());
  }
  lastX = x;
  lastY = y;
}

void EditMode::endStroke(Game& game) {
  if (stroke == Stroke::Rect) {
    const std::int64_t x0 = std::min(startX, cursorX), x1 = std::max(startX, cursorX) + 1;
    const std::int64_t y0 = std::min(startY, cursorY), y1 = std::max(startY, cursorY) + 1;
    if (paintable(x0, y0) && paintable(x1 - 1, y1 - 1)) {
      try {
        game.floor.PaintRect(x0, y0, x1, y1, selected, current, game.EditedTree());
      } catch (const std::bad_alloc&) {
        refuse("not enough memory for this rectangle; part of it is painted");
      }
    }
  }
  stroke = Stroke::None;
  if (current.empty()) return;
  keep(std::move(current));
  game.JournalEdit(done.back());
  current = floor::Changes();
  game.EditsChanged();
}

void EditMode::markChanged(const floor::Changes& changes) {
  try {
    changed.Mark(changes);
  } catch (const std::bad_alloc&) {
    changedLost = true;
  }
}

void EditMode::keep(floor::Changes&& changes) {
  changes.ShrinkToFit();
  markChanged(changes);
  for (const floor::Changes& c : undone) historyBytes -= c.Bytes();
  undone.clear();
  // A save reached by undoing cannot come back once a new stroke follows; nor can the place of
  // a save under way.
  if (sinceSave < 0) saveLost = true;
  if (saver.Busy() && sinceSave < pending.sinceSave) pending.lost = true;
  ++sinceSave;
  unsavedCells += changes.Cells();
  historyBytes += changes.Bytes();
  done.push_back(std::move(changes));
  std::int64_t dropped = 0;
  while (historyBytes > historyLimit && done.size() > 1) {
    historyBytes -= done.front().Bytes();
    done.pop_front();
    ++dropped;
  }
  if (dropped > 0) {
    refuse("history full: the " + std::to_string(dropped) +
           " oldest strokes can no longer be undone");
  }
}

void EditMode::replay(Game& game, std::deque<floor::Changes>& from,
                      std::deque<floor::Changes>& to) {
  // A fill goes back in steps, as it was made, so that a large one stops no frame.
  const std::int64_t bytes = from.back().Bytes();
  if (fill.BeginReplay(game.floor, from.back(), game.EditedTree())) {
    historyBytes -= bytes;
    from.pop_back();
    current.clear();
    stroke = Stroke::Fill;
    fillHeldAnEdit = false;
    replayingTo = &to;
    stepFill(game);
    return;
  }
  floor::Changes inverse;
  game.floor.Apply(from.back(), inverse, game.EditedTree());
  historyBytes -= from.back().Bytes();
  from.pop_back();
  inverse.ShrinkToFit();
  markChanged(inverse);
  historyBytes += inverse.Bytes();
  to.push_back(std::move(inverse));
  game.JournalEdit(to.back());
  game.EditsChanged();
}

void EditMode::undo(Game& game) {
  if (done.empty()) {
    say("nothing to undo");
    return;
  }
  unsavedCells = std::max<std::int64_t>(unsavedCells - done.back().Cells(), 0);
  --sinceSave;
  say("undone");
  replay(game, done, undone);
}

void EditMode::redo(Game& game) {
  if (undone.empty()) {
    say("nothing to redo");
    return;
  }
  unsavedCells += undone.back().Cells();
  ++sinceSave;
  say("redone");
  replay(game, undone, done);
}

void EditMode::erase(Game& game) {
  if (!cursorOnFloor) return;
  // The last row, empty: it goes, as its last cell would.
  const bool emptyLastRow = cursorX >= 0 && cursorY >= 0 && cursorY == game.floor.RowCount() - 1 &&
                            game.floor.RowLength(cursorY) == 0;
  if (!emptyLastRow &&
      (cursorX < 0 || cursorY < 0 || cursorX != game.floor.RowLength(cursorY) - 1)) {
    if (game.floor.CellAt(cursorX, cursorY) < 0) {
      say("nothing to erase here");
    } else {
      refuse("refused: only the last cell of a row can be erased (a floor file has no gaps)");
    }
    return;
  }
  current.clear();
  game.floor.EraseLast(cursorY, current, game.EditedTree());
  keep(std::move(current));
  game.JournalEdit(done.back());
  current = floor::Changes();
  game.EditsChanged();
}

void EditMode::save(Game& game) {
  if (saver.Busy()) {
    pending.again = true;
    say("a save is under way: this Ctrl+S saves again when it ends");
    return;
  }
  const floor::Floor& floor = game.floor;
  const std::string& path = Global.FloorFile;
  const bool confirmed = saveRefusedAt >= 0 && tick - saveRefusedAt <= kConfirmTicks;
  saveRefusedAt = -1;
  const bool ours = floor::StampFile(path) == floor.fileStamp;
  if (!confirmed && !ours) {
    saveRefusedAt = tick;
    refuse("not saved: " + fileName() +
           " changed on disk since it was read; Ctrl+S again within 3 s overwrites it");
    return;
  }
  // The file as the floor last read or saved it holds every cell but the changed ones: those
  // are all the save takes. Over any other file the save needs every row.
  const bool whole = !ours || !floor.fileStamp.known || changedLost;
  PendingSave next;
  try {
    next.snapshot = std::make_shared<const floor::FloorSnapshot>(
        whole ? floor::FloorSnapshot::Whole(floor)
              : floor::FloorSnapshot::OfChanges(floor, changed));
    next.ended = std::make_shared<std::atomic<bool>>(false);
  } catch (const std::bad_alloc&) {
    refuse("save " + fileName() + ": out of memory");
    return;
  }
  next.marks = std::move(changed);
  next.marksLost = changedLost;
  changed = floor::ChangedCells();
  changed.Reset(floor.RowCount());
  changedLost = false;
  next.sinceSave = sinceSave;
  next.unsavedCells = unsavedCells;
  next.started = std::chrono::steady_clock::now();
  next.journaled = game.journal.SaveStarted();  // what this save holds of the journal
  pending = std::move(next);
  std::function<floor::SaveResult()> job = [snapshot = pending.snapshot, ended = pending.ended,
                                            path, stamp = floor.fileStamp, overwrite = whole,
                                            gate = saveGate] {
    if (gate) gate();
    floor::SaveResult result = floor::SaveFloor(path, *snapshot, stamp, overwrite);
    ended->store(true, std::memory_order_release);
    return result;
  };
  try {
    saver.Start(job);
  } catch (const std::system_error&) {
    // No thread to be had: the save runs here, as it always could.
    saveEnded(game, job());
  }
}

void EditMode::pollSave(Game& game) {
  if (!saver.Busy()) return;
  if (std::optional<floor::SaveResult> result = saver.Poll()) saveEnded(game, std::move(*result));
}

void EditMode::FinishSave(Game& game) {
  for (;;) {
    if (saver.Busy()) {
      if (std::optional<floor::SaveResult> result = saver.Wait()) {
        saveEnded(game, std::move(*result));
      }
    } else if (saveWaiting && stroke == Stroke::None) {
      saveWaiting = false;
      save(game);
    } else {
      return;
    }
  }
}

void EditMode::saveEnded(Game& game, floor::SaveResult result) {
  saveWaiting = pending.again;
  if (result.ok) {
    saveSucceeded(game, result);
  } else {
    saveFailed(result);
  }
  pending = PendingSave();
}

void EditMode::saveSucceeded(Game& game, const floor::SaveResult& result) {
  const std::string& path = Global.FloorFile;
  game.floor.fileStamp = result.stamp;
  // The file is the floor as Ctrl+S found it: only what came after is unsaved.
  changed.SetFileRows(pending.snapshot->rowCount());
  sinceSave -= pending.sinceSave;
  saveLost = pending.lost;
  unsavedCells = std::max<std::int64_t>(unsavedCells - pending.unsavedCells, 0);
  game.journal.SaveSucceeded(game.floor, pending.journaled);  // where a save reports success
  say(result.message.empty() ? "saved " + fileName() : result.message);
  // In the browser the file saved lives in the page: it reaches the user as a download.
  if (engine::OffersDownloads()) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (engine::OfferDownload(path, name)) {
      say("saved: downloading " + name);
    } else {
      refuse("saved in the page, but the download failed");
    }
  }
  if (!result.message.empty()) {
    log::Println(result.message);
    log::Flush();
  }
}

void EditMode::saveFailed(const floor::SaveResult& result) {
  try {
    changed.Add(pending.marks);
  } catch (const std::bad_alloc&) {
    changedLost = true;
  }
  changedLost = changedLost || pending.marksLost;
  say(result.message);
  log::Println(result.message);
  log::Flush();
}

std::optional<std::string> EditMode::SaveCopy(const Game& game, const std::string& path) const {
  if (!game.floor.Editable()) return "save " + path + ": this floor has no floor file";
  std::error_code error;
  std::filesystem::copy_file(Global.FloorFile, path,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return "save " + path + ": cannot copy " + fileName() + ": " + error.message();
  const floor::SaveResult result = saveFloor(game.floor, path, floor::StampFile(path), true);
  if (!result.ok) return result.message;
  return std::nullopt;
}

void EditMode::Forget() {
  // The floor was replaced: a save of the old one has nothing left to tell it.
  saver.Wait();
  pending = PendingSave();
  saveWaiting = false;
  changed = floor::ChangedCells();
  changedKnown = false;
  changedLost = false;
  done.clear();
  undone.clear();
  historyBytes = 0;
  unsavedCells = 0;
  sinceSave = 0;
  saveLost = false;
  stroke = Stroke::None;
  fill.Cancel();
  replayingTo = nullptr;
  current.clear();
  saveRefusedAt = closeRefusedAt = -1;
}

bool EditMode::MayClose(Game& game) {
  // A fill under way is finished first: then it counts as the unsaved edit it is.
  if (stroke == Stroke::Fill) stepFill(game, true);
  // A save under way ends first, the frames going on meanwhile: then what it did not save is
  // what is unsaved, and the window closes, or asks about that.
  if (saver.Busy() || saveWaiting) {
    closeAfterSave = true;
    on = true;  // the band shows the save's progress
    say("closing once the save ends");
    return false;
  }
  return mayCloseNow();
}

bool EditMode::mayCloseNow() {
  if (Unsaved() == 0 && !Dirty()) return true;
  if (closeRefusedAt >= 0 && tick - closeRefusedAt <= kConfirmTicks) return true;
  closeRefusedAt = tick;
  on = true;  // the band says why
  refuse("unsaved edits: Ctrl+S saves them; close again within 3 s to quit without saving");
  return false;
}

void EditMode::WindowLost(Game& game) {
  // The run ends right after: a save under way is let finish, so that its file is whole and
  // in place rather than left half written.
  FinishSave(game);
  if (Dirty()) {
    log::Println("the window was closed from outside: the unsaved edits of " + fileName() + " (" +
                 std::to_string(Unsaved()) + (Unsaved() == 1 ? " cell" : " cells") + ") are lost");
  }
  // The process may end right after, without the usual way out.
  log::Flush();
}

}  // namespace qtree::game
