#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/worker.hpp"
#include "configuration/configuration.hpp"
#include "floor/changed_cells.hpp"
#include "floor/fill.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"
#include "floor/snapshot.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/test_canonical.hpp"
#include "tests/support/child_process.hpp"

namespace qtree::floor {
namespace {

using quadtree::ByteRows;
using quadtree::Rows;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ByteRows rowsOf(std::string_view bytes) {
  BytesSource source(bytes);
  return readFloor(source, "test", Diagnostics::Skip);
}

// Saves `rows` over `path` as it is now.
SaveResult saveRows(const std::string& path, const Rows& rows) {
  const ByteRows bytes(rows);
  return SaveFloor(path, ByteRowsCells(bytes), StampFile(path), false);
}

// How a fault test saves: SaveFloor called with the floor's rows, or as edit mode saves, from a
// snapshot on a second thread (only the rows changed over the file the floor was read from;
// every row to overwrite).
enum class Way { Direct, Beside };
constexpr Way kWays[] = {Way::Direct, Way::Beside};
const char* nameOf(Way way) { return way == Way::Direct ? "direct" : "beside the loop"; }

// Saves `rows` to `path` the way `way` says. Beside: a file floor of those rows, every row of
// it marked as changed over the file at `path` now (so every cell comes from the snapshot), or
// taken whole to overwrite, written by a Worker's thread.
SaveResult saveVia(Way way, const std::string& path, const ByteRows& rows,
                   const FileStamp& expected, bool overwrite) {
  if (way == Way::Direct) return SaveFloor(path, ByteRowsCells(rows), expected, overwrite);
  const configuration::Configuration saved = configuration::Global;
  configuration::Global.FloorKind = 1;
  Floor floor;
  floor.fullContent = rows;
  std::ifstream old(path, std::ios::binary);
  std::ostringstream oldBytes;
  if (old) oldBytes << old.rdbuf();
  ChangedCells changed;
  changed.Reset(rowsOf(oldBytes.str()).rowCount());
  for (std::int64_t y = 0; y < rows.rowCount(); ++y) changed.MarkSpan(y, 0, ChangedCells::kRowEnd);
  const FloorSnapshot snapshot =
      overwrite ? FloorSnapshot::Whole(floor) : FloorSnapshot::OfChanges(floor, changed);
  configuration::Global = saved;
  Worker<SaveResult> worker;
  worker.Start([&] { return SaveFloor(path, snapshot, expected, overwrite); });
  return *worker.Wait();
}

// A folder of its own for each test, open to every user (the permission case runs as another).
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qtree_save_test_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    ::chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/floor.txt";
  }
  void TearDown() override {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }
    ::chmod(dir_.c_str(), 0755);
    std::filesystem::remove_all(dir_);
  }
  // Names in the folder other than `keep`: a failed save leaves no temporary file behind.
  std::vector<std::string> strayFiles(const std::vector<std::string>& keep) const {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) stray.push_back(name);
    }
    return stray;
  }

  std::string dir_;
  std::string path_;
};

// --- The round trip -------------------------------------------------------------------------

// One line of a floor file as the reader splits it.
struct Line {
  std::string cells;   // the line's bytes, line end removed
  std::string ending;  // "\r\n", "\n", "\r" or "" (the last line only, for the last two)
};

// The lines of `bytes` that give rows, and the bytes from the line the reader stops at on.
struct Split {
  std::vector<Line> lines;
  std::string rest;
};

Split splitLines(std::string_view bytes) {
  Split split;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t lineFeed = bytes.find('\n', at);
    const std::size_t end = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
    if (end - at > static_cast<std::size_t>(kMaxLineBytes)) {
      split.rest = bytes.substr(at);
      break;
    }
    Line line{std::string(bytes.substr(at, end - at)), ""};
    if (!line.cells.empty() && line.cells.back() == '\r') {
      line.cells.pop_back();
      line.ending = "\r";
    }
    if (lineFeed != std::string_view::npos) line.ending += "\n";
    split.lines.push_back(line);
    at = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
  }
  return split;
}

