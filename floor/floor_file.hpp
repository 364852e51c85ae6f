// Writing a changed floor back to its floor file without losing a byte the user wrote.
//
// SaveFloor streams the file as it is on disk now and writes a new file beside it, line by line:
//   - a cell keeps its byte when the byte already gives the cell's value (a digit its value, any
//     other byte 0), else the byte becomes the value's digit;
//   - cells beyond an old line's end are appended as digits, cells gone from a row's end are
//     dropped with their bytes;
//   - every other byte stays: non-digit bytes, each line's own line end (LF, CR LF), a missing
//     final line feed;
//   - rows added below the last line end with the file's line end (CR LF when its first line
//     ends so, else LF). When the old file lacked a final line feed, its last line gets the line
//     end now that rows follow it, and the new last row goes without one instead; rows removed
//     at the end take their bytes with them, and the lines kept keep their line ends;
//   - a line the reader stopped at (longer than kMaxLineBytes) ends the floor: that line and
//     everything after it stay exactly as they are, and rows added below the floor are written
//     before it, so reading the saved file gives exactly the rows again and stops at the same
//     line;
//   - one exception keeps the rows exact: a carriage return that a shortened line leaves at its
//     very end (before an LF or the end of the file) would be taken for part of the line end,
//     so that cell, worth 0 either way, is written as "0".
// Reading the saved file with readFloor gives exactly the rows saved.
//
// Safety: the old file is never written. The new one is made in the same folder under a hidden
// temporary name, written through fixed buffers (memory does not grow with the file), flushed to
// disk, given the old file's permission bits (and owner, where allowed), and renamed over the
// old file only after checking once more that nobody changed the old file meanwhile; then the
// folder is flushed. A crash at any point leaves the old file or the new one whole. A symbolic
// link is followed when it is the one the expected stamp noted (the path was that link when the
// file was read): its target is replaced and the link stays. A link put in the file's place
// since is never followed, overwrite or not: the save refuses. Any failure removes the
// temporary file, leaves the old file as it was and says why in "save <path>: <reason>";
// a save killed half way leaves its temporary file, which the next save or load removes (see
// RemoveAbandonedSaves).
// A read error in the old file fails the save (the bytes past it cannot be kept). Note that the
// writer knows the floor only by its rows: a file whose load stopped at a passing read error
// would, saved later when it reads whole, lose the lines past that point as "removed rows"; the
// stamp cannot tell, since the file did not change.
// The first save sets SIGXFSZ to be ignored (when it has its default action, which would end the
// process), so that a write past the file size limit fails with EFBIG instead.
//
//   FileStamp stamp = StampFile(path);                  // when the floor is read
//   ...
//   SaveResult r = SaveFloor(path, ByteRowsCells(rows), stamp, /*overwrite=*/false);
//   if (r.ok) stamp = r.stamp; else show(r.message);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::floor {

// What a floor file was when it was read or last saved, to tell whether someone changed it.
struct FileStamp {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  bool known = false;           // false: there was no such file (or it could not be looked at)
  // The symbolic link that the path was, if it was one (0 and 0: it was none). A save follows
  // only this link: one put in the file's place since is not followed. Not part of the
  // comparison, which is of the file itself.
  std::int64_t linkDevice = 0, linkInode = 0;
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.known == b.known;
  }
};

// The stamp of the file at `path`, following symbolic links, with the link the path is;
// unknown when there is no file.
FileStamp StampFile(const std::string& path);
// The stamp of the open file `fd`; unknown when it cannot be looked at. No link is noted.
FileStamp StampDescriptor(int fd);
// Notes in `stamp` the symbolic link that `path` is now, or none.
void StampLink(const std::string& path, FileStamp& stamp);

// Removes the temporary files that saves of the floor file `path` (its target, when it is a
// symbolic link) left beside it when they were killed. A save holds its temporary file locked
// (flock) from its creation until it is renamed or removed, and the kernel lets go of the lock
// when the process ends however it ends, so a file nobody holds locked is a left-over: unlike
// a process id in the name, this needs no guess about whether an id was reused, and it holds
// across the processes of a shared folder as far as the file system's locks reach. A save
// does this itself first; the floor does it when it loads the file. Fails silently: what
// cannot be looked at or locked stays.
void RemoveAbandonedSaves(const std::string& path);

