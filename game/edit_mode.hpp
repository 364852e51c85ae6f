// EditMode: painting the floor in the window, switched by E.
//
// While it is on, a band below the view (the logical screen grows by its height, see Bands)
// shows the ten values as swatches (the selected one outlined), a status line (the cell under
// the cursor and its value, the cells changed since the last save) and under it the last
// message, whole, on as many rows as it needs. Refusals and failures are also logger lines. Keys 0
// to 9 select a value; the left button paints the cell under the cursor, and a drag paints every
// cell on the path between the cursor's positions from tick to tick, so a fast drag leaves no gap;
// Shift + left drag fills the rectangle between press and release; the right button picks the value
// under the cursor; Delete or Backspace erases the cell under the cursor when it ends its row;
// F switches between the brush and the fill tool, with which a left click fills the region of
// the clicked cell's value (see floor::Fill); Ctrl+Z undoes a stroke (a press to release of
// painting, a rectangle, an erase, a fill), Ctrl+Y and Ctrl+Shift+Z redo it; Ctrl+S saves the
// floor file. The arrows, D and T keep working.
//
// A fill runs in the tick of the click for up to kFillBudgetSeconds; a larger one goes on in
// the ticks after it, the band counting the cells filled, while every other edit waits (a key
// that would edit says so), so that no frame waits long on it.
//
// The floor changes through Floor's edits, which record what they replaced; a stroke's records
// are its undo. Saving writes the floor file through SaveFloor: only what changed, replaced
// whole, refused when someone changed the file since it was read, unless Ctrl+S comes again
// within 3 seconds. A failed save keeps every edit and says why, in the band and on standard
// error as a logger line.
//
// The save runs beside the game: Ctrl+S takes on the loop's thread only the cells changed since
// the last save (ChangedCells, FloorSnapshot: the cost of the changes, not of the floor; all of
// it only to overwrite a file that is not the floor's own), and a second thread writes them while
// the game goes on drawing and editing. Its result is collected at the start of a tick. Edits
// made meanwhile stay unsaved; a Ctrl+S meanwhile is taken once the save ends (and no stroke is
// under way); a save running for more than kSavingShownSeconds shows "saving ... N %" on the
// status line; a close waits for the save before it asks about edits still unsaved. The floor's
// watch is held while a save runs (see Game::Update), so no reload reads a file being replaced.
//
// Memory: nothing until the first edit; the history keeps at most kHistoryBytes of records,
// dropping the oldest strokes first. A tick without an edit allocates nothing.
//
// Never switched on, it changes nothing: no key but E is read, nothing is drawn.
//
//   EditMode edit;
//   edit.Update(game);   // each tick, after the floor's update
//   edit.Draw(screen);   // each frame, over the floor and the tree view
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/worker.hpp"
#include "engine/image.hpp"
#include "floor/changed_cells.hpp"
#include "floor/changes.hpp"
#include "floor/fill.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"
#include "floor/snapshot.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::game {

struct Game;

// Whatever the history holds at most, in bytes of records.
inline constexpr std::int64_t kHistoryBytes = std::int64_t{64} << 20;
// Ticks within which a second Ctrl+S overwrites, and a second close ends the program.
inline constexpr std::int64_t kConfirmTicks = 3 * 60;
// What a tick gives a fill before the frame is drawn: half a frame, leaving the rest for the
// tick and the frame themselves.
inline constexpr double kFillBudgetSeconds = 0.008;
// A save that runs longer shows its progress on the status line.
inline constexpr double kSavingShownSeconds = 0.5;

struct EditMode {
  bool on = false;
  std::int64_t selected = 0;  // the value painted, 0 to 9