std::int64_t valueOf(char byte) { return byte >= '0' && byte <= '9' ? byte - '0' : 0; }

// A floor file of ragged rows, empty lines, both line ends, non-digit bytes (a carriage return
// inside a line among them), sometimes no final line feed and sometimes a line too long to read.
std::string randomFile(std::mt19937_64& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const kOthers[] = {"a", " ", "\r", "\t", "\xC3\xA9", "\xFF", "-", "x"};
  std::string text;
  const int lines = pick(0, 10);
  const int tooLong = pick(0, 5) == 0 ? pick(0, lines) : -1;
  for (int y = 0; y < lines; ++y) {
    if (y == tooLong) text += std::string(static_cast<std::size_t>(kMaxLineBytes) + 1, '7');
    const int length = pick(0, 3) == 0 ? 0 : pick(1, 14);
    for (int x = 0; x < length; ++x) {
      if (pick(0, 3) == 0) {
        text += kOthers[pick(0, 7)];
      } else {
        text += static_cast<char>('0' + pick(0, 9));
      }
    }
    if (y + 1 < lines) {
      text += pick(0, 1) ? "\r\n" : "\n";
    } else {
      static const char* const kLast[] = {"\n", "\r\n", "", "\r"};
      text += kLast[pick(0, 3)];
    }
  }
  return text;
}

// Random strokes on the rows: changed cells, cells added and erased at row ends, rows added and
// removed at the end.
void randomEdits(std::mt19937_64& rng, Rows& rows) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int edits = pick(0, 12);
  for (int e = 0; e < edits; ++e) {
    const int kind = pick(0, 4);
    if (kind == 0 && !rows.empty()) {
      auto& row = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
      if (!row.empty())
        row[static_cast<std::size_t>(pick(0, static_cast<int>(row.size()) - 1))] = pick(0, 9);
    } else if (kind == 1 && !rows.empty()) {
      auto& row = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
      for (int n = pick(1, 5); n > 0; --n) row.push_back(pick(0, 9));
    } else if (kind == 2 && !rows.empty()) {
      auto& row = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
      for (int n = pick(1, 3); n > 0 && !row.empty(); --n) row.pop_back();
    } else if (kind == 3) {
      for (int n = pick(1, 3); n > 0; --n) {
        rows.emplace_back(static_cast<std::size_t>(pick(0, 6)));
        for (auto& cell : rows.back()) cell = pick(0, 9);
      }
    } else if (kind == 4) {
      for (int n = pick(1, 2); n > 0 && !rows.empty(); --n) rows.pop_back();
    }
  }
}

// Every byte of `after` that belongs to no changed, added or removed cell is the byte of
// `before` at its place.
void expectKeptBytes(const std::string& before, const std::string& after, const Rows& rows) {
  const Split old = splitLines(before);
  const Split now = splitLines(after);
  ASSERT_EQ(now.lines.size(), rows.size());
  EXPECT_EQ(now.rest, old.rest) << "the line the reader stops at and all after it stay";
  const bool lastWithoutLineFeed = !old.lines.empty() && old.rest.empty() &&
                                   old.lines.back().ending.find('\n') == std::string::npos;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::string& cells = now.lines[y].cells;
    ASSERT_EQ(cells.size(), rows[y].size()) << "row " << y;
    if (y >= old.lines.size()) {
      for (std::size_t x = 0; x < cells.size(); ++x) {
        EXPECT_EQ(cells[x], '0' + rows[y][x]) << "added row " << y << " cell " << x;
      }
      continue;
    }
    const Line& was = old.lines[y];
    for (std::size_t x = 0; x < cells.size(); ++x) {
      if (x >= was.cells.size() || valueOf(was.cells[x]) != rows[y][x]) {
        EXPECT_EQ(cells[x], '0' + rows[y][x]) << "row " << y << " cell " << x;
      } else if (was.cells[x] == '\r' && x + 1 == cells.size() &&
                 now.lines[y].ending.find('\r') == std::string::npos) {
        EXPECT_EQ(cells[x], '0') << "a carriage return left at a line's end is written as 0";
      } else {
        EXPECT_EQ(cells[x], was.cells[x]) << "row " << y << " cell " << x;
      }
    }
    const bool gainsLineFeed =
        y + 1 == old.lines.size() && lastWithoutLineFeed && y + 1 < rows.size();
    if (!gainsLineFeed && !(rows[y].empty() && was.ending.empty())) {
      EXPECT_EQ(now.lines[y].ending, was.ending) << "row " << y;
    }
  }
  if (lastWithoutLineFeed && rows.size() > old.lines.size() && !rows.back().empty()) {
    EXPECT_EQ(now.lines.back().ending, old.lines.back().ending) << "still no final line feed";
  }
}

