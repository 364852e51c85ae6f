// FloorWatch: the floor follows its file, and a file dropped on the window becomes the floor.
//
// Watching: on the file and quadtree floors, one look (a stat of the floor file) a second while
// nothing changes. A look that finds the file other than the floor's stamp (written in place,
// replaced by rename, removed, made anew) looks again every kSettleTicks, and once two looks at
// least kSettleSeconds apart find the same stamp the file is read again, as at start, into a
// fresh floor that replaces the old one only when it was read whole (a file that changed while
// being read is looked at again later). Our own save sets the floor's stamp, so it is no change.
// The character and the camera keep their places; the tree view's tree is built again.
//   - With unsaved edits (or a stroke under way) nothing is read: the band says the file changed,
//   and R reads it,
//     dropping the edits and their history.
//   - A file that cannot be read (gone, a folder, not a regular file, a failed read, no memory)
//     leaves the floor in memory as it was and says why; that stamp is not tried again until the
//     file changes once more. One that changed while it was read says so too, and is read again
//     once it holds still.
// What happened shows in edit mode's band, or with edit mode off on a band at the view's
// bottom-left (below a view too small for it; hidden while the help is up, see Bands) for
// kNoticeTicks (while a reload waits for R, until it is done). Refusals and failures are also
// logger lines.
//
// Reading beside the loop: a reload, R and a drop read the file on a second thread (a Worker)
// into storage of its own, while the old floor goes on being drawn, walked and edited; the tick
// that finds the read ended takes the new floor whole, moved in, and the old one is freed on
// another thread. Until then nothing of the game changes. What the tick that takes it finds
// decides:
//   - Edits made meanwhile are never replaced silently. A reload that found no unsaved edits when
//     it began is not taken when there are some now (or a stroke is under way): the band says the
//     file changed and R reads it, as when the edits came first. R, and a drop that discards the
//     edits, are not taken when the edits changed since (a stroke made, undone or redone, or one
//     under way): R waits as before, a drop asks again. What was read is dropped then, not kept.
//   - A file that changed again while it was read (a look a second finds it, and the read stops
//     there; or the tick that takes it finds it) is not taken: that says so, as a change during
//     the read does, and it is read again once it holds still. One back as the floor has it (our
//     own save meanwhile) is simply dropped.
//   - A file dropped while a read goes on stops that read; the newest drop is read next.
// Start-up reads on the loop's thread, before the first tick. The browser has one thread: there
// the read runs at once, and the next tick takes it.
//
// Dropping: the files the engine hands over (the first is taken) are read as a reload is, for
// the floor kind configured; the character is placed as at start and the camera on it, and the
// dropped file becomes Global.FloorFile: it is the floor file from then on (saves, the band's
// name, the file watched). On the checkerboard a drop is refused. With unsaved edits the first
// drop is refused and says so; a second within kConfirmTicks discards them.
//
// A tick without a look, a change or a drop does nothing but count; a look allocates nothing,
// nor does a tick while a read goes on.
//
//   FloorWatch watch;
//   watch.Update(game);          // each tick, first
//   watch.Draw(screen, game);    // each frame, over the view
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/worker.hpp"
#include "engine/image.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"

namespace qtree::game {

struct Game;

inline constexpr std::int64_t kLookTicks = 60;   // a look a second while nothing changes
inline constexpr std::int64_t kSettleTicks = 6;  // looks while the file changes
inline constexpr double kSettleSeconds = 0.1;    // two looks this far apart must agree
inline constexpr std::int64_t kNoticeTicks = 3 * 60;

struct FloorWatch {
  FloorWatch() = default;
  FloorWatch(const FloorWatch&) = delete;
  FloorWatch& operator=(const FloorWatch&) = delete;
  // A read under way is told to stop and waited for.
  ~FloorWatch();

  // Seconds on a monotonic clock; tests replace it to drive time tick by tick.
  double (*clock)() = nullptr;  // nullptr: the steady clock
  // The floor file's reader writes its line per character unless told to skip them.
  floor::Diagnostics diagnostics = floor::Diagnostics::Write;
  // Tests: stands between a read beside the loop and its file (see floor::ReadControl).
  std::function<std::int64_t(floor::ByteSource& file, char* buffer, std::int64_t size,
                             std::string& error)>
      readThrough;

