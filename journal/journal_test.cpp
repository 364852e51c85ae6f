#include "journal/journal.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/fill.hpp"
#include "journal/format.hpp"
#include "journal/forward.hpp"
#include "quadtree/quadtree.hpp"
#include "tests/support/child_process.hpp"

namespace qtree::journal {
namespace {

using configuration::Global;
using quadtree::Rows;

// The plain truth: rows of cells, changed as the editor promises.
struct Model {
  Rows rows;

  void Paint(std::int64_t x, std::int64_t y, std::int64_t v) {
    if (static_cast<std::int64_t>(rows.size()) <= y) rows.resize(static_cast<std::size_t>(y + 1));
    auto& row = rows[static_cast<std::size_t>(y)];
    if (static_cast<std::int64_t>(row.size()) <= x) {
      row.resize(static_cast<std::size_t>(x + 1), v);
    } else {
      row[static_cast<std::size_t>(x)] = v;
    }
  }
  void PaintRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::int64_t v) {
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) Paint(x, y, v);
    }
  }
  bool EraseLast(std::int64_t y) {
    if (y >= static_cast<std::int64_t>(rows.size())) return false;
    if (rows[static_cast<std::size_t>(y)].empty()) {
      if (y + 1 != static_cast<std::int64_t>(rows.size())) return false;
      rows.pop_back();
      return true;
    }
    rows[static_cast<std::size_t>(y)].pop_back();
    if (rows.back().empty() && y + 1 == static_cast<std::int64_t>(rows.size())) rows.pop_back();
    return true;
  }
};

Rows rowsOf(const floor::Floor& f) {
  Rows rows(static_cast<std::size_t>(f.RowCount()));
  for (std::int64_t y = 0; y < f.RowCount(); ++y) {
    for (std::int64_t x = 0; x < f.RowLength(y); ++x) {
      rows[static_cast<std::size_t>(y)].push_back(f.CellAt(x, y));
    }
  }
  return rows;
}

void load(floor::Floor& f, const Rows& rows) {
  f = floor::Floor();
  if (Global.FloorKind == 2) {
    f.quadtreeContent = quadtree::MakeFromRows(rows);
    for (const auto& row : rows) f.rowLengths.push_back(static_cast<std::uint16_t>(row.size()));
  } else {
    f.fullContent = quadtree::ByteRows(rows);
  }
}

Rows randomRows(std::mt19937_64& rng) {
  Rows rows(rng() % 7);
  for (auto& row : rows) {
    row.resize(rng() % 3 == 0 ? 0 : rng() % 11);
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  return rows;
}

// One random stroke (a drag, a rectangle, a fill, erasing) on the floor and the model.
floor::Changes randomStroke(std::mt19937_64& rng, floor::Floor& f, Model& model) {
  floor::Changes stroke;
  const auto op = rng() % 10;
  const auto v = static_cast<std::int64_t>(rng() % 10);
  if (op < 4) {
    std::int64_t x = static_cast<std::int64_t>(rng() % 14),
                 y = static_cast<std::int64_t>(rng() % 10);
    for (int n = static_cast<int>(rng() % 8); n >= 0; --n) {
      f.Paint(x, y, v, stroke);
      model.Paint(x, y, v);
      // Now and then a hop, as a drag over cells that held the value already makes.
      const std::int64_t reach = rng() % 4 == 0 ? 9 : 3;
      x = std::max<std::int64_t>(0, x + static_cast<std::int64_t>(rng() % reach) - reach / 2);
      y = std::max<std::int64_t>(0, y + static_cast<std::int64_t>(rng() % 3) - 1);
    }
  } else if (op < 6) {
    const auto x0 = static_cast<std::int64_t>(rng() % 12),
               y0 = static_cast<std::int64_t>(rng() % 9);
    const std::int64_t reach = rng() % 8 == 0 ? 40 : 5;
    const std::int64_t x1 = x0 + 1 + static_cast<std::int64_t>(rng() % reach);
    const std::int64_t y1 = y0 + 1 + static_cast<std::int64_t>(rng() % 5);
    f.PaintRect(x0, y0, x1, y1, v, stroke);
    model.PaintRect(x0, y0, x1, y1, v);
  } else if (op < 8) {
    const auto x = static_cast<std::int64_t>(rng() % 14), y = static_cast<std::int64_t>(rng() % 10);
    floor::Fill fill;
    if (fill.Begin(f, x, y, v, nullptr) == floor::Fill::Start::Started) {
      while (!fill.Step(1 + static_cast<std::int64_t>(rng() % 4), stroke)) {
      }
    }
    model.rows = rowsOf(f);  // the fill's own tests hold it to the flood fill
  } else {
    for (int n = static_cast<int>(rng() % 12); n >= 0 && !model.rows.empty(); --n) {
      const auto y = static_cast<std::int64_t>(rng() % model.rows.size());
      EXPECT_EQ(f.EraseLast(y, stroke), model.EraseLast(y));
    }
  }
  return stroke;
}

class JournalReplayTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    Global.FloorKind = GetParam();
  }
  void TearDown() override { Global = saved_; }
  configuration::Configuration saved_;
};