TEST_F(SaveTest, RandomEditsReadBackAndKeepEveryOtherByte) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string before = randomFile(rng);
    writeBytes(path_, before);
    Rows rows = rowsOf(before).ToRows();
    randomEdits(rng, rows);
    const SaveResult result = saveRows(path_, rows);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.stamp, StampFile(path_));
    const std::string after = readBytes(path_);
    EXPECT_EQ(rowsOf(after), rows);
    expectKeptBytes(before, after, rows);
    if (testing::Test::HasFailure()) return;
  }
}

// Fills on both floors, saved: the file reads back as the filled rows, and every byte but the
// filled cells' is the byte it was (a non-digit cell filled becomes the new digit).
TEST_F(SaveTest, FillsSaveJustTheCellsTheyFilled) {
  const configuration::Configuration saved = configuration::Global;
  std::mt19937_64 rng(33);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (const std::int64_t kind : {1, 2}) {
    configuration::Global.FloorKind = kind;
    for (int round = 0; round < 150; ++round) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " round " + std::to_string(round));
      const std::string before = randomFile(rng);
      writeBytes(path_, before);
      const ByteRows read = rowsOf(before);
      Rows model = read.ToRows();
      Floor floor;
      if (kind == 2) {
        floor.quadtreeContent = quadtree::MakeFromRows(read);
        for (const auto& row : model)
          floor.rowLengths.push_back(static_cast<std::uint16_t>(row.size()));
      } else {
        floor.fullContent = read;
      }
      for (int n = pick(1, 4); n > 0; --n) {
        const int y = pick(0, static_cast<int>(model.size()));
        const int x = pick(0, 14);
        const int value = pick(0, 9);
        quadtree::testing::FloodFill(model, x, y, value);
        Fill fill;
        Changes undo;
        if (fill.Begin(floor, x, y, value, nullptr) == Fill::Start::Started) {
          while (!fill.Step(3, undo)) {
          }
        }
      }
      const SaveResult result =
          kind == 2
              ? SaveFloor(path_, QuadtreeCells(floor.quadtreeContent), StampFile(path_), false)
              : SaveFloor(path_, ByteRowsCells(floor.fullContent), StampFile(path_), false);
      ASSERT_TRUE(result.ok) << result.message;
      const std::string after = readBytes(path_);
      EXPECT_EQ(rowsOf(after), model);
      expectKeptBytes(before, after, model);
      if (testing::Test::HasFailure()) break;
    }
  }
  configuration::Global = saved;
}

TEST_F(SaveTest, UnchangedRowsGiveTheSameBytes) {
  for (const std::string before : {"", "012\n34", "01\r\n\r\n2\r\n", "a\xC3\xA9-1\r", "1\r\r\n"}) {
    writeBytes(path_, before);
    ASSERT_TRUE(saveRows(path_, rowsOf(before).ToRows()).ok);
    EXPECT_EQ(readBytes(path_), before);
  }
}

