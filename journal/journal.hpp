// Journal: the unsaved edits of the floor, written down as they are made, so that a run that
// ends without saving (a kill, a crash, a power cut) loses none that ended a second before.
//
// From the first edit after the floor file was read or saved, every edit (a stroke, an undo, a
// redo) goes to the journal of that file in its forward form (see Forward and format.hpp), after
// a header that says which file, as stamped when the floor was read from it, and a checksum of
// that file's bytes. The journal is the hidden file ".<name>.qtj" beside the floor file (the
// target of a symbolic link, as a save replaces it): it goes where the file goes, on the same
// disk. Only when that folder cannot be written, it is "<name>-<hash of the path>.qtj" in
// $XDG_STATE_HOME/quadtree/ (~/.local/state/quadtree/ when that is not set). It is made 0600,
// never through a symbolic link (O_EXCL, O_NOFOLLOW), and held locked (flock) while this run
// writes it, so that another run on the same file leaves it alone.
//
// The loop's thread gives each edit in O(its size); a thread of the journal's own encodes and
// appends it at once (so that a killed process loses nothing that thread wrote), and a second
// one makes it durable (fdatasync) right after, while later edits are written, so within a
// second of the edit's end unless the disk itself takes longer to flush; the checksum is read back
// from the file on that thread too, at the first edit, so that a run that never edits reads nothing
// twice and writes nothing. A successful save, R and a quit without saving remove the journal
// (the game also removes it when the floor is read again while nothing is unsaved, and at a quit
// with nothing unsaved: it then holds edits that cancel out); nothing else does.
//
// Recover, when a floor file is loaded (at start, on a drop), looks for a journal of it:
//   - made from exactly this file (the same stamp, or the same size and checksum): its edits are
//     replayed onto the floor as unsaved edits, one stroke each (their undo records are given
//     back), and the journal goes on from there;
//   - the file changed since: nothing is applied; the journal is renamed aside with the time;
//   - torn at its end (the run ended while writing it): the whole records before are replayed;
//   - corrupt, or for the other floor kind: nothing is applied; it is renamed aside.
// It says what it did in `message` (empty when there was no journal).
//
// Off (`enabled` false, as for the tools and the tests of other modules), it does nothing at
// all. The browser build keeps no journal (its files live in the page and go with it).
//
//   Journal journal;
//   journal.enabled = true;
//   Journal::Recovery r = journal.Recover(floor, nullptr);    // after the floor is loaded
//   journal.Edited(floor, undo);                               // after each edit
//   journal.SaveSucceeded();                                   // after a save
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "floor/changes.hpp"
#include "floor/floor.hpp"
#include "journal/format.hpp"
#include "journal/hash.hpp"

#ifndef __EMSCRIPTEN__
#include <thread>
#endif

namespace qtree::journal {

// Where the journal of the floor file `path` is written: beside it, and where it goes when its
// folder cannot be written.
struct Places {
  std::string beside, state;
  // The floor file itself: the target of a symbolic link, made absolute where it can be.
  std::string target;
};
Places PlacesOf(const std::string& path);
// A name beside `journalPath` for a journal kept aside: the time in it, never one that exists.
// Renames it there; the new name, or nullopt (with the reason in `why`) when that fails.
std::optional<std::string> PutAside(const std::string& journalPath, std::string& why);

class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Waits for what was given to be written; the journal stays.
  ~Journal();

  bool enabled = false;

  // After an edit of `floor` (which Global.FloorFile and Global.FloorKind describe), with the
  // record that undoes it. Throws std::bad_alloc when memory runs out.
  void Edited(const floor::Floor& floor, const floor::Changes& undo);
  // A save took its snapshot of the floor: the mark to give SaveSucceeded (-1: no journal).
  std::int64_t SaveStarted() const;
  // The floor file was saved whole (`floor.fileStamp` is the saved file's): the journal goes, and
  // the next edit starts a new one from the file as saved. With the mark SaveStarted gave, edits
  // made after it (while a save ran beside the loop) stay: the journal is made again from the
  // saved file with them alone. Without one, every edit given counts as saved.
  void SaveSucceeded(const floor::Floor& floor, std::int64_t mark = -1);
  // The unsaved edits are given up (R, a quit without saving): the journal goes.
  void Discard();
  // The journal is finished and kept (the floor becomes another file's); waits for it.
  void Close();
  // Waits until everything given is written and durable, the checksum included.
  void Flush();

  struct Recovery {
    enum class Outcome : std::uint8_t { None, Recovered, Aside, Busy } outcome = Outcome::None;
    // Recovered: the records that undo each edit replayed, oldest first, and the cells they
    // changed.
    std::vector<floor::Changes> strokes;
    std::int64_t cells = 0;
    std::string message;
  };
  // After `floor` was loaded from Global.FloorFile. Whatever journal was being written is
  // finished and kept first. `alsoTree`: changed with the floor, as edits change it.
  Recovery Recover(floor::Floor& floor, quadtree::Quadtree* alsoTree);

  // Whether edits recovered from a journal are in memory, not saved or dropped since.
  bool Recovered() const { return recovered_; }
  // The journal being written ("" when none, or not yet known).
  std::string Path();
  // What went wrong writing the journal since the last call, taken; the band and a logger line
  // say it.
  std::optional<std::string> TakeProblem();

 private:
  struct Item {
    enum class Kind : std::uint8_t { Open, Adopt, Edit, Remove, Close, Rebase } kind = Kind::Edit;
    Header header;          // Open, Rebase
    std::int64_t mark = 0;  // Rebase: the edits the save holds
    floor::Changes edit;    // Edit: the forward form
    int fd = -1;            // Adopt
    std::string path;       // Adopt
  };
  void give(Item&& item);
  void run();
  void runSyncer();
  // The syncer flushes the folder of `path` (a journal made or removed there).
  void folderToSync(const std::string& path);
  void process(Item& item);
  void open(const Header& header);
  void rebase(const Header& header, std::int64_t mark);
  // Starts summing the floor file `target` when it is still the file `header` stamps.
  void startSum(const std::string& target, const Header& header);
  void write(const std::vector<std::uint8_t>& bytes);
  void hashSome();
  void closeFile(bool remove);
  void problem(std::string text);

  // The loop's side.
  bool open_ = false;       // a journal is current: the next edit goes to it
  std::int64_t given_ = 0;  // the edits it holds (those given, and those recovered)
  bool recovered_ = false;  // the edits in memory came from one

  // Shared with the journal's thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_, idle_, syncWake_;
  std::deque<Item> queue_;
  bool busy_ = false, stop_ = false, hashing_ = false;
  std::string path_;
  std::optional<std::string> problem_;
  // What the syncer flushes next: a descriptor of the journal (its own copy), and its name.
  int syncPending_ = -1;
  std::string syncPath_, syncFolder_;
  bool syncing_ = false;

  // The journal's thread only.
  int fd_ = -1;
  bool failed_ = false;  // writing failed: nothing more goes to this journal
  std::int64_t written_ = 0;
  bool unsynced_ = false;
  int hashFd_ = -1;
  Hash64 hash_;
  Header header_;
  std::unique_ptr<std::uint8_t[]> hashBuffer_;
#ifndef __EMSCRIPTEN__
  std::thread thread_, syncer_;
#endif
};

}  // namespace qtree::journal
