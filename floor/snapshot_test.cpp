#include "floor/snapshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/worker.hpp"
#include "configuration/configuration.hpp"
#include "floor/changed_cells.hpp"
#include "floor/fill.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::floor {

// Found by GoogleTest through the span's namespace.
void PrintTo(const ChangedCells::Span& s, std::ostream* out);
void PrintTo(const ChangedCells::Span& s, std::ostream* out) {
  *out << "(" << s.y << ": " << s.x0 << ".." << s.x1 << ")";
}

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

// The floor's rows as its edits see them.
Rows rowsOf(const Floor& floor) {
  Rows rows(static_cast<std::size_t>(floor.RowCount()));
  for (std::int64_t y = 0; y < floor.RowCount(); ++y) {
    for (std::int64_t x = 0; x < floor.RowLength(y); ++x) {
      rows[static_cast<std::size_t>(y)].push_back(floor.CellAt(x, y));
    }
  }
  return rows;
}

// A floor file of ragged rows, both line ends, bytes that are no digit, sometimes no final line
// feed and sometimes a line too long to read.
std::string randomFile(std::mt19937_64& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const char* const kOthers[] = {"a", " ", "\r", "\t", "\xC3\xA9", "-"};
  std::string text;
  const int lines = pick(0, 12);
  // Sometimes a line the reader stops at: the floor ends there, the rest stays as it is.
  const int tooLong = pick(0, 5) == 0 ? pick(0, lines) : -1;
  for (int y = 0; y < lines; ++y) {
    if (y == tooLong) text += std::string(static_cast<std::size_t>(kMaxLineBytes) + 1, '7') + "\n";
    const int length = pick(0, 4) == 0 ? 0 : pick(1, 20);
    for (int x = 0; x < length; ++x) {
      text += pick(0, 4) == 0 ? std::string(kOthers[pick(0, 5)])
                              : std::string(1, static_cast<char>('0' + pick(0, 9)));
    }
    text += y + 1 < lines ? (pick(0, 1) ? "\r\n" : "\n") : (pick(0, 2) ? "\n" : "");
  }
  return text;
}

// A file floor or a quadtree floor (`kind`) read from `text`, edited as the editor edits it.
class SnapshotTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = configuration::Global;
    configuration::Global.FloorKind = GetParam();
    const std::string base = ::testing::TempDir() + "snapshot_" + std::to_string(::getpid());
    path_ = base + ".txt";
    copy_ = base + "_copy.txt";
  }
  void TearDown() override {
    configuration::Global = saved_;
    std::remove(path_.c_str());
    std::remove(copy_.c_str());
  }

  void Load(const std::string& text) {
    writeBytes(path_, text);
    const ByteRows read = rowsOf(text);
    floor_ = Floor();
    if (GetParam() == 2) {
      floor_.quadtreeContent = quadtree::MakeFromRows(read);
      for (std::int64_t y = 0; y < read.rowCount(); ++y) {
        floor_.rowLengths.push_back(static_cast<std::uint16_t>(read.row(y).count));
      }
    } else {
      floor_.fullContent = read;
    }
    changed_.Reset(floor_.RowCount());
  }

  // One random edit, as a stroke, an undo or a redo; its records marked as the editor marks
  // them.
  void RandomEdit(std::mt19937_64& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Changes undo;
    const int rows = static_cast<int>(floor_.RowCount());
    switch (pick(0, 5)) {
      case 0:
        floor_.Paint(pick(0, 24), pick(0, rows + 2), pick(0, 9), undo);
        break;
      case 1: {
        const int x = pick(0, 20), y = pick(0, rows + 1);
        floor_.PaintRect(x, y, x + pick(1, 6), y + pick(1, 4), pick(0, 9), undo);
        break;
      }
      case 2:
        if (rows > 0) floor_.EraseLast(pick(0, rows - 1), undo);
        break;
      case 3: {
        Fill fill;
        if (fill.Begin(floor_, pick(0, 20), pick(0, rows), pick(0, 9), nullptr) ==
            Fill::Start::Started) {
          while (!fill.Step(5, undo)) {
          }
        }
        break;
      }
      default:
        // Undo the last stroke, and sometimes redo it.
        if (!history_.empty()) {
          Changes redo;
          floor_.Apply(history_.back(), redo);
          history_.pop_back();
          changed_.Mark(redo);
          if (pick(0, 1) == 0) {
            floor_.Apply(redo, undo);
          } else {
            return;
          }
        }
        break;
    }
    changed_.Mark(undo);
    if (!undo.empty()) history_.push_back(std::move(undo));
  }

  SaveResult SaveBeside(const FloorSnapshot& snapshot, const FileStamp& stamp) {
    Worker<SaveResult> worker;
    worker.Start([&snapshot, &stamp, this] { return SaveFloor(path_, snapshot, stamp, false); });
    return *worker.Wait();
  }

  configuration::Configuration saved_;
  std::string path_, copy_;
  Floor floor_;
  ChangedCells changed_;
  std::vector<Changes> history_;
};