// Random strokes, undos and redos, each written in its forward form: replaying any prefix of the
// journal onto the floor as loaded gives the model after that many edits, and the records the
// replay leaves undo it back to the floor as loaded.
TEST_P(JournalReplayTest, ReplayEqualsTheModelForRandomRunsOfStrokes) {
  std::mt19937_64 rng(77 + static_cast<std::uint64_t>(GetParam()));
  for (int round = 0; round < 80; ++round) {
    const Rows start = randomRows(rng);
    Model model{start};
    floor::Floor f;
    load(f, start);
    std::vector<floor::Changes> done, undone;
    std::vector<Rows> before, later;  // the model before each done stroke, after each undone
    std::vector<Rows> after{start};   // the model after each edit
    std::vector<std::uint8_t> file = StartFile();
    AppendRecord(file, EncodeHeader({}));
    for (int step = 0; step < 30; ++step) {
      const auto op = rng() % 10;
      const floor::Changes* undoOfEdit = nullptr;
      if (op < 2 && !done.empty()) {
        floor::Changes inverse;
        f.Apply(done.back(), inverse);
        done.pop_back();
        undone.push_back(std::move(inverse));
        undoOfEdit = &undone.back();
        later.push_back(model.rows);
        model.rows = before.back();
        before.pop_back();
      } else if (op < 3 && !undone.empty()) {
        floor::Changes inverse;
        f.Apply(undone.back(), inverse);
        undone.pop_back();
        done.push_back(std::move(inverse));
        undoOfEdit = &done.back();
        before.push_back(model.rows);
        model.rows = later.back();
        later.pop_back();
      } else {
        const Rows was = model.rows;
        floor::Changes stroke = randomStroke(rng, f, model);
        if (stroke.empty()) continue;
        before.push_back(was);
        done.push_back(std::move(stroke));
        undone.clear();
        later.clear();
        undoOfEdit = &done.back();
      }
      ASSERT_EQ(rowsOf(f), model.rows) << "round " << round << " step " << step;
      AppendRecord(file, EncodeEdit(Forward(f, *undoOfEdit)));
      after.push_back(model.rows);
    }
    const Parsed p = Parse(file);
    ASSERT_EQ(p.end, Parsed::End::Whole) << p.why;
    ASSERT_EQ(p.edits.size() + 1, after.size());
    for (std::size_t prefix : {std::size_t{0}, p.edits.size() / 2, p.edits.size()}) {
      floor::Floor replayed;
      load(replayed, start);
      std::vector<floor::Changes> undos;
      for (std::size_t e = 0; e < prefix; ++e) {
        floor::Changes undo;
        replayed.Apply(p.edits[e], undo);
        undos.push_back(std::move(undo));
      }
      ASSERT_EQ(rowsOf(replayed), after[prefix]) << "round " << round << " after " << prefix;
      if (Global.FloorKind == 2) {
        ASSERT_EQ(replayed.quadtreeContent.GetAsText("t"),
                  quadtree::MakeFromRows(after[prefix]).GetAsText("t"));
      }
      for (auto u = undos.rbegin(); u != undos.rend(); ++u) {
        floor::Changes redo;
        replayed.Apply(*u, redo);
      }
      ASSERT_EQ(rowsOf(replayed), start) << "round " << round << " undone from " << prefix;
    }
  }
}