TEST_F(SaveTest, WhereEditsLand) {
  struct Case {
    std::string before;
    Rows rows;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"012\n34\n", {{0, 5, 2}, {3, 4}}, "052\n34\n"},
      {"a9\n", {{0, 9, 1, 2}}, "a912\n"},  // extended, the letter kept
      {"a9\n", {{1}}, "1\n"},              // shortened, the letter changed
      {"12\r\n3",
       {{1, 2}, {3}, {4}, {}},
       "12\r\n3\r\n4\r\n\r\n"},                       // CRLF file, last line gains its end
      {"12\n3", {{1, 2}, {3}, {4, 4}}, "12\n3\n44"},  // no final line feed, still none
      {"1\r2\n", {{1, 0}}, "10\n"},                   // a carriage return left at the end
      {"1\n2\n3\n", {{1}}, "1\n"},                    // rows removed
      {"12", {{}}, "\n"},                             // an empty row needs its line end
      {"", {{7}, {}}, "7\n\n"},
  };
  for (const Case& c : cases) {
    writeBytes(path_, c.before);
    const SaveResult result = saveRows(path_, c.rows);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(readBytes(path_), c.after) << "from " << testing::PrintToString(c.before);
    EXPECT_EQ(rowsOf(readBytes(path_)), c.rows);
  }
}

TEST_F(SaveTest, RowsAddedGoBeforeTheLineTheReaderStoppedAt) {
  const std::string tooLong(static_cast<std::size_t>(kMaxLineBytes) + 1, '3');
  const std::string before = "12\n" + tooLong + "\n45\n";
  writeBytes(path_, before);
  ASSERT_EQ(rowsOf(before).rowCount(), 1);
  const Rows rows = {{1, 2}, {6}, {}};
  ASSERT_TRUE(saveRows(path_, rows).ok);
  EXPECT_EQ(readBytes(path_), "12\n6\n\n" + tooLong + "\n45\n");
  EXPECT_EQ(rowsOf(readBytes(path_)), rows);
}

TEST_F(SaveTest, LongLinesAcrossTheBuffers) {
  // Lines near the reader's limit, over several megabytes: lines split across reads.
  std::mt19937_64 rng(5);
  Rows rows(60);
  std::string before;
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(kMaxLineBytes - 1 - rng() % 3000));
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 10);
    for (auto cell : row) before += static_cast<char>('0' + cell);
    before += rng() % 2 ? "\r\n" : "\n";
  }
  writeBytes(path_, before);
  for (int k = 0; k < 500; ++k) {
    rows[rng() % rows.size()][rng() % 60000] = static_cast<std::int64_t>(rng() % 10);
  }
  ASSERT_TRUE(saveRows(path_, rows).ok);
  const std::string after = readBytes(path_);
  EXPECT_EQ(rowsOf(after), rows);
  expectKeptBytes(before, after, rows);
}

TEST_F(SaveTest, RowsTooLongForTheReaderAreRefused) {
  writeBytes(path_, "12\r\n");
  for (const std::size_t length :
       {static_cast<std::size_t>(kMaxLineBytes), static_cast<std::size_t>(kMaxLineBytes) + 1}) {
    // With the CR LF line end, 65535 cells and the carriage return pass the limit too.
    const SaveResult result = saveRows(path_, {std::vector<std::int64_t>(length, 1)});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("save " + path_ + ": row 1 would be", 0), 0u) << result.message;
    EXPECT_EQ(readBytes(path_), "12\r\n");
  }
  writeBytes(path_, "12\n");
  EXPECT_TRUE(
      saveRows(path_, {std::vector<std::int64_t>(static_cast<std::size_t>(kMaxLineBytes), 1)}).ok);
  EXPECT_EQ(strayFiles({"floor.txt"}), std::vector<std::string>{});
}

TEST_F(SaveTest, ValuesAFileCannotHoldAreRefused) {
  writeBytes(path_, "12\n");
  for (const std::int64_t value : {-1, 10}) {
    const SaveResult result = saveRows(path_, {{1, value}});
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("which a floor file cannot hold"), std::string::npos)
        << result.message;
    EXPECT_EQ(readBytes(path_), "12\n");
  }
}

// --- The quadtree's rows ------------------------------------------------------------------------