// Random strokes, undos and redos of every kind, saved from a snapshot of the changes on a second
// thread: the file is byte for byte what a save of the whole floor makes, and reads back as the
// floor; edits after the snapshot do not reach the file.
TEST_P(SnapshotTest, ASnapshotOfTheChangesSavesWhatTheWholeFloorSaves) {
  std::mt19937_64 rng(4242 + static_cast<std::uint64_t>(GetParam()));
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string before = randomFile(rng);
    Load(before);
    history_.clear();
    for (int n = static_cast<int>(rng() % 8); n > 0; --n) RandomEdit(rng);
    const FileStamp stamp = StampFile(path_);
    const FloorSnapshot snapshot = FloorSnapshot::OfChanges(floor_, changed_);
    const Rows atSnapshot = rowsOf(floor_);
    // The whole floor's save, for the bytes to compare with, into a copy of the file.
    writeBytes(copy_, before);
    const SaveResult whole =
        GetParam() == 2
            ? SaveFloor(copy_, QuadtreeCells(floor_.quadtreeContent), StampFile(copy_), false)
            : SaveFloor(copy_, ByteRowsCells(floor_.fullContent), StampFile(copy_), false);
    ASSERT_TRUE(whole.ok) << whole.message;
    // Edits after the snapshot was taken.
    for (int n = static_cast<int>(rng() % 3); n > 0; --n) RandomEdit(rng);
    const SaveResult result = SaveBeside(snapshot, stamp);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(readBytes(path_), readBytes(copy_)) << "from " << testing::PrintToString(before);
    EXPECT_EQ(rowsOf(readBytes(path_)).ToRows(), atSnapshot);
    EXPECT_EQ(snapshot.RowsTaken(), snapshot.rowCount());
    if (testing::Test::HasFailure()) return;
  }
}

// What a snapshot of the changes takes follows the changes, not the floor: one cell painted on
// a floor of 40 000 cells costs a few cells; rows added are taken whole.
TEST_P(SnapshotTest, ItTakesTheCellsChangedNotTheFloor) {
  std::string text;
  for (int y = 0; y < 200; ++y) text += std::string(200, '3') + "\n";
  Load(text);
  Changes undo;
  floor_.Paint(150, 120, 7, undo);
  changed_.Mark(undo);
  EXPECT_EQ(FloorSnapshot::OfChanges(floor_, changed_).CellsTaken(), 1);
  floor_.Paint(4, 201, 2, undo);  // an empty row 200 and five cells in row 201
  changed_.Mark(undo);
  EXPECT_EQ(FloorSnapshot::OfChanges(floor_, changed_).CellsTaken(), 6);
  EXPECT_EQ(FloorSnapshot::Whole(floor_).CellsTaken(), 200 * 200 + 5);
  const FloorSnapshot snapshot = FloorSnapshot::OfChanges(floor_, changed_);
  ASSERT_TRUE(SaveBeside(snapshot, StampFile(path_)).ok);
  std::string expected = text;
  expected[120 * 201 + 150] = '7';
  expected += "\n22222\n";
  EXPECT_EQ(readBytes(path_), expected);
}

// A snapshot of the changes is written over the file it was taken against only: over any other
// the save refuses, overwrite or not, and the other file stays.
TEST_P(SnapshotTest, ASnapshotOfTheChangesIsNeverWrittenOverAnotherFile) {
  Load("1234\n5678\n");
  const FileStamp stamp = StampFile(path_);
  Changes undo;
  floor_.Paint(0, 0, 9, undo);
  changed_.Mark(undo);
  const FloorSnapshot snapshot = FloorSnapshot::OfChanges(floor_, changed_);
  writeBytes(path_ + ".new", "00\n");
  ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  for (const bool overwrite : {false, true}) {
    const SaveResult result = SaveFloor(path_, snapshot, stamp, overwrite);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "save " + path_ + ": the file was replaced since it was read");
    EXPECT_EQ(readBytes(path_), "00\n");
  }
  std::remove(path_.c_str());
  const SaveResult removed = SaveFloor(path_, snapshot, FileStamp{}, true);
  EXPECT_FALSE(removed.ok);
  EXPECT_EQ(removed.message, "save " + path_ + ": the file was removed since it was read");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SnapshotTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

// Marks are joined as they pile up: a drag over the same cells again and again costs what the
// cells do.
TEST(ChangedCellsTest, SpansAreSortedJoinedAndWidenOnly) {
  ChangedCells changed;
  changed.Reset(10);
  for (int pass = 0; pass < 3000; ++pass) {
    for (std::int64_t x = 0; x < 5; ++x) changed.MarkSpan(2, x, x + 1);
    changed.MarkSpan(1, 100, 101);
    changed.MarkSpan(1, 50, 60);
  }
  changed.MarkSpan(1, 70, 72);  // within 16 of the span before: joined
  changed.MarkSpan(3, 30, ChangedCells::kRowEnd);
  changed.MarkSpan(3, 0, 1);
  changed.MarkSpan(4, 20, 21);
  changed.MarkSpan(4, 0, 4);  // 16 apart: joined
  const std::vector<ChangedCells::Span> expected = {
      {1, 50, 72}, {1, 100, 101}, {2, 0, 5}, {3, 0, 1}, {3, 30, ChangedCells::kRowEnd}, {4, 0, 21}};
  EXPECT_EQ(changed.Spans(), expected);
  ChangedCells other;
  other.Reset(10);
  other.MarkSpan(1, 60, 120);
  changed.Add(other);
  const std::vector<ChangedCells::Span> added = {
      {1, 50, 120}, {2, 0, 5}, {3, 0, 1}, {3, 30, ChangedCells::kRowEnd}, {4, 0, 21}};
  EXPECT_EQ(changed.Spans(), added);
}

}  // namespace
}  // namespace qtree::floor