  // One tick, after the floor's update: the switch on E, then, while on, the keys and the mouse.
  void Update(Game& game);
  // With edit mode on: the outline of the cell under the cursor (or of the rectangle being
  // dragged), then the band. Changes nothing.
  void Draw(engine::Image& screen, const Game& game) const;
  // Writes the floor to `path` as Ctrl+S writes the floor file: a copy of the floor file there,
  // then saved over. For tools and tests; the error's text when it fails.
  std::optional<std::string> SaveCopy(const Game& game, const std::string& path) const;
  // Forgets the edits and their history: the floor was read afresh from a file.
  void Forget();
  // Shows `text` as the band's message.
  void Say(std::string text) { say(std::move(text)); }
  // Whether the window may close now: with unsaved edits the first close is refused and says
  // so; a second within kConfirmTicks is let through. During a save the close is refused while
  // the ticks go on, and taken when the save ends (closeNow) or asks about what is unsaved then.
  bool MayClose(Game& game);
  // The window went away without asking: lets a save under way end, then says on standard
  // error what is lost.
  void WindowLost(Game& game);
  // Whether a save runs beside the loop now (its result not yet collected).
  bool Saving() const { return saver.Busy(); }
  // Waits for a save under way, and for a Ctrl+S held for it, and takes their results.
  void FinishSave(Game& game);
  // Tests: whether the save's thread has written its result (collected at the next tick).
  bool SaveJobEnded() const {
    return pending.ended != nullptr && pending.ended->load(std::memory_order_acquire);
  }
  // Tests: called on the save's thread before it writes anything, so a test can hold the save
  // there while it edits.
  std::function<void()> saveGate;
  // Whether the floor differs from the floor file as last read or saved.
  bool Dirty() const { return saveLost || sinceSave != 0; }
  // Cells changed since the last save (or the start), as strokes counted them.
  std::int64_t Unsaved() const { return Dirty() ? unsavedCells : 0; }
  // The band's status line as the last tick left it.
  std::string_view Status() const { return status; }
  std::string_view Message() const { return message; }
  // The band's place as the last tick laid it out: whether logical pixel (x, y) lies on it, and
  // the swatch there (-1: none).
  bool InBand(std::int64_t x, std::int64_t y) const;
  // The row of logical pixels where the band begins.
  std::int64_t BandTop() const { return band.y0; }
  std::int64_t SwatchAt(std::int64_t x, std::int64_t y) const;

  // The history: strokes done, oldest first, and strokes undone, newest last.
  std::deque<floor::Changes> done;
  std::deque<floor::Changes> undone;
  std::int64_t historyBytes = 0;
  std::int64_t historyLimit = kHistoryBytes;
  // Cells the strokes changed since the last save.
  std::int64_t unsavedCells = 0;
  // Strokes applied since the save, counted from the save's place in the history (negative
  // after undoing past it); `saveLost` once a new stroke follows such an undo, since the saved
  // state can then not come back by undo or redo.
  std::int64_t sinceSave = 0;
  bool saveLost = false;
  // Where the floor may differ from its file as last read or saved: what a save takes. Its
  // file's row count is taken at the first tick after a load (unknown until then).
  floor::ChangedCells changed;
  // Notes the cells `changes` names as changed since the last save (a recovered stroke's).
  void MarkChanged(const floor::Changes& changes) { markChanged(changes); }
  bool changedKnown = false;
  // Memory ran out while marking: the next save takes the whole floor.
  bool changedLost = false;

  // The stroke in progress.
  enum class Stroke : std::uint8_t { None, Paint, Rect, Fill } stroke = Stroke::None;
  floor::Changes current;
  // The tool the left button uses, switched by F.
  enum class Tool : std::uint8_t { Brush, Fill } tool = Tool::Brush;
  // The fill under way while stroke is Fill.
  floor::Fill fill;
  // A key that would edit was pressed while the fill went on: the band says it waits.
  bool fillHeldAnEdit = false;
  // While an undo or a redo of a fill goes on over ticks: the history its reverse goes to.
  std::deque<floor::Changes>* replayingTo = nullptr;
  // Tests: the fill's work a tick, in place of the time budget (0: the budget).
  std::int64_t fillWorkPerTick = 0;
  std::int64_t lastX = 0, lastY = 0;    // painting: the cell the last tick painted
  std::int64_t startX = 0, startY = 0;  // rectangle: where the press was