TEST(QuadtreeCellsTest, GivesTheRowsTheTreeWasMadeFrom) {
  std::mt19937_64 rng(99);
  const std::vector<Rows> fixed = {
      {}, {{}}, {{}, {}}, {{1}}, {{1, 2, 3}, {}, {4}}, {{}, {5, 5}, {}}};
  std::vector<Rows> floors = fixed;
  for (int k = 0; k < 100; ++k) {
    Rows rows(rng() % 20);
    for (auto& row : rows) {
      row.resize(rng() % 3 == 0 ? 0 : rng() % 40);
      // Mostly uniform runs, so leaves of several cells share rows.
      std::int64_t value = static_cast<std::int64_t>(rng() % 10);
      for (auto& cell : row) {
        if (rng() % 8 == 0) value = static_cast<std::int64_t>(rng() % 10);
        cell = value;
      }
    }
    floors.push_back(rows);
  }
  std::vector<std::int8_t> fromTree, fromRows;
  for (const Rows& rows : floors) {
    const ByteRows bytes(rows);
    const quadtree::Quadtree tree = quadtree::MakeFromRows(bytes);
    const QuadtreeCells treeCells(tree);
    const ByteRowsCells rowCells(bytes);
    ASSERT_EQ(treeCells.rowCount(), rowCells.rowCount()) << testing::PrintToString(rows);
    for (std::int64_t y = 0; y < rowCells.rowCount(); ++y) {
      treeCells.Row(y, fromTree);
      rowCells.Row(y, fromRows);
      EXPECT_EQ(fromTree, fromRows) << "row " << y << " of " << testing::PrintToString(rows);
    }
  }
}

// --- Faults ---------------------------------------------------------------------------------

TEST_F(SaveTest, AChangedFileIsRefusedUnlessOverwritten) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"removed", [](const std::string& p) { ::unlink(p.c_str()); },
       "the file was removed since it was read"},
      {"replaced",
       [](const std::string& p) {
         writeBytes(p + ".new", "99\n");
         ::rename((p + ".new").c_str(), p.c_str());
       },
       "the file was replaced since it was read"},
      {"changed in place",
       [](const std::string& p) {
         writeBytes(p, "98\n");
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 5}};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       "the file was changed since it was read"},
  };
  const ByteRows rows(Rows{{4, 4}});
  for (const Way way : kWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(nameOf(way));
      writeBytes(path_, "12\n");
      const FileStamp stamp = StampFile(path_);
      ASSERT_TRUE(stamp.known);
      c.change(path_);
      const std::string changed = readBytes(path_);
      SaveResult result = saveVia(way, path_, rows, stamp, false);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, "save " + path_ + ": " + c.reason);
      EXPECT_EQ(readBytes(path_), changed);
      EXPECT_EQ(StampFile(path_).known, std::string(c.name) != "removed");
      result = saveVia(way, path_, rows, stamp, true);
      ASSERT_TRUE(result.ok) << result.message;
      EXPECT_EQ(rowsOf(readBytes(path_)), rows);
      EXPECT_EQ(result.stamp, StampFile(path_));
      EXPECT_EQ(strayFiles({"floor.txt"}), std::vector<std::string>{});
    }
  }
}

TEST_F(SaveTest, ANewFileWhenThereWasNone) {
  const ByteRows rows(Rows{{1, 2}, {3}});
  const SaveResult result = SaveFloor(path_, ByteRowsCells(rows), StampFile(path_), false);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(readBytes(path_), "12\n3\n");
  // A file made meanwhile is someone's: not clobbered.
  writeBytes(dir_ + "/other.txt", "5\n");
  const SaveResult refused =
      SaveFloor(dir_ + "/other.txt", ByteRowsCells(rows), FileStamp{}, false);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find("a file of that name was made"), std::string::npos);
  EXPECT_EQ(readBytes(dir_ + "/other.txt"), "5\n");
}

