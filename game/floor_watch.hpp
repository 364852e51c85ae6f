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
// Dropping: the files the engine hands over (the first is taken) are read as a reload is, for
// the floor kind configured; the character is placed as at start and the camera on it, and the
// dropped file becomes Global.FloorFile: it is the floor file from then on (saves, the band's
// name, the file watched). On the checkerboard a drop is refused. With unsaved edits the first
// drop is refused and says so; a second within kConfirmTicks discards them.
//
// A tick without a look, a change or a drop does nothing but count; a look allocates nothing.
//
//   FloorWatch watch;
//   watch.Update(game);          // each tick, first
//   watch.Draw(screen, game);    // each frame, over the view
#pragma once

#include <cstdint>
#include <string>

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
  // Seconds on a monotonic clock; tests replace it to drive time tick by tick.
  double (*clock)() = nullptr;  // nullptr: the steady clock
  // The floor file's reader writes its line per character unless told to skip them.
  floor::Diagnostics diagnostics = floor::Diagnostics::Write;

  void Update(Game& game);
  // With edit mode off and a notice to show: the notice's band. Changes nothing.
  void Draw(engine::Image& screen, const Game& game) const;
  // Whether a changed file waits for R (unsaved edits).
  bool Waiting() const { return waiting; }
  // The notice (or the message given to edit mode's band) last given, and whether it shows.
  const std::string& Notice() const { return notice; }
  bool NoticeShown() const { return waiting || tick < noticeUntil; }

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

 private:
  void look(Game& game);
  void drop(Game& game);
  // Reads `path` as the floor; on success forgets the edits and, with `place`, puts the
  // character and camera where a start would. The error's text on failure.
  bool read(Game& game, const std::string& path, bool place, std::string& why);
  void say(Game& game, std::string text, bool lasting = false);
  double now() const;
};

}  // namespace qtree::game
