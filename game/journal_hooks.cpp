// Where the game meets the journal of unsaved edits (journal/journal.hpp): each edit given to
// it, the journal of a file just loaded replayed into edit mode's history, and the journal let
// go of when the floor is read afresh.
#include <new>
#include <utility>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "game/game.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

// How long a recovery's notice stays on the band when edit mode is off: long enough to read a
// path.
constexpr std::int64_t kJournalNoticeTicks = 10 * 60;

}  // namespace

void Game::JournalEdit(const floor::Changes& undo) {
  try {
    journal.Edited(floor, undo);
  } catch (const std::bad_alloc&) {
    edit.Say("not enough memory to keep this edit in the journal");
    log::Println(edit.Message());
    log::Flush();
  }
  if (auto problem = journal.TakeProblem()) {
    edit.Say(*problem);
    log::Println(*problem);
    log::Flush();
  }
}

void Game::RecoverJournal() {
  const std::int64_t fileRows = floor.RowCount();
  journal::Journal::Recovery r = journal.Recover(floor, EditedTree());
  if (r.outcome == journal::Journal::Recovery::Outcome::None) return;
  if (r.outcome == journal::Journal::Recovery::Outcome::Recovered) {
    // One stroke each, undoable as any, counted as unsaved from the file as read.
    edit.sinceSave = static_cast<std::int64_t>(r.strokes.size());
    edit.saveLost = false;
    edit.unsavedCells = r.cells;
    // The cells they name are what the next save takes, beside the file as read.
    edit.changed.Reset(fileRows);
    edit.changedKnown = true;
    for (floor::Changes& stroke : r.strokes) {
      edit.MarkChanged(stroke);
      edit.historyBytes += stroke.Bytes();
      edit.done.push_back(std::move(stroke));
    }
    while (edit.historyBytes > edit.historyLimit && edit.done.size() > 1) {
      edit.historyBytes -= edit.done.front().Bytes();
      edit.done.pop_front();
    }
    edit.on = true;
    EditsChanged();
  }
  if (edit.on) {
    edit.Say(r.message);
  } else {
    watch.notice = r.message;
    watch.noticeUntil = watch.tick + kJournalNoticeTicks;
  }
  log::Println(r.message);
  log::Flush();
}

bool Game::JournalKeptEdits() {
  if (!edit.Dirty()) return false;
  journal.Flush();
  if (journal.Path().empty() || journal.TakeProblem()) return false;
  log::Println("the window was closed from outside: the unsaved edits of " +
               base::printable(base::shortened(configuration::Global.FloorFile, 200)) + " (" +
               std::to_string(edit.Unsaved()) + (edit.Unsaved() == 1 ? " cell" : " cells") +
               ") are kept in its journal; the next start brings them back");
  log::Flush();
  return true;
}

void Game::JournalFloorRead(const std::string& path) {
  // Read again from the same file, the edits are dropped (R) or there were none (a reload):
  // their journal goes. Another file's floor leaves this one's journal as it is.
  if (path == configuration::Global.FloorFile) {
    journal.Discard();
  } else {
    journal.Close();
  }
}

}  // namespace qtree::game