TEST_F(SaveTest, AFolderInItsPlace) {
  writeBytes(path_, "12\n");
  const FileStamp stamp = StampFile(path_);
  ::unlink(path_.c_str());
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  const ByteRows rows(Rows{{4}});
  for (const Way way : kWays) {
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(nameOf(way));
      const SaveResult result = saveVia(way, path_, rows, stamp, overwrite);
      EXPECT_FALSE(result.ok);
      // Replaced or changed: the folder may well get the file's inode number back.
      EXPECT_TRUE(overwrite
                      ? result.message == "save " + path_ + ": it is a folder, not a floor file"
                      : result.message.ends_with(" since it was read"))
          << result.message;
      EXPECT_TRUE(std::filesystem::is_directory(path_));
    }
  }
  EXPECT_EQ(strayFiles({"floor.txt"}), std::vector<std::string>{});
}

TEST_F(SaveTest, ASymbolicLinkStaysAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0755), 0);
  writeBytes(dir_ + "/real/floor.txt", "12\n");
  ASSERT_EQ(::symlink("real/floor.txt", path_.c_str()), 0);
  const Rows rows = {{1, 3}, {4}};
  const SaveResult result = saveRows(path_, rows);
  ASSERT_TRUE(result.ok) << result.message;
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(path_), "real/floor.txt");
  EXPECT_EQ(readBytes(dir_ + "/real/floor.txt"), "13\n4\n");
  EXPECT_EQ(result.stamp, StampFile(path_));
  EXPECT_EQ(strayFiles({"floor.txt", "real"}), std::vector<std::string>{});
}

// A save, a confirmed overwrite above all (the file changed on disk, and the user said to save
// anyway), follows only the symbolic link that the path was when the file was read: a link put
// in the file's place since is refused, and whatever it leads to stays as it was.
TEST_F(SaveTest, AnOverwriteFollowsNoSymbolicLinkPutThereSinceTheFileWasRead) {
  const std::string victim = dir_ + "/victim.txt";
  struct Case {
    const char* name;
    bool readThroughLink;  // the path was a link to real/floor.txt when read
    bool swapped;          // then the path became a link to victim.txt
    bool saved;
  };
  for (const Case& c : {Case{"a file swapped for a link", false, true, false},
                        Case{"a link swapped for another link", true, true, false},
                        Case{"the same link, its target changed", true, false, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ + "/real");
    std::filesystem::remove(path_);
    ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0755), 0);
    writeBytes(victim, "99\n");
    writeBytes(dir_ + "/real/floor.txt", "12\n");
    if (c.readThroughLink) {
      ASSERT_EQ(::symlink("real/floor.txt", path_.c_str()), 0);
    } else {
      writeBytes(path_, "12\n");
    }
    const FileStamp read = StampFile(path_);
    if (c.swapped) {
      const std::string swap = dir_ + "/swap";
      ASSERT_EQ(::symlink("victim.txt", swap.c_str()), 0);
      ASSERT_EQ(::rename(swap.c_str(), path_.c_str()), 0);
    } else {
      writeBytes(dir_ + "/real/floor.txt", "1234\n");
    }
    const ByteRows rows(Rows{{1, 3}, {4}});
    const SaveResult result = SaveFloor(path_, ByteRowsCells(rows), read, true);
    EXPECT_EQ(readBytes(victim), "99\n");
    if (c.saved) {
      EXPECT_TRUE(result.ok) << result.message;
      EXPECT_EQ(readBytes(dir_ + "/real/floor.txt"), "13\n4\n");
      EXPECT_EQ(result.stamp.linkInode, StampFile(path_).linkInode);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, "save " + path_ +
                                    ": not saved: it is a symbolic link that was not there when "
                                    "the file was read, and such a link is not followed");
      EXPECT_EQ(std::filesystem::read_symlink(path_), "victim.txt");
    }
    EXPECT_EQ(strayFiles({"floor.txt", "real", "victim.txt"}), std::vector<std::string>{});
  }
}

TEST_F(SaveTest, PermissionBitsAreKept) {
  for (const mode_t mode : {0600, 0640, 0444, 0755, 0604}) {
    writeBytes(path_, "12\n");
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    ASSERT_TRUE(saveRows(path_, {{3}}).ok);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(readBytes(path_), "3\n");
  }
}

using testing_support::ChildOutcome;
using testing_support::inChild;
using testing_support::tell;

