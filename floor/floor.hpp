// Floor: the ground under the character and the view window the screen shows of it.
//
// The view window `content` holds NumTileY rows of NumTileX cells; Init makes
// it once and every Update refills it in place for the camera's position from
// the source that Global.FloorKind names: 0 a computed checkerboard, 1 the
// rows of the floor file (`fullContent`), 2 a quadtree built from those rows
// (`quadtreeContent`); any other kind leaves the window as Init made it. View
// cell (x, y) shows floor cell (camera X - ScreenCenterTileX + x, camera Y -
// ScreenCenterTileY + y); -1 marks a cell without a tile: it is not drawn and
// the character cannot step onto it.
//
// The Floor owns all its rows and its quadtree. Init ends the process with a
// fatal-error line when the floor file cannot be opened, and when memory runs
// out for the view window, the floor file's rows or the quadtree (the line
// says which); nothing else fails.
// Update allocates nothing.
//
//   Floor floor;
//   floor.Init();                 // reads Global.FloorFile for kinds 1 and 2
//   floor.Update(camX, camY);     // every tick
//   floor.Draw(screen);           // every frame
//   auto blocked = floor.Blocking(charX, charY, camX, camY);  // up, right, down, left
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "floor/changes.hpp"
#include "floor/floor_file.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::engine {
class Image;
}

namespace qtree::floor {

// Whether the reader writes its line per character read.
enum class Diagnostics { Write, Skip };

// How a floor file is read: at start, anything that opens is read (a read error ends the floor
// there, as readFloor says); again (a reload, a dropped file), only a regular file is read, never
// waiting on one that is not (a FIFO), and a failed read or a change while reading is a failure.
enum class FloorRead { AtStart, Again };

// A floor file read into storage of its own, for a Floor to take whole (Floor::Take). A reload
// reads one on a second thread while the floor in use goes on being drawn and walked.
struct LoadedFloor {
  // The floor kind it was read for: 1 the rows, 2 the quadtree and each row's length.
  std::int64_t kind = 0;
  quadtree::ByteRows rows;
  quadtree::Quadtree tree;
  std::vector<std::uint16_t> rowLengths;
  // The file as it was read.
  FileStamp stamp;
};

class ByteSource;

// What a caller may put between a read and its file.
struct ReadControl {
  // Set from any thread to end the read at its next piece of the file: it then gives no floor.
  const std::atomic<bool>* stop = nullptr;
  // Tests: reads in the reader's place, from `file` (to hold a read at a gate, say).
  std::function<std::int64_t(ByteSource& file, char* buffer, std::int64_t size, std::string& error)>
      through;
};

// Reads the floor file `path` for floor kind `kind` (1 or 2) into `into`, which must be fresh,
// exactly as Floor::Load reads it, logger lines included: nullopt when all went well, else the
// reason `into` holds no floor (a read stopped through `control` included). It reads nothing of
// Global and touches no Floor, so it may run on a thread of its own.
// With a palette, a quadtree comes with its colours (see readFloorTree).
std::optional<std::string> LoadFloorFile(const std::string& path, std::int64_t kind,
                                         Diagnostics diagnostics, FloorRead how, LoadedFloor& into,
                                         const ReadControl* control = nullptr,
                                         const quadtree::Palette* palette = nullptr);

// Frees what `spent` holds, for a thread beside the loop: the quadtree's storage and the row
// lengths a few megabytes of pages at a time, since one unmapping of a gigabyte of small pages
// holds the process's memory map for tens of milliseconds, and the loop's thread would wait on
// it at its next page fault (a frame of 20 to 35 ms at the swap of a 2^27-row quadtree floor).
// The rows go at once: their storage is in huge pages, which go quickly.
void FreeGradually(LoadedFloor&& spent);

struct Floor {
  // The view window: row = view row, cell = view column.
  quadtree::Rows content;
  // The whole floor file, file floor only, at one byte a cell; rows may differ in length.
  quadtree::ByteRows fullContent;
  // The quadtree of the floor file, quadtree floor only; empty otherwise.
  quadtree::Quadtree quadtreeContent;
  // Quadtree floor only: the length of each row of the floor file, which the tree does not keep
  // (it holds -1 past a row's end, as in the padding), for edits; two bytes a row.
  std::vector<std::uint16_t> rowLengths;
  // The floor file as it was read, or last saved: a save refuses to overwrite someone else's
  // change.
  FileStamp fileStamp;