// The floor to write: rowCount() rows; Row(y, cells) fills `cells` (the caller's buffer, reused
// from row to row) with row y's values 0..9, its size the row's length.
class CellRows {
 public:
  virtual ~CellRows() = default;
  virtual std::int64_t rowCount() const = 0;
  virtual void Row(std::int64_t y, std::vector<std::int8_t>& cells) const = 0;
  // Row y's cells where they are stored one after another already, their count in `count`; or
  // nullptr when only Row gives them. Spares the writer a copy of every row.
  virtual const std::int8_t* Cells(std::int64_t /*y*/, std::int64_t& /*count*/) const {
    return nullptr;
  }
  // Whether the rows are the file's own lines with some cells changed (a FloorSnapshot of
  // changes): then RowOver gives each row from its old line, and SaveFloor writes them only over
  // the file `expected` names, never over another, overwrite or not.
  virtual bool OverOldFile() const { return false; }
  // Row y from its line in the old file (`oldLength` cell bytes at `old`; nullptr and 0 past the
  // file's lines): false when the row is that line unchanged, else its cells in `cells`.
  virtual bool RowOver(std::int64_t y, const char* /*old*/, std::int64_t /*oldLength*/,
                       std::vector<std::int8_t>& cells) const {
    Row(y, cells);
    return true;
  }
};

// The rows of a ByteRows, which must outlive it.
class ByteRowsCells : public CellRows {
 public:
  explicit ByteRowsCells(const quadtree::ByteRows& rows) : rows_(rows) {}
  std::int64_t rowCount() const override { return rows_.rowCount(); }
  void Row(std::int64_t y, std::vector<std::int8_t>& cells) const override;
  const std::int8_t* Cells(std::int64_t y, std::int64_t& count) const override;

 private:
  const quadtree::ByteRows& rows_;
};

// The rows of a quadtree made from floor rows, which must outlive it: `height` rows, each the
// cells up to its first -1 within `width`. A row is read leaf by leaf, not cell by cell.
class QuadtreeCells : public CellRows {
 public:
  explicit QuadtreeCells(const quadtree::Quadtree& tree) : tree_(tree) {}
  std::int64_t rowCount() const override { return tree_.height; }
  void Row(std::int64_t y, std::vector<std::int8_t>& cells) const override;

 private:
  const quadtree::Quadtree& tree_;
};

struct SaveResult {
  bool ok = false;
  // Why the save failed, "save <path>: <reason>"; on success empty, or a warning when the
  // folder could not be flushed after the rename (the file is saved, but a crash might yet
  // undo the rename).
  std::string message;
  // The saved file's stamp, on success: what the next save expects.
  FileStamp stamp;
};

// Writes `rows` to the floor file `path` as the top of this file says. Refuses (ok false, file
// untouched) when the file's stamp differs from `expected` (it was changed, replaced or removed
// since), unless `overwrite`. With no file at `path` and an unknown `expected` stamp (or with
// `overwrite`), writes a new file from the rows alone. Rows over the old file (OverOldFile) are
// never written over another file: `overwrite` is taken as false for them.
// Safe to call on a thread other than the game loop's, as long as `rows` stays unchanged.
SaveResult SaveFloor(const std::string& path, const CellRows& rows, const FileStamp& expected,
                     bool overwrite);

namespace detail {
// Points of a save at which a test may stop the process, to show that a crash there leaves a
// whole file.
enum class SaveStep {
  Written,       // after each buffer written to the temporary file, with its bytes so far
  BeforeRename,  // the new file is whole and flushed; the old one is still in place
  AfterRename,   // the new file has the old one's name; the folder is not flushed yet
};
// Called at each step; nullptr, the default, for none.
using SaveStepHook = void (*)(SaveStep step, std::int64_t bytesWritten);
void SetSaveStepHook(SaveStepHook hook);
}  // namespace detail

}  // namespace qtree::floor