// A floor big enough to pass the limits the fault tests set.
Rows bigRows() { return Rows(400, std::vector<std::int64_t>(500, 7)); }

TEST_F(SaveTest, AFolderNobodyMayWriteTo) {
  for (const Way way : kWays) {
    SCOPED_TRACE(nameOf(way));
    writeBytes(path_, "12\n");
    const FileStamp stamp = StampFile(path_);
    const ChildOutcome outcome = inChild([&](int out) {
      // Root may write anywhere, so the save runs as nobody; others lose the folder's write bit.
      if (::geteuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
      } else if (::chmod(dir_.c_str(), 0555) != 0) {
        return 3;
      }
      const ByteRows rows(Rows{{4}});
      const SaveResult result = saveVia(way, path_, rows, stamp, false);
      tell(out, result.message);
      return result.ok ? 1 : 0;
    });
    ASSERT_EQ(outcome.status, 0) << outcome.said;
    EXPECT_EQ(outcome.said,
              "save " + path_ + ": cannot make a new file in " + dir_ + ": Permission denied");
    EXPECT_EQ(readBytes(path_), "12\n");
    EXPECT_EQ(strayFiles({"floor.txt"}), std::vector<std::string>{});
  }
}

TEST_F(SaveTest, AFileSizeLimit) {
  for (const Way way : kWays) {
    SCOPED_TRACE(nameOf(way));
    writeBytes(path_, "12\n");
    const FileStamp stamp = StampFile(path_);
    const ChildOutcome outcome = inChild([&](int out) {
      const struct rlimit limit = {16384, 16384};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      const ByteRows rows(bigRows());
      const SaveResult result = saveVia(way, path_, rows, stamp, false);
      tell(out, result.message);
      return result.ok ? 1 : 0;
    });
    ASSERT_EQ(outcome.status, 0) << outcome.said;
    EXPECT_EQ(outcome.said, "save " + path_ + ": cannot write the new file: File too large");
    EXPECT_EQ(readBytes(path_), "12\n");
    EXPECT_EQ(strayFiles({"floor.txt"}), std::vector<std::string>{});
  }
}

TEST_F(SaveTest, AFullFileSystem) {
  // A tmpfs of 16 KiB mounted over the folder in a mount namespace of the child's own, so
  // nothing stays mounted whatever happens.
  for (const Way way : kWays) {
    SCOPED_TRACE(nameOf(way));
    const ChildOutcome outcome = inChild([&](int out) {
      if (::unshare(CLONE_NEWNS) != 0) return 77;
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
      if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16k") != 0) return 77;
      writeBytes(path_, "12\n");
      const ByteRows rows(bigRows());
      const SaveResult result = saveVia(way, path_, rows, StampFile(path_), false);
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_))
        ++entries;
      tell(out, result.message + "|" + readBytes(path_) + "|" + std::to_string(entries));
      return result.ok ? 1 : 0;
    });
    if (outcome.status == 77) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    ASSERT_EQ(outcome.status, 0) << outcome.said;
    EXPECT_EQ(outcome.said,
              "save " + path_ + ": cannot write the new file: No space left on device|12\n|1");
  }
}

// The kill test's child: where to stop, and the pipe that says it stopped there.
detail::SaveStep stopStep;
std::int64_t stopBytes = 0;
int stopPipe = -1;

void stopHere(detail::SaveStep step, std::int64_t bytes) {
  if (step != stopStep || bytes < stopBytes) return;
  (void)!::write(stopPipe, "!", 1);
  for (;;) ::pause();
}