// The journal's cost: at most two bytes a cell changed and a constant an edit, for drags,
// hops, rectangles (thin ones, and their undo over a busy floor), and fills alike.
TEST_P(JournalReplayTest, AnEditCostsAtMostTwoBytesAChangedCellAndAConstant) {
  std::mt19937_64 rng(3);
  Rows start(300, std::vector<std::int64_t>(300, 0));
  for (auto& row : start) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 10 < 7 ? 0 : rng() % 10);
  }
  floor::Floor f;
  load(f, start);
  // Each edit's forward form, from the floor as that edit left it.
  const auto check = [&](const char* what, const floor::Changes& undo) {
    const std::int64_t bytes =
        static_cast<std::int64_t>(EncodeEdit(Forward(f, undo)).size() + kFrameBytes);
    EXPECT_LE(bytes, 2 * undo.Cells() + 32)
        << what << ": " << undo.Cells() << " cells took " << bytes << " bytes";
  };
  floor::Changes drag, hops, thin, rect, back, fill;
  for (std::int64_t i = 0; i < 250; ++i) f.Paint(20 + i, 30 + i / 2, 3, drag);
  check("drag", drag);
  // Every other cell: the cells between held the value already, so each is a hop from the last.
  for (std::int64_t i = 0; i < 100; ++i) f.Paint(i, 200, 5, hops);
  for (std::int64_t i = 0; i < 100; i += 2) f.Paint(i, 200, 6, hops);
  check("hops", hops);
  f.PaintRect(10, 250, 290, 251, 7, thin);
  check("a rectangle one cell high", thin);
  f.PaintRect(10, 10, 210, 110, 6, rect);
  check("a rectangle", rect);
  f.Apply(rect, back);
  check("its undo, over the busy floor", back);
  floor::Fill bucket;
  ASSERT_EQ(bucket.Begin(f, 150, 150, 8, nullptr), floor::Fill::Start::Started);
  while (!bucket.Step(1 << 20, fill)) {
  }
  check("a fill", fill);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalReplayTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A floor file in a folder of the test's own, read as the program reads it; the journal's state
// folder is in there too.
class JournalFileTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    static int n = 0;
    dir_ =
        ::testing::TempDir() + "journal_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/floor.txt";
    journal_ = dir_ + "/.floor.txt.qtj";
    // Beside the floor's folder, not in it: that folder may be made read-only.
    std::filesystem::remove_all(dir_ + ".state");
    ::setenv("XDG_STATE_HOME", (dir_ + ".state").c_str(), 1);
    Global.FloorKind = GetParam();
    Global.FloorFile = path_;
    write(path_, "0000\n0110\n01\n");
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    std::filesystem::remove_all(dir_);
    std::filesystem::remove_all(dir_ + ".state");
    ::unsetenv("XDG_STATE_HOME");
    Global = saved_;
  }

  void Load(floor::Floor& f) {
    f = floor::Floor();
    ASSERT_EQ(f.Load(path_, floor::Diagnostics::Skip, floor::FloorRead::AtStart), std::nullopt);
  }
  // A drag along row 1 and a rectangle below the rows, each given to `j`.
  // The cells the strokes changed, as the editor counts them.
  static std::int64_t Edit(floor::Floor& f, Journal& j, std::int64_t value) {
    floor::Changes drag, rect;
    for (std::int64_t x = 0; x < 6; ++x) f.Paint(x, 1, value, drag);
    j.Edited(f, drag);
    f.PaintRect(1, 4, 3, 6, value, rect);
    j.Edited(f, rect);
    return drag.Cells() + rect.Cells();
  }

  configuration::Configuration saved_;
  std::string dir_, path_, journal_;
};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The journals kept aside in the folder.
std::vector<std::string> aside(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".floor.txt.2") && name.ends_with(".qtj")) names.push_back(name);
  }
  return names;
}