  void Update(Game& game);
  // With edit mode off and a notice to show: the notice's band. Changes nothing.
  void Draw(engine::Image& screen, const Game& game) const;
  // Whether a changed file waits for R (unsaved edits).
  bool Waiting() const { return waiting; }
  // The notice (or the message given to edit mode's band) last given, and whether it shows.
  const std::string& Notice() const { return notice; }
  bool NoticeShown() const { return waiting || tick < noticeUntil; }
  // Whether a floor file is being read beside the loop, and whether that read has ended: the
  // next Update takes what it read.
  bool Reading() const { return reader.Busy(); }
  bool ReadEnded() const { return reader.Done(); }

  std::int64_t tick = 0;
  std::int64_t nextLook = kLookTicks;
  // A stamp other than the floor's that a look found, and when.
  bool changing = false;
  floor::FileStamp seen;
  double seenAt = 0;
  // The stamp whose reading failed: not read again until the file changes once more.
  bool failed = false;
  floor::FileStamp failedStamp;
  bool waiting = false;
  std::int64_t dropRefusedAt = -1;
  std::string notice;
  std::int64_t noticeUntil = 0;

  // What edit mode has done, as far as a read that discards edits must know: a stroke kept,
  // undone or redone moves `sinceSave`, and one under way shows in `busy`.
  struct EditMark {
    std::int64_t sinceSave = 0, unsavedCells = 0;
    std::size_t done = 0, undone = 0;
    bool saveLost = false, busy = false;
    friend bool operator==(const EditMark&, const EditMark&) = default;
  };

 private:
  // What a read beside the loop hands back.
  struct Read {
    floor::LoadedFloor floor;
    std::optional<std::string> error;
    bool stopped = false;
  };
  // What a read was started for: a change the looks found, R, or a drop.
  enum class Cause : std::uint8_t { Change, R, Drop };

  void look(Game& game);
  // A change found with unsaved edits: the band says so until R or the file's return.
  void holdForEdits(Game& game);
  // While a read of the floor file goes on: stops it once the file is no longer what it was.
  void lookWhileReading();
  void drop(Game& game);
  // A drop over unsaved edits: the band asks for a second one.
  void refuseDrop(Game& game, const std::string& path);
  // Starts reading `path` beside the loop; `stamp` is the file as the looks last found it
  // (Change, R). Without a thread to be had, reads it here and now.
  void startRead(Game& game, Cause why, const std::string& path, std::string more,
                 const floor::FileStamp& stamp, const EditMark& mark, bool discardsEdits);
  // The tick that finds the read ended. What `read` holds after it is freed.
  void ended(Game& game, Read& read);
  // Every floor read after start comes in here, whole (a reload, R, a drop): the floor takes it,
  // leaving the old one in `loaded` to be freed, the edits are forgotten (and their journal told
  // the floor was read from `path`) and, with `place`, the character and the camera are put where
  // a start would put them.
  void takeFloor(Game& game, floor::LoadedFloor& loaded, const std::string& path, bool place);
  // Frees a floor no longer used (the one replaced, or one read and not taken) on a thread of
  // its own: giving back a gigabyte's pages takes tens of milliseconds, more than a frame has.
  void letGo(floor::LoadedFloor&& spent);
  void say(Game& game, std::string text, bool lasting = false);
  double now() const;

  // The read under way: why, of which file, what that file was as the looks found it, the edits
  // as they were when it was asked for (and whether they changed since), whether it discards
  // them, and how to stop it.
  Cause cause = Cause::Change;
  std::string readPath;
  std::string readMore;  // a drop's note of the other files dropped with it
  floor::FileStamp readStamp;
  EditMark readMark;
  bool editedSince = false;
  bool discards = false;
  std::shared_ptr<std::atomic<bool>> stop;
  // A drop taken while another read went on: read once that one has stopped.
  bool dropPending = false;
  std::string pendingPath, pendingMore;
  EditMark pendingMark;
  bool pendingDiscards = false;
  Worker<Read> reader;
  Worker<bool> freer;
};

}  // namespace qtree::game