TEST_F(SaveTest, AProcessKilledDuringTheSaveLeavesAWholeFile) {
  // Several megabytes, so the new file is written in several buffers.
  std::mt19937_64 rng(17);
  Rows oldRows(1000, std::vector<std::int64_t>(3000));
  for (auto& row : oldRows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 10);
  }
  Rows newRows = oldRows;
  for (auto& row : newRows) row[rng() % row.size()] = 0, row.push_back(5);
  newRows.emplace_back(100, 9);
  const std::string copy = dir_ + "/copy.txt";
  ASSERT_TRUE(saveRows(path_, oldRows).ok);
  const std::string before = readBytes(path_);
  writeBytes(copy, before);
  ASSERT_TRUE(saveRows(copy, newRows).ok);
  const std::string after = readBytes(copy);
  ASSERT_NE(before, after);

  struct Point {
    detail::SaveStep step;
    std::int64_t bytes;
    bool saved;  // whether the new file is in place then
  };
  const std::vector<Point> points = {
      {detail::SaveStep::Written, 1, false},
      {detail::SaveStep::Written, 2 << 20, false},
      {detail::SaveStep::BeforeRename, 0, false},
      {detail::SaveStep::AfterRename, 0, true},
  };
  for (const Way way : kWays) {
    for (const Point& point : points) {
      SCOPED_TRACE(nameOf(way));
      SCOPED_TRACE(static_cast<int>(point.step));
      SCOPED_TRACE(point.bytes);
      writeBytes(path_, before);
      const FileStamp stamp = StampFile(path_);
      int pipeEnds[2];
      ASSERT_EQ(::pipe(pipeEnds), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        stopStep = point.step;
        stopBytes = point.bytes;
        stopPipe = pipeEnds[1];
        detail::SetSaveStepHook(stopHere);
        const ByteRows rows(newRows);
        saveVia(way, path_, rows, stamp, false);
        ::_exit(1);  // the hook never returns
      }
      ::close(pipeEnds[1]);
      // Wait until the child stands at its point (or ends, which would be a failure).
      struct pollfd ready = {pipeEnds[0], POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 60000), 1);
      char said = 0;
      EXPECT_EQ(::read(pipeEnds[0], &said, 1), 1);
      ::close(pipeEnds[0]);
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status));
      const std::string now = readBytes(path_);
      EXPECT_TRUE(now == (point.saved ? after : before)) << "a file of " << now.size() << " bytes";
      // A left-over temporary file is all a crash costs, and the next save removes it.
      const ByteRows rows(newRows);
      const SaveResult next = SaveFloor(path_, ByteRowsCells(rows), StampFile(path_), false);
      EXPECT_TRUE(next.ok) << next.message;
      EXPECT_EQ(strayFiles({"floor.txt", "copy.txt"}), std::vector<std::string>{});
    }
  }
}

// Temporary files of saves of this floor file that nobody holds locked are left-overs of killed
// saves: the next save or load removes them. One a save still holds, and those of other files,
// stay.
TEST_F(SaveTest, LeftOversOfKilledSavesAreRemovedAndASaveStillRunningKeepsItsFile) {
  const std::string abandoned = ".floor.txt.save-abcd1234", running = ".floor.txt.save-live0000";
  const std::vector<std::string> others = {".other.txt.save-abcd1234", ".floor.txt.save-abc",
                                           ".floor.txt.save-abcd12345", "floor.txt.save-abcd1234"};
  const struct {
    const char* how;
    std::function<void()> clean;
  } ways[] = {
      {"a save",
       [&] {
         ASSERT_TRUE(saveRows(path_, {{1, 2}}).ok);
       }},
      {"a load", [&] { RemoveAbandonedSaves(path_); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    writeBytes(path_, "12\n");
    writeBytes(dir_ + "/" + abandoned, "half a floor");
    writeBytes(dir_ + "/" + running, "being written");
    for (const auto& other : others) writeBytes(dir_ + "/" + other, "not ours");
    // Held as a save holds its file: another open file, locked.
    const int held = ::open((dir_ + "/" + running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    way.clean();
    std::vector<std::string> expected = others;
    expected.push_back(running);
    std::vector<std::string> stray = strayFiles({"floor.txt"});
    std::sort(expected.begin(), expected.end());
    std::sort(stray.begin(), stray.end());
    EXPECT_EQ(stray, expected);
    // Once the save holding it is gone, its file is a left-over too.
    ::close(held);
    RemoveAbandonedSaves(path_);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + running));
    for (const auto& other : others) std::filesystem::remove(dir_ + "/" + other);
  }
}

}  // namespace
}  // namespace qtree::floor