  // The cell under the cursor, and whether the cursor is over the view (not the band).
  bool cursorOnFloor = false;
  bool cursorOnBand = false;
  std::int64_t cursorX = 0, cursorY = 0;

  std::int64_t tick = 0;
  std::int64_t saveRefusedAt = -1, closeRefusedAt = -1;
  // A close came while a save ran: once it ends, the close is taken (closeNow) or asks again.
  bool closeAfterSave = false;
  bool closeNow = false;
  std::string message;
  std::string status;  // room kept, so that a tick's status line allocates nothing
  // The band's pixels, and the rows of text it keeps while on (they never shrink then).
  engine::Rect band{};
  std::int64_t bandRows = 0;
  // The logical screen as the last tick laid it out, and as it was when the stroke's last cell
  // was painted: the cursor is mapped through it.
  engine::Rect screen{}, strokeScreen{};

 private:
  void startStroke(Game& game, bool rectangle);
  void paintTo(Game& game, std::int64_t x, std::int64_t y);
  void endStroke(Game& game);
  // A drag of the brush or of a rectangle under way (a fill is not one: it ends by itself).
  bool dragging() const { return stroke == Stroke::Paint || stroke == Stroke::Rect; }
  void startFill(Game& game);
  // Goes on with the fill under way (to its end when `whole`); keeps it as a stroke once done.
  void stepFill(Game& game, bool whole = false);
  void keep(floor::Changes&& stroke);
  // Undoes the newest stroke of `from` (done or undone), keeping what reverses it on `to`.
  void replay(Game& game, std::deque<floor::Changes>& from, std::deque<floor::Changes>& to);
  void undo(Game& game);
  void redo(Game& game);
  // Ctrl+S: takes what the save needs and starts it beside the loop.
  void save(Game& game);
  // Collects the save's result once it has ended (each tick).
  // The close asked about now, with no save under way.
  bool mayCloseNow();
  void pollSave(Game& game);
  void saveEnded(Game& game, floor::SaveResult result);
  // The save reached disk: the floor file is the floor as Ctrl+S found it. Edits made since
  // stay unsaved.
  void saveSucceeded(Game& game, const floor::SaveResult& result);
  // Every edit stays unsaved, the cells the save took among them; says why.
  void saveFailed(const floor::SaveResult& result);
  // Notes the cells `changes` name (the records an edit, an undo or a redo made) as changed.
  void markChanged(const floor::Changes& changes);
  void erase(Game& game);
  void say(std::string text);
  // Says `text` and writes it as a logger line; in a stroke only when it is new, so that a drag
  // along a refused edge writes it once.
  void refuse(std::string text);
  // Keeps the band's place and rows as Bands lays them out now.
  void layOut(const Game& game);
  void setStatus(const Game& game);
  // Whether (x, y) can be painted; says why not.
  bool paintable(std::int64_t x, std::int64_t y);

  // The save under way: what it took, and how things stood at its Ctrl+S.
  struct PendingSave {
    std::shared_ptr<const floor::FloorSnapshot> snapshot;
    std::shared_ptr<std::atomic<bool>> ended;  // set by the save's thread as it ends
    floor::ChangedCells marks;                 // the cells it took: given back if it fails
    bool marksLost = false;
    std::int64_t sinceSave = 0, unsavedCells = 0;
    bool lost = false;  // a stroke followed an undo past Ctrl+S's place in the history
    std::chrono::steady_clock::time_point started;
    bool again = false;          // Ctrl+S came again meanwhile
    std::int64_t journaled = 0;  // the journal's mark as Ctrl+S found it: what the save holds of it
  };
  PendingSave pending;
  // A Ctrl+S held for a save that has ended: taken at the first tick with no stroke under way.
  bool saveWaiting = false;
  // Last: it is waited for before anything its job may reach goes.
  Worker<floor::SaveResult> saver;
};

}  // namespace qtree::game