  // Sizes the window from Global and loads the floor source of Global.FloorKind. The floor
  // file's reader writes its line per character unless told to skip them (the tools' quiet
  // default); its other lines are written either way.
  void Init(Diagnostics diagnostics = Diagnostics::Write);
  // Reads the floor file `path` for the floor kind of Global (1 or 2; any other kind reads
  // nothing) into fresh rows or a fresh tree, and only when all went well takes them as
  // fullContent, or quadtreeContent and rowLengths, with fileStamp. Otherwise the floor stays
  // exactly as it was and the reason is returned (running out of memory included). Init ends
  // the process with that reason; a reload shows it and goes on.
  std::optional<std::string> Load(const std::string& path, Diagnostics diagnostics, FloorRead how);
  // Takes what LoadFloorFile read, as Load takes it once read: moved in, not copied, and the
  // storage it replaces freed here, so that a reload holds the old floor and the new one only
  // until this call.
  void Take(LoadedFloor&& loaded);
  // Takes `loaded` as Take does, and gives it the storage it replaces instead of freeing it
  // (freeing a floor of a gigabyte takes tens of milliseconds: a caller may do it elsewhere).
  void Swap(LoadedFloor& loaded);
  // Refills the window for a camera at floor cell (camXPos, camYPos).
  void Update(std::int64_t camXPos, std::int64_t camYPos);
  // Cells in the first row of fullContent (0 without rows).
  std::int64_t GetWidth() const;
  // Rows of fullContent.
  std::int64_t GetHeight() const;
  // Paints every window cell but -1 from the floor sheet, cut by TileSize.
  void Draw(engine::Image& screen) const;
  // Whether the character at floor cell (characterXPos, characterYPos) may not
  // step up, right, down or left (in that order), judged on the window as the
  // camera at (camXPos, camYPos) last had it filled: a neighbour outside the
  // window or holding -1 blocks.
  std::array<bool, 4> Blocking(std::int64_t characterXPos, std::int64_t characterYPos,
                               std::int64_t camXPos, std::int64_t camYPos) const;

  // Editing, on the file and quadtree floors (edit.cpp). The floor is the floor file's rows:
  // rows of cells 0 to 9 that may differ in length, no gap inside a row. Every edit appends to
  // `undo` the records that undo it (see Changes), and changes `alsoTree` the same way when given
  // (the tree view's tree of the file floor). A row holds at most kMaxEditedRow cells, so that
  // the file can hold it even with CR LF line ends; callers keep to it. Edits throw
  // std::bad_alloc when memory runs out, with what was done so far recorded in `undo`.
  bool Editable() const;
  std::int64_t RowCount() const;
  std::int64_t RowLength(std::int64_t y) const;               // 0 for a row that does not exist
  std::int64_t CellAt(std::int64_t x, std::int64_t y) const;  // -1 where no cell is
  // Sets cell (x, y), x, y >= 0, to `value`. Past its row's end the row grows to reach it, the
  // cells added taking `value` too (a row has no gaps); rows added below the last are empty.
  void Paint(std::int64_t x, std::int64_t y, std::int64_t value, Changes& undo,
             quadtree::Quadtree* alsoTree = nullptr);
  // Paints every cell of [x0, x1) x [y0, y1) (x0, y0 >= 0), rows growing as Paint's do.
  void PaintRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::int64_t value, Changes& undo, quadtree::Quadtree* alsoTree = nullptr);
  // Removes the last cell of row y; a last row left empty goes too, and so does an empty last
  // row itself. False, and nothing done, for any other row without a cell.
  bool EraseLast(std::int64_t y, Changes& undo, quadtree::Quadtree* alsoTree = nullptr);
  // A bucket fill, spread over steps, is a Fill (floor/fill.hpp); its record undoes here too.
  // Undoes what `changes` recorded, newest first, recording into `inverse` what redoes it.
  void Apply(const Changes& changes, Changes& inverse, quadtree::Quadtree* alsoTree = nullptr);

 private:
  void setCell(std::int64_t x, std::int64_t y, std::int64_t value, Changes& undo,
               quadtree::Quadtree* alsoTree);
  // Gives row y `length` cells; the cells added take `fill`, or fillCells' values when given.
  void setRowLength(std::int64_t y, std::int64_t length, std::int64_t fill,
                    const std::int8_t* fillCells, Changes& undo, quadtree::Quadtree* alsoTree);
  void setRowCount(std::int64_t count, Changes& undo, quadtree::Quadtree* alsoTree);
  // Paints [x0, x1) x [y0, y1), every cell of which exists.
  void fillRegion(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::int64_t value, Changes& undo, quadtree::Quadtree* alsoTree);
  void recordRegion(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                    Changes& undo) const;
  void restoreRegion(const Changes& changes, const Changes::Record& r, Changes& inverse,
                     quadtree::Quadtree* alsoTree);
  void restoreFill(const Changes& changes, const Changes::Record& r, Changes& inverse,
                   quadtree::Quadtree* alsoTree);
  // The longest row, and the tree's size after rows changed.
  void resized(quadtree::Quadtree* alsoTree);
  std::int64_t widest() const;