TEST_P(JournalFileTest, EditsGoBesideTheFileAndAStartReplaysThemAsStrokes) {
  floor::Floor edited;
  Load(edited);
  std::int64_t cells = 0;
  {
    Journal j;
    j.enabled = true;
    cells = Edit(edited, j, 7);
    j.Flush();
    EXPECT_EQ(j.Path(), journal_);
    struct stat st {};
    ASSERT_EQ(::lstat(journal_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }  // the run ends without saving
  floor::Floor f;
  Load(f);
  const Rows original = rowsOf(f);
  Journal j;
  j.enabled = true;
  Journal::Recovery r = j.Recover(f, nullptr);
  ASSERT_EQ(r.outcome, Journal::Recovery::Outcome::Recovered) << r.message;
  EXPECT_EQ(rowsOf(f), rowsOf(edited));
  EXPECT_EQ(r.cells, cells);
  EXPECT_EQ(r.message, "recovered " + std::to_string(cells) +
                           " unsaved cells from a run that ended without saving: Ctrl+S saves "
                           "them, R drops them");
  ASSERT_EQ(r.strokes.size(), 2u);
  EXPECT_TRUE(j.Recovered());
  // The journal goes on: an edit after the recovery is in it, after the ones replayed.
  floor::Changes more;
  f.Paint(0, 0, 9, more);
  j.Edited(f, more);
  j.Flush();
  const Rows third = rowsOf(f);
  // Undone stroke by stroke, newest first, the floor is the file's again.
  floor::Changes redo;
  f.Apply(more, redo);
  for (auto s = r.strokes.rbegin(); s != r.strokes.rend(); ++s) f.Apply(*s, redo);
  EXPECT_EQ(rowsOf(f), original);
  j.Close();
  floor::Floor again;
  Load(again);
  Journal k;
  k.enabled = true;
  EXPECT_EQ(k.Recover(again, nullptr).outcome, Journal::Recovery::Outcome::Recovered);
  EXPECT_EQ(rowsOf(again), third);
}

TEST_P(JournalFileTest, AJournalOfAFileChangedSinceIsKeptAsideAndNotApplied) {
  {
    floor::Floor f;
    Load(f);
    Journal j;
    j.enabled = true;
    Edit(f, j, 5);
  }
  write(path_, "22222\n");
  floor::Floor f;
  Load(f);
  Journal j;
  j.enabled = true;
  const Journal::Recovery r = j.Recover(f, nullptr);
  EXPECT_EQ(r.outcome, Journal::Recovery::Outcome::Aside);
  EXPECT_EQ(rowsOf(f), (Rows{{2, 2, 2, 2, 2}}));
  EXPECT_FALSE(exists(journal_));
  const std::vector<std::string> kept = aside(dir_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(r.message.find("changed since"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find(kept[0]), std::string::npos) << r.message;
  // What was kept aside is never taken for the file's journal again.
  floor::Floor g;
  Load(g);
  Journal k;
  k.enabled = true;
  EXPECT_EQ(k.Recover(g, nullptr).outcome, Journal::Recovery::Outcome::None);
}

// Copied back with the same bytes (another inode, another time): the checksum says it is the
// file the journal was made from.
TEST_P(JournalFileTest, TheSameBytesUnderAnotherStampAreTheSameFile) {
  floor::Floor edited;
  Load(edited);
  {
    Journal j;
    j.enabled = true;
    Edit(edited, j, 4);
    j.Flush();  // the checksum too
  }
  const std::string bytes = read(path_);
  std::filesystem::remove(path_);
  write(path_, bytes);
  floor::Floor f;
  Load(f);
  Journal j;
  j.enabled = true;
  EXPECT_EQ(j.Recover(f, nullptr).outcome, Journal::Recovery::Outcome::Recovered);
  EXPECT_EQ(rowsOf(f), rowsOf(edited));
}

TEST_P(JournalFileTest, ATornLastRecordReplaysTheWholeOnesBeforeItAtEveryByte) {
  floor::Floor f;
  Load(f);
  Rows afterTwo;
  std::string whole;
  std::size_t lastStart = 0;
  {
    Journal j;
    j.enabled = true;
    Edit(f, j, 3);
    j.Flush();
    afterTwo = rowsOf(f);
    lastStart = read(journal_).size();
    floor::Changes third;
    f.Paint(2, 0, 8, third);
    j.Edited(f, third);
    j.Flush();
    whole = read(journal_);
  }
  ASSERT_GT(whole.size(), lastStart);
  for (std::size_t cut = lastStart; cut < whole.size(); ++cut) {
    write(journal_, whole.substr(0, cut));
    ::chmod(journal_.c_str(), 0600);
    floor::Floor g;
    Load(g);
    Journal j;
    j.enabled = true;
    const Journal::Recovery r = j.Recover(g, nullptr);
    ASSERT_EQ(r.outcome, Journal::Recovery::Outcome::Recovered) << cut << ": " << r.message;
    ASSERT_EQ(rowsOf(g), afterTwo) << "cut at " << cut;
    j.Close();
    // The torn tail is gone: what comes next follows a whole record.
    EXPECT_EQ(read(journal_).size(), lastStart) << cut;
  }
}

TEST_P(JournalFileTest, ACorruptJournalIsKeptAsideAndNothingOfItApplied) {
  {
    floor::Floor f;
    Load(f);
    Journal j;
    j.enabled = true;
    Edit(f, j, 3);
  }
  std::string bytes = read(journal_);
  bytes[bytes.size() / 2] ^= 0x21;
  // A whole record after it: damage, not a tear.
  write(journal_, bytes + bytes.substr(8));
  floor::Floor f;
  Load(f);
  const Rows file = rowsOf(f);
  Journal j;
  j.enabled = true;
  const Journal::Recovery r = j.Recover(f, nullptr);
  EXPECT_EQ(r.outcome, Journal::Recovery::Outcome::Aside);
  EXPECT_NE(r.message.find("damaged"), std::string::npos) << r.message;
  EXPECT_EQ(rowsOf(f), file);
  EXPECT_EQ(aside(dir_).size(), 1u);
}

TEST_P(JournalFileTest, ASaveAndADiscardRemoveItAndTheNextEditStartsANewOne) {
  floor::Floor f;
  Load(f);
  Journal j;
  j.enabled = true;
  Edit(f, j, 3);
  j.Flush();
  ASSERT_TRUE(exists(journal_));
  j.SaveSucceeded(f, j.SaveStarted());
  j.Flush();
  EXPECT_FALSE(exists(journal_));
  Edit(f, j, 4);
  j.Flush();
  ASSERT_TRUE(exists(journal_));
  j.Discard();
  EXPECT_FALSE(exists(journal_));
  // Close keeps it.
  Edit(f, j, 5);
  j.Close();
  EXPECT_TRUE(exists(journal_));
}

// A save that runs beside the loop takes its snapshot, edits go on, then it succeeds: the journal
// starts again from the saved file with the edits made after the snapshot, and only those.
TEST_P(JournalFileTest, EditsMadeWhileASaveRanStayInTheJournalAfterIt) {
  floor::Floor f;
  Load(f);
  Journal j;
  j.enabled = true;
  Edit(f, j, 3);
  const Rows atSnapshot = rowsOf(f);
  const std::int64_t mark = j.SaveStarted();
  EXPECT_EQ(mark, 2);
  floor::Changes during;
  f.Paint(3, 0, 8, during);
  j.Edited(f, during);
  // The save writes the snapshot's rows.
  std::string text;
  for (const auto& row : atSnapshot) {
    for (const std::int64_t c : row) text += static_cast<char>('0' + c);
    text += '\n';
  }
  write(path_ + ".saving", text);
  ASSERT_EQ(std::rename((path_ + ".saving").c_str(), path_.c_str()), 0);
  f.fileStamp = floor::StampFile(path_);
  j.SaveSucceeded(f, mark);
  j.Flush();
  EXPECT_FALSE(j.TakeProblem().has_value());
  const std::string bytes = read(journal_);
  const Parsed p = Parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_EQ(p.end, Parsed::End::Whole) << p.why;
  EXPECT_EQ(p.edits.size(), 1u);
  ASSERT_TRUE(p.header);
  EXPECT_EQ(p.header->stamp, f.fileStamp);
  const Rows now = rowsOf(f);
  j.Close();
  floor::Floor g;
  Load(g);
  EXPECT_EQ(rowsOf(g), atSnapshot);
  Journal k;
  k.enabled = true;
  EXPECT_EQ(k.Recover(g, nullptr).outcome, Journal::Recovery::Outcome::Recovered);
  EXPECT_EQ(rowsOf(g), now);
}

TEST_P(JournalFileTest, OffItWritesNothing) {
  floor::Floor f;
  Load(f);
  Journal j;
  Edit(f, j, 3);
  j.Flush();
  EXPECT_FALSE(exists(journal_));
  EXPECT_EQ(j.Recover(f, nullptr).outcome, Journal::Recovery::Outcome::None);
}

// A link put where the journal goes leads nowhere: the journal is not made through it, and one
// found there is not read.
TEST_P(JournalFileTest, APlantedLinkIsNeverFollowed) {
  const std::string victim = dir_ + "/victim";
  write(victim, "mine");
  ASSERT_EQ(::symlink(victim.c_str(), journal_.c_str()), 0);
  floor::Floor f;
  Load(f);
  Journal j;
  j.enabled = true;
  Edit(f, j, 3);
  j.Flush();
  EXPECT_EQ(read(victim), "mine");
  EXPECT_TRUE(j.TakeProblem().has_value());
  floor::Floor g;
  Load(g);
  Journal k;
  k.enabled = true;
  EXPECT_EQ(k.Recover(g, nullptr).outcome, Journal::Recovery::Outcome::None);
  EXPECT_EQ(read(victim), "mine");
}

using testing_support::ChildOutcome;
using testing_support::inChild;
using testing_support::tell;

TEST_P(JournalFileTest, AFolderThatCannotBeWrittenSendsItToTheStateFolder) {
  // Root may write anywhere, so the journal is written as nobody (who may read the file and
  // make the state folder beside it); others lose the folder's write bit.
  std::filesystem::create_directories(dir_ + ".state");
  ::chmod((dir_ + ".state").c_str(), 0777);
  const ChildOutcome outcome = inChild([&](int out) {
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    } else if (::chmod(dir_.c_str(), 0500) != 0) {
      return 3;
    }
    floor::Floor edited;
    Load(edited);
    {
      Journal j;
      j.enabled = true;
      Edit(edited, j, 6);
      j.Flush();
      if (j.Path().rfind(dir_ + ".state/quadtree/floor.txt-", 0) != 0) {
        tell(out, "journal at " + j.Path());
        return 1;
      }
      if (auto problem = j.TakeProblem()) {
        tell(out, *problem);
        return 1;
      }
    }
    floor::Floor f;
    Load(f);
    Journal j;
    j.enabled = true;
    if (j.Recover(f, nullptr).outcome != Journal::Recovery::Outcome::Recovered) return 2;
    return rowsOf(f) == rowsOf(edited) ? 0 : 4;
  });
  EXPECT_EQ(outcome.status, 0) << outcome.said;
  EXPECT_FALSE(exists(journal_));
}

// A journal that fills its disk says so once and stops, cut back to its last whole record: the
// edits all stay in memory, and a start recovers the ones it kept, never a floor with a gap.
TEST_P(JournalFileTest, AFullDiskSaysSoAndKeepsTheEditsInMemory) {
  const ChildOutcome outcome = inChild([&](int out) {
    // A 16 KiB tmpfs over the folder, in a mount namespace of the child's own.
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16k") != 0) return 77;
    write(path_, "0000\n0110\n01\n");
    floor::Floor f;
    Load(f);
    {
      // Closed before the start below, which would find it held by this run.
      Journal j;
      j.enabled = true;
      std::optional<std::string> problem;
      std::int64_t edits = 0;
      for (; edits < 20000 && !problem; ++edits) {
        Edit(f, j, 1 + edits % 4);
        if (edits % 50 == 49) {
          j.Flush();
          problem = j.TakeProblem();
        }
      }
      if (!problem) return 5;
      tell(out, *problem);
      // Every edit stays in memory, the last one's value on the floor.
      const std::int64_t last = 1 + (edits - 1) % 4;
      if (f.CellAt(5, 1) != last || f.CellAt(2, 5) != last) return 6;
      // The edits after the failure are not written: a start replays a whole prefix.
      Edit(f, j, 9);
      j.Flush();
    }
    floor::Floor g;
    Load(g);
    Journal k;
    k.enabled = true;
    if (k.Recover(g, nullptr).outcome != Journal::Recovery::Outcome::Recovered) return 7;
    if (g.CellAt(5, 1) == 9 || g.CellAt(5, 1) < 1 || g.CellAt(5, 1) > 4) return 8;
    return 0;
  });
  if (outcome.status == 77) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  EXPECT_EQ(outcome.status, 0) << outcome.said;
  EXPECT_NE(outcome.said.find("cannot be written: No space left on device"), std::string::npos)
      << outcome.said;
}

// Another run on the same file holds its journal: it is left to that run.
TEST_P(JournalFileTest, AJournalAnotherRunWritesIsLeftAlone) {
  floor::Floor f;
  Load(f);
  Journal other;
  other.enabled = true;
  Edit(f, other, 3);
  other.Flush();
  floor::Floor g;
  Load(g);
  const Rows file = rowsOf(g);
  Journal j;
  j.enabled = true;
  EXPECT_EQ(j.Recover(g, nullptr).outcome, Journal::Recovery::Outcome::Busy);
  EXPECT_EQ(rowsOf(g), file);
  EXPECT_TRUE(exists(journal_));
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalFileTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

}  // namespace
}  // namespace qtree::journal