  void updateGridFloor(std::int64_t topLeftX, std::int64_t topLeftY);
  void updateFromFileFloor(std::int64_t topLeftX, std::int64_t topLeftY);
  void updateQuadtreeFloor(std::int64_t topLeftX, std::int64_t topLeftY);
};

// Where the floor file reader takes its bytes from: the file itself, or a
// buffer in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `size` bytes into `buffer` and gives their count; 0 means
  // the end. On a failure gives -1 and puts the reason into `error`.
  virtual std::int64_t Read(char* buffer, std::int64_t size, std::string& error) = 0;
  // The most bytes it will give, when known (a regular file's size), else -1. The reader sizes
  // its rows from it.
  virtual std::int64_t SizeHint() const { return -1; }
};

// A ByteSource over bytes in memory, handing them out in pieces of at most
// `chunk` bytes (so tests can split lines across reads).
class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::string_view bytes, std::int64_t chunk = 1 << 20)
      : bytes_(bytes), chunk_(chunk) {}
  std::int64_t Read(char* buffer, std::int64_t size, std::string& error) override;

 private:
  std::string_view bytes_;
  std::int64_t chunk_;
};

// Longest line the reader takes, line feed not counted (a carriage return is).
inline constexpr std::int64_t kMaxLineBytes = 65535;
// Most cells an edit gives a row: the line still fits with a carriage return.
inline constexpr std::int64_t kMaxEditedRow = kMaxLineBytes - 1;

// Reads floor rows from `source`: one row per line (line feed ends a line, a
// carriage return before it or at the end of the last line is dropped, a
// final line feed adds no row), one cell per byte, a digit its value and any
// other byte 0; a character of several UTF-8 bytes gives 0 in each of its
// cells. With Diagnostics::Write, one standard logger line per character:
// "<value> ok" for a digit, else "0 parse \"<character>\": invalid syntax",
// where a control byte, a byte that is no character and a character that a
// terminal would not show as itself (C1 controls, line and paragraph
// separators, bidirectional controls) are escaped: \t, \r, \xNN, \uNNNN.
// A line longer than kMaxLineBytes or a failed read stops reading: the rows
// before it are the result, and one logger line names `name`, the line number
// and the reason.
quadtree::ByteRows readFloor(ByteSource& source, std::string_view name,
                             Diagnostics diagnostics = Diagnostics::Write);

// Opens fileName read-only and reads it with readFloor. A file that cannot be
// opened ends the process with the fatal-error line "open <path>: <reason>".
quadtree::ByteRows readFloorFromFile(const std::string& fileName,
                                     Diagnostics diagnostics = Diagnostics::Write);

// Where readFloorTree builds: on the reading thread, on a second one beside it, or (Auto) on a
// second one when the machine has two cores and the floor is not small.
enum class BuildThreads { Auto, One, Two };

// Thrown by readFloorTree when memory runs out for the quadtree (rather than for the rows it
// is reading).
class TreeOutOfMemory : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "not enough memory for the quadtree"; }
};

// Reads `source` as readFloor does, writing the same lines in the same order, and gives the
// quadtree MakeFromRows makes of the rows readFloor would give, built while reading: the rows
// are handed over a strip at a time and dropped once built, so memory follows the tree, not the
// floor. Appends each row's length to `rowLengths`. Throws TreeOutOfMemory when the tree does
// not fit, std::bad_alloc when the rows being read do not. With a second thread, that thread
// has ended before this returns or throws. With a palette, the tree comes with its colours
// (quadtree/colours.hpp), made as it is built, for less than a SetColours after.
quadtree::Quadtree readFloorTree(ByteSource& source, std::string_view name,
                                 std::vector<std::uint16_t>& rowLengths,
                                 Diagnostics diagnostics = Diagnostics::Write,
                                 BuildThreads threads = BuildThreads::Auto,
                                 const quadtree::Palette* palette = nullptr);

// Opens fileName as readFloorFromFile does and reads it with readFloorTree.
quadtree::Quadtree readFloorTreeFromFile(const std::string& fileName,
                                         std::vector<std::uint16_t>& rowLengths,
                                         Diagnostics diagnostics = Diagnostics::Write,
                                         BuildThreads threads = BuildThreads::Auto,
                                         const quadtree::Palette* palette = nullptr);

// Opens the floor file `fileName` (`how`: at start as ever; again, only a regular file, without
// waiting on a FIFO) and hands it to `read`: nullopt with `stamp` set to what was read, or the
// reason it could not be read ("open <path>: <reason>", "read <path>: ..."; again, also a read
// that failed part way or a file changed while it was read). What `read` throws goes on.
std::optional<std::string> tryReadFloorFile(const std::string& fileName, FloorRead how,
                                            FileStamp& stamp,
                                            const std::function<void(ByteSource&)>& read);

}  // namespace qtree::floor
