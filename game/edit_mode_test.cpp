#include "game/edit_mode.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"
#include "game/test_save.hpp"
#include "game/test_settings.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;
using engine::Keys;
using engine::KeySet;

constexpr std::int64_t kTile = 16;

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 20 x 15 view of 16-pixel tiles over a floor file, the camera still, the character on the
// floor's centre; the file is the test's own.
class EditModeTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    path_ = testing::TempDir() + "edit_mode_" + std::to_string(getpid()) + ".txt";
    log::SetSinkForTesting([this](std::string_view line) { logged_ += line; });
  }
  void TearDown() override {
    Global = saved_;
    std::remove(path_.c_str());
    log::SetSinkForTesting({});
  }

  void Start(const std::string& floorText, std::int64_t kind = -1) {
    std::ofstream(path_, std::ios::binary) << floorText;
    UseFloorSettings(kind >= 0 ? kind : GetParam(), path_, 0);
    engine::SetInputForTesting({});
    game_ = std::make_unique<Game>();
    game_->Init(floor::Diagnostics::Skip);
  }

  // One tick with `held` down and the mouse over floor cell (x, y).
  void TickAt(KeySet held, std::int64_t x, std::int64_t y) {
    const std::int64_t left = game_->camera.X - Global.ScreenCenterTileX;
    const std::int64_t top = game_->camera.Y - Global.ScreenCenterTileY;
    engine::SetInputForTesting({held, (x - left) * kTile + 3, (y - top) * kTile + 3});
    ASSERT_EQ(game_->Update(), std::nullopt);
  }
  void Tick(KeySet held = {}) { TickAt(held, 0, 0); }
  void Press(Key key) {
    Tick(Keys({key}));
    Tick();
  }
  void Ctrl(Key key) {
    Tick(Keys({Key::Control}));
    Tick(Keys({Key::Control, key}));
    Tick();
    // The save runs beside the game: the file is read once it has ended.
    if (key == Key::S) {
      ASSERT_TRUE(TickUntilSaved(*game_, [this] { Tick(); }));
    }
  }

  // The floor's rows as text, one line a row.
  std::string Rows() const {
    std::string text;
    const floor::Floor& f = game_->floor;
    for (std::int64_t y = 0; y < f.RowCount(); ++y) {
      for (std::int64_t x = 0; x < f.RowLength(y); ++x)
        text += static_cast<char>('0' + f.CellAt(x, y));
      text += '\n';
    }
    return text;
  }

  configuration::Configuration saved_;
  std::string path_, logged_;
  std::unique_ptr<Game> game_;
};

TEST_P(EditModeTest, ADragPaintsItsPathUndoRedoAndSaveKeepEveryOtherByte) {
  Start("0000x000\r\n00000000\r\n0000\r\n");
  Press(Key::E);
  ASSERT_TRUE(game_->edit.on);
  Press(Key::Digit2);
  // A fast drag: from (1, 0) to (6, 1) in one tick leaves no gap.
  TickAt(Keys({Key::MouseLeft}), 1, 0);
  TickAt(Keys({Key::MouseLeft}), 6, 1);
  TickAt({}, 6, 1);
  EXPECT_EQ(Rows(), "02220000\n00002220\n0000\n");
  EXPECT_EQ(game_->edit.Unsaved(), 6);
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "00000000\n00000000\n0000\n");
  EXPECT_EQ(game_->edit.Unsaved(), 0);
  Ctrl(Key::Y);
  EXPECT_EQ(Rows(), "02220000\n00002220\n0000\n");
  // Past the end of the last row: the row grows, the cells between take the value.
  TickAt(Keys({Key::MouseLeft}), 6, 2);
  TickAt({}, 6, 2);
  Ctrl(Key::S);
  EXPECT_EQ(read(path_), "0222x000\r\n00002220\r\n0000222\r\n") << game_->edit.Message();
  EXPECT_EQ(game_->edit.Unsaved(), 0);
  EXPECT_FALSE(game_->edit.Dirty());
  // Undo after a save makes the floor differ from the file again.
  Ctrl(Key::Z);
  EXPECT_TRUE(game_->edit.Dirty());
  EXPECT_EQ(Rows(), "02220000\n00002220\n0000\n");
}

TEST_P(EditModeTest, ShiftDragFillsARectangleAndRightButtonPicks) {
  Start("0000\n0000\n");
  Press(Key::E);
  Press(Key::Digit3);
  TickAt(Keys({Key::MouseLeft, Key::Shift}), 1, 1);
  TickAt(Keys({Key::MouseLeft, Key::Shift}), 2, 3);
  EXPECT_EQ(Rows(), "0000\n0000\n") << "nothing painted before the release";
  TickAt({}, 2, 3);
  EXPECT_EQ(Rows(), "0000\n0330\n333\n333\n");
  Press(Key::Digit0);
  TickAt(Keys({Key::MouseRight}), 2, 2);
  EXPECT_EQ(game_->edit.selected, 3);
}

TEST_P(EditModeTest, EraseOnlyAtARowsEndAndNeverLeftOfTheFile) {
  Start("012\n34\n");
  Press(Key::E);
  TickAt(Keys({Key::Delete}), 0, 0);
  EXPECT_EQ(Rows(), "012\n34\n");
  EXPECT_NE(game_->edit.Message().find("only the last cell"), std::string_view::npos);
  TickAt({}, 1, 1);
  TickAt(Keys({Key::Backspace}), 1, 1);
  TickAt({}, 0, 1);
  TickAt(Keys({Key::Backspace}), 0, 1);
  EXPECT_EQ(Rows(), "012\n") << "the emptied last row goes";
  TickAt(Keys({Key::MouseLeft}), -1, 0);
  TickAt({}, -1, 0);
  EXPECT_EQ(Rows(), "012\n");
  EXPECT_NE(game_->edit.Message().find("refused"), std::string_view::npos);
  Ctrl(Key::Z);
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "012\n34\n");
}

// Painting below the rows adds empty rows; erasing the cell painted leaves them, and Delete on
// each empty last row takes it back, so the floor regains its old length without Ctrl+Z.
TEST_P(EditModeTest, EmptyRowsLeftAtTheEndAreErasedOneByOne) {
  Start("012\n34\n");
  Press(Key::E);
  TickAt(Keys({Key::MouseLeft}), 0, 4);
  TickAt({}, 0, 4);
  EXPECT_EQ(Rows(), "012\n34\n\n\n0\n");
  TickAt(Keys({Key::Delete}), 0, 4);
  EXPECT_EQ(Rows(), "012\n34\n\n\n") << "the emptied last row goes, the two above stay";
  TickAt({}, 0, 2);
  TickAt(Keys({Key::Delete}), 0, 2);
  EXPECT_EQ(Rows(), "012\n34\n\n\n") << "an empty row that is not the last stays";
  for (const std::int64_t y : {3, 2}) {
    TickAt({}, 1, y);
    TickAt(Keys({Key::Delete}), 1, y);
  }
  EXPECT_EQ(Rows(), "012\n34\n");
  Ctrl(Key::S);
  EXPECT_EQ(read(path_), "012\n34\n") << game_->edit.Message();
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "012\n34\n\n");
}

TEST_P(EditModeTest, ASaveOverSomeoneElsesChangeAsksFirstAndFailuresKeepTheEdits) {
  Start("0000\n");
  Press(Key::E);
  Press(Key::Digit1);
  TickAt(Keys({Key::MouseLeft}), 0, 0);
  TickAt({}, 0, 0);
  std::ofstream(path_, std::ios::binary) << "00000\n";  // someone else's change
  Ctrl(Key::S);
  EXPECT_EQ(read(path_), "00000\n");
  EXPECT_NE(game_->edit.Message().find("changed on disk"), std::string_view::npos);
  Ctrl(Key::S);  // again, within 3 seconds: our floor over theirs
  EXPECT_EQ(read(path_), "1000\n");
  EXPECT_FALSE(game_->edit.Dirty());
  // A save that cannot be written keeps the edits and says why, on the band and as a line.
  TickAt(Keys({Key::MouseLeft}), 1, 0);
  TickAt({}, 1, 0);
  // A file size limit below the file's size: the write fails.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{3, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  logged_.clear();
  Ctrl(Key::S);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  EXPECT_EQ(read(path_), "1000\n");
  EXPECT_TRUE(game_->edit.Dirty());
  EXPECT_EQ(Rows(), "1100\n");
  EXPECT_NE(game_->edit.Message().find("save "), std::string_view::npos);
  EXPECT_NE(logged_.find("save "), std::string::npos);
}

TEST_P(EditModeTest, ClosingWithUnsavedEditsAsksOnce) {
  Start("0000\n");
  EXPECT_TRUE(game_->MayClose());
  Press(Key::E);
  Press(Key::Digit1);
  TickAt(Keys({Key::MouseLeft}), 2, 0);
  Press(Key::E);  // edit mode off: the edits stay unsaved
  EXPECT_FALSE(game_->MayClose());
  EXPECT_TRUE(game_->edit.on) << "the band says why";
  Tick();
  EXPECT_TRUE(game_->MayClose());
  // Long after, a close asks again.
  for (int i = 0; i < 200; ++i) Tick();
  EXPECT_FALSE(game_->MayClose());
}

// A gate the save's thread waits at before it writes, until the test opens it (at the latest
// when the gate goes, so that a failed test does not leave the save waiting).
class SaveGate {
 public:
  ~SaveGate() { Open(); }
  std::function<void()> Hold() const {
    return [opened = opened_] { opened.wait(); };
  }
  void Open() {
    if (open_) return;
    open_ = true;
    promise_.set_value();
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
  bool open_ = false;
};

class SaveBesideTest : public EditModeTest {
 protected:
  // Ctrl+S, its save left running.
  void StartSave() {
    Tick(Keys({Key::Control}));
    Tick(Keys({Key::Control, Key::S}));
    Tick();
  }
  void Click(std::int64_t x, std::int64_t y) {
    TickAt(Keys({Key::MouseLeft}), x, y);
    TickAt({}, x, y);
  }
  void WaitForSave() {
    ASSERT_TRUE(TickUntilSaved(*game_, [this] { Tick(); }));
  }
};

// Edits made while a save runs stay unsaved and counted, and go into the next save; the file
// saved is the floor as Ctrl+S found it. Meanwhile the game goes on, the floor's watch is held,
// and a save that runs over half a second says so.
TEST_P(SaveBesideTest, EditsMadeWhileASaveRunsStayUnsavedAndGoInTheNextSave) {
  Start("0000\n0000\n");
  Press(Key::E);
  Press(Key::Digit1);
  Click(0, 0);
  SaveGate gate;
  game_->edit.saveGate = gate.Hold();
  StartSave();
  ASSERT_TRUE(game_->edit.Saving());
  const std::int64_t watchTick = game_->watch.tick;
  // A cell changed, a row grown, a row's last cell erased, rows added below.
  Press(Key::Digit2);
  Click(1, 0);
  Click(5, 1);
  TickAt({}, 3, 0);
  TickAt(Keys({Key::Delete}), 3, 0);
  Click(0, 3);
  EXPECT_EQ(Rows(), "120\n000022\n\n2\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (game_->edit.Status().find("saving ... 0 %") == std::string_view::npos &&
         std::chrono::steady_clock::now() < deadline) {
    Tick();
  }
  EXPECT_NE(game_->edit.Status().find(" unsaved | saving ... 0 %"), std::string_view::npos)
      << game_->edit.Status();
  EXPECT_EQ(game_->watch.tick, watchTick) << "no look at the file while our save replaces it";
  EXPECT_EQ(read(path_), "0000\n0000\n");
  const std::int64_t unsaved = game_->edit.Unsaved();
  EXPECT_EQ(unsaved, 1 + 1 + 2 + 1 + 1) << "every cell, the ones being saved among them";
  gate.Open();
  WaitForSave();
  EXPECT_EQ(read(path_), "1000\n0000\n") << game_->edit.Message();
  EXPECT_EQ(game_->edit.Message(), "saved " + path_);
  EXPECT_TRUE(game_->edit.Dirty());
  EXPECT_EQ(game_->edit.Unsaved(), unsaved - 1);
  EXPECT_EQ(game_->edit.Status().find("saving"), std::string_view::npos);
  for (int i = 0; i < 2 * 60; ++i) Tick();
  EXPECT_FALSE(game_->watch.Waiting()) << "our own save is no change on disk";
  EXPECT_EQ(game_->watch.Notice(), "");
  Ctrl(Key::S);
  EXPECT_EQ(read(path_), Rows());
  EXPECT_FALSE(game_->edit.Dirty());
  EXPECT_EQ(game_->edit.Unsaved(), 0);
}

// Undoing past the place of a save under way, then painting, leaves a floor the save cannot
// give back: unsaved, and still unsaved once the new stroke is undone.
TEST_P(SaveBesideTest, UndoingPastASaveUnderWayAndPaintingLeavesTheFloorUnsaved) {
  Start("0000\n");
  Press(Key::E);
  Press(Key::Digit1);
  Click(0, 0);
  SaveGate gate;
  game_->edit.saveGate = gate.Hold();
  StartSave();
  Ctrl(Key::Z);
  Click(3, 0);
  EXPECT_EQ(Rows(), "0001\n");
  gate.Open();
  WaitForSave();
  EXPECT_EQ(read(path_), "1000\n");
  EXPECT_TRUE(game_->edit.Dirty());
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "0000\n");
  EXPECT_TRUE(game_->edit.Dirty()) << "the file holds the 1 no undo brings back";
}

// A Ctrl+S while a save runs is taken when it ends: the edits made meanwhile are saved too.
TEST_P(SaveBesideTest, ACtrlSDuringASaveIsTakenWhenItEnds) {
  Start("0000\n");
  Press(Key::E);
  Press(Key::Digit4);
  Click(0, 0);
  SaveGate gate;
  game_->edit.saveGate = gate.Hold();
  StartSave();
  Click(2, 0);
  StartSave();
  EXPECT_EQ(game_->edit.Message(), "a save is under way: this Ctrl+S saves again when it ends");
  gate.Open();
  WaitForSave();
  EXPECT_EQ(read(path_), "4040\n");
  EXPECT_FALSE(game_->edit.Dirty());
}

// A close while a save runs waits for it with the ticks going on, then closes, or asks only
// about what is still unsaved.
TEST_P(SaveBesideTest, ACloseDuringASaveWaitsForItThenAsksAboutWhatIsStillUnsaved) {
  for (const bool editMeanwhile : {false, true}) {
    SCOPED_TRACE(editMeanwhile ? "an edit while it saves" : "no edit while it saves");
    Start("0000\n");
    Press(Key::E);
    Press(Key::Digit3);
    Click(0, 0);
    SaveGate gate;
    game_->edit.saveGate = gate.Hold();
    StartSave();
    if (editMeanwhile) Click(1, 0);
    EXPECT_FALSE(game_->MayClose());
    EXPECT_NE(game_->edit.Message().find("closing once the save ends"), std::string_view::npos);
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_TRUE(game_->edit.Saving()) << "the ticks go on while the save is held";
    EXPECT_FALSE(game_->CloseNow());
    gate.Open();
    WaitForSave();
    EXPECT_EQ(read(path_), "3000\n");
    EXPECT_EQ(game_->CloseNow(), !editMeanwhile);
    if (editMeanwhile) {
      EXPECT_NE(game_->edit.Message().find("unsaved edits"), std::string_view::npos);
      EXPECT_TRUE(game_->MayClose()) << "a second close within 3 s quits without saving";
    }
  }
}

// A save that fails beside the loop keeps every edit, the ones it took among them: the next save
// writes them all.
TEST_P(SaveBesideTest, AFailedSaveKeepsEveryEditForTheNext) {
  Start("0000\n0000\n");
  Press(Key::E);
  Press(Key::Digit6);
  Click(0, 0);
  SaveGate gate;
  game_->edit.saveGate = gate.Hold();
  StartSave();
  Click(3, 1);
  const std::int64_t unsaved = game_->edit.Unsaved();
  // A file size limit below the file's size: the write fails.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{3, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  logged_.clear();
  gate.Open();
  const bool ended = TickUntilSaved(*game_, [this] { Tick(); });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_TRUE(ended);
  EXPECT_EQ(read(path_), "0000\n0000\n");
  EXPECT_EQ(game_->edit.Message(), "save " + path_ + ": cannot write the new file: File too large");
  EXPECT_NE(logged_.find(game_->edit.Message()), std::string::npos);
  EXPECT_TRUE(game_->edit.Dirty());
  EXPECT_EQ(game_->edit.Unsaved(), unsaved);
  Ctrl(Key::S);
  EXPECT_EQ(read(path_), "6000\n0006\n") << game_->edit.Message();
  EXPECT_FALSE(game_->edit.Dirty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveBesideTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

// The history keeps to its limit by dropping the oldest strokes, and says so; what it keeps
// still undoes.
TEST_P(EditModeTest, TheHistoryDropsItsOldestStrokesAtItsLimit) {
  // 20 x 2: both floors show cells (0..9, 0..1) in the view.
  Start(std::string(20, '0') + "\n" + std::string(20, '0') + "\n");
  game_->edit.historyLimit = 100;
  Press(Key::E);
  for (std::int64_t stroke = 0; stroke < 20; ++stroke) {
    Press(static_cast<Key>(static_cast<int>(Key::Digit1) + stroke % 2));
    TickAt(Keys({Key::MouseLeft}), 0, 0);
    TickAt(Keys({Key::MouseLeft}), 9, 1);
    TickAt({}, 9, 1);
    EXPECT_LE(game_->edit.historyBytes, 100);
  }
  EXPECT_LT(game_->edit.done.size(), 20u);
  EXPECT_NE(game_->edit.Message().find("can no longer be undone"), std::string_view::npos);
  const std::string last = Rows();
  for (std::size_t n = game_->edit.done.size(); n > 0; --n) Ctrl(Key::Z);
  EXPECT_NE(Rows(), last);
  EXPECT_NE(game_->edit.Message().find("undone"), std::string_view::npos);
}

// F, then a click: the region of the clicked cell's value, within the rows only (a shorter row's
// gap stops it), one stroke to undo, and a save that writes just the cells filled.
TEST_P(EditModeTest, FThenAClickFillsTheRegionWithinTheRows) {
  // The x reads 0 and is part of the region; the last line has no line feed.
  Start("0010x\r\n0\r\n00000\r\n11\r\n00");
  Press(Key::E);
  Press(Key::F);
  EXPECT_EQ(game_->edit.tool, EditMode::Tool::Fill);
  EXPECT_EQ(game_->edit.Status().substr(0, 7), "fill | ");
  Press(Key::Digit5);
  TickAt(Keys({Key::MouseLeft}), 3, 0);
  TickAt({}, 3, 0);
  EXPECT_EQ(Rows(), "00155\n0\n00000\n11\n00\n") << "the short row below holds no cell";
  EXPECT_EQ(game_->edit.Unsaved(), 2);
  TickAt(Keys({Key::MouseLeft}), 0, 0);
  TickAt({}, 0, 0);
  EXPECT_EQ(Rows(), "55155\n5\n55555\n11\n00\n");
  EXPECT_EQ(game_->edit.Message(), "filled 8 cells");
  // Outside the rows, and on the value chosen: nothing, and the band says so.
  for (const auto& [x, y, said] : {std::tuple{3, 1, "no cell there"}, {0, 0, "holds 5 already"}}) {
    TickAt(Keys({Key::MouseLeft}), x, y);
    TickAt({}, x, y);
    EXPECT_NE(game_->edit.Message().find(said), std::string_view::npos) << game_->edit.Message();
  }
  EXPECT_EQ(game_->edit.done.size(), 2u);
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "00155\n0\n00000\n11\n00\n");
  Ctrl(Key::Y);
  Ctrl(Key::S);
  EXPECT_EQ(read(path_), "55155\r\n5\r\n55555\r\n11\r\n00") << game_->edit.Message();
  // F again: the brush paints one cell.
  Press(Key::F);
  EXPECT_EQ(game_->edit.tool, EditMode::Tool::Brush);
  Press(Key::Digit1);
  TickAt(Keys({Key::MouseLeft}), 1, 2);
  TickAt({}, 1, 2);
  EXPECT_EQ(Rows(), "55155\n5\n51555\n11\n00\n");
}

// A fill too large for one tick goes on over the ticks after it; meanwhile nothing else edits,
// and a close finishes it before it asks about the unsaved edits.
TEST_P(EditModeTest, AFillSpreadOverTicksHoldsOtherEditsAndACloseFinishesIt) {
  // Every other row has a 1 in every other cell: one region of 0s, in many leaves.
  std::string text, filled;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool one = y % 2 == 1 && x % 2 == 1;
      text += one ? '1' : '0';
      filled += one ? '1' : '2';
    }
    text += '\n';
    filled += '\n';
  }
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "ticks");
    Start(text);
    game_->edit.fillWorkPerTick = 1;
    Press(Key::E);
    Press(Key::F);
    Press(Key::Digit2);
    TickAt(Keys({Key::MouseLeft}), 4, 4);
    EXPECT_EQ(game_->edit.stroke, EditMode::Stroke::Fill);
    EXPECT_NE(game_->edit.Message().find("filling: "), std::string_view::npos);
    if (close) {
      EXPECT_FALSE(game_->MayClose()) << "the finished fill is an unsaved edit";
      EXPECT_EQ(Rows(), filled);
      continue;
    }
    Ctrl(Key::Z);
    EXPECT_NE(game_->edit.Message().find("other edits wait"), std::string_view::npos);
    EXPECT_TRUE(game_->edit.done.empty());
    ASSERT_EQ(game_->edit.stroke, EditMode::Stroke::Fill) << "still under way";
    // Edit mode switched off meanwhile: the fill goes on all the same.
    Press(Key::E);
    EXPECT_FALSE(game_->edit.on);
    std::int64_t ticks = 0;
    while (game_->edit.stroke == EditMode::Stroke::Fill && ticks < 10000) {
      Tick();
      ++ticks;
    }
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(Rows(), filled);
    Press(Key::E);
    EXPECT_EQ(game_->edit.done.size(), 1u);
    EXPECT_EQ(game_->edit.Unsaved(), 180);
    // Its undo and its redo go back over ticks the same way, saying how far they are.
    const auto finish = [&] {
      for (int n = 0; game_->edit.stroke == EditMode::Stroke::Fill && n < 10000; ++n) Tick();
    };
    Ctrl(Key::Z);
    EXPECT_EQ(game_->edit.stroke, EditMode::Stroke::Fill);
    EXPECT_NE(game_->edit.Message().find("undoing the fill: "), std::string_view::npos);
    finish();
    EXPECT_EQ(Rows(), text);
    EXPECT_EQ(game_->edit.Message(), "undone");
    EXPECT_EQ(game_->edit.Unsaved(), 0);
    EXPECT_TRUE(game_->edit.done.empty());
    ASSERT_EQ(game_->edit.undone.size(), 1u);
    Ctrl(Key::Y);
    finish();
    EXPECT_EQ(Rows(), filled);
    EXPECT_EQ(game_->edit.Message(), "redone");
    EXPECT_EQ(game_->edit.Unsaved(), 180);
    Ctrl(Key::Z);
    finish();
    EXPECT_EQ(Rows(), text);
  }
}

// The band lies below the view: every view cell is the cursor's to paint, the lowest row and
// the right-most column as well, and none lies under any band.
TEST_P(EditModeTest, EveryCellOfTheViewPaintsTheBandLiesBelowIt) {
  // 30 x 30: the floor fills the still camera's view, its centre on floor (15, 15).
  std::string rows;
  for (int y = 0; y < 30; ++y) rows += std::string(30, '0') + "\n";
  Start(rows);
  // The quadtree floor's camera starts on (0, 0): both on the floor's centre instead.
  game_->camera.X = game_->camera.Y = 15;
  game_->floor.Update(15, 15);
  Press(Key::E);
  Press(Key::Digit4);
  const std::int64_t left = game_->camera.X - Global.ScreenCenterTileX;
  const std::int64_t top = game_->camera.Y - Global.ScreenCenterTileY;
  EXPECT_EQ(game_->edit.BandTop(), Global.ScreenHeight);
  const engine::Rect view{0, 0, Global.ScreenWidth, Global.ScreenHeight};
  for (const engine::Rect& r : Bands::Of(*game_).Rects()) {
    EXPECT_TRUE(r.Empty() || r.y0 >= view.y1) << r.x0 << "," << r.y0;
  }
  // The lowest row's every cell, and the right-most column's, by the cell's last pixel row.
  for (std::int64_t x = 0; x < Global.NumTileX; ++x) {
    const std::int64_t y = Global.NumTileY - 1;
    engine::SetInputForTesting(
        {Keys({Key::MouseLeft}), x * kTile + kTile - 1, y * kTile + kTile - 1});
    ASSERT_EQ(game_->Update(), std::nullopt);
    Tick();
    EXPECT_EQ(game_->floor.CellAt(left + x, top + y), 4) << x;
  }
  for (std::int64_t y = 0; y < Global.NumTileY; ++y) {
    const std::int64_t x = Global.NumTileX - 1;
    TickAt(Keys({Key::MouseLeft}), left + x, top + y);
    Tick();
    EXPECT_EQ(game_->floor.CellAt(left + x, top + y), 4) << y;
  }
  EXPECT_EQ(game_->edit.Unsaved(), Global.NumTileX + Global.NumTileY - 1);
  // Just below the view, on the band: no cell.
  engine::SetInputForTesting({Keys({Key::MouseLeft}), 5, Global.ScreenHeight});
  ASSERT_EQ(game_->Update(), std::nullopt);
  EXPECT_FALSE(game_->edit.cursorOnFloor);
  EXPECT_TRUE(game_->edit.cursorOnBand);
}

// A band that grows in a drag lays the logical screen out anew, and the window maps the cursor
// to another cell though the hand may not have moved: the stroke goes on from that cell, with
// no line painted to it. Without a new layout a jump is joined.
TEST_P(EditModeTest, ADragOverANewLayoutGoesOnWithoutALineToTheCursor) {
  Start("0000000000\n0000000000\n");
  Press(Key::E);
  Press(Key::Digit2);
  TickAt(Keys({Key::MouseLeft}), 1, 0);
  TickAt(Keys({Key::MouseLeft}), 3, 0);
  EXPECT_EQ(Rows(), "0222000000\n0000000000\n");
  const std::int64_t height = game_->edit.screen.y1;
  game_->edit.Say(std::string(300, 'x'));
  TickAt(Keys({Key::MouseLeft}), 3, 0);  // the band grows: the frame after is laid out anew
  EXPECT_GT(game_->edit.screen.y1, height);
  TickAt(Keys({Key::MouseLeft}), 8, 0);
  EXPECT_EQ(Rows(), "0222000020\n0000000000\n");
  TickAt(Keys({Key::MouseLeft}), 8, 1);
  TickAt(Keys({Key::MouseLeft}), 5, 1);
  TickAt({}, 5, 1);
  EXPECT_EQ(Rows(), "0222000020\n0000022220\n");
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "0000000000\n0000000000\n") << "one stroke";
}

// What the band says when it refuses is also a logger line: once a press, and once for a drag
// along a refused edge however many cells it crosses; what only answers (undone) is not.
TEST_P(EditModeTest, RefusalsAreLoggerLinesOnceEach) {
  Start("012\n34\n");
  Press(Key::E);
  logged_.clear();
  TickAt(Keys({Key::Delete}), 0, 0);
  TickAt({}, 0, 0);
  TickAt(Keys({Key::Delete}), 0, 0);
  const std::string erase = "refused: only the last cell of a row can be erased";
  std::size_t lines = 0;
  for (std::size_t at = logged_.find(erase); at != std::string::npos;
       at = logged_.find(erase, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << logged_;
  logged_.clear();
  TickAt(Keys({Key::MouseLeft}), -1, 0);
  TickAt(Keys({Key::MouseLeft}), -1, 1);
  TickAt(Keys({Key::MouseLeft}), -1, 0);
  TickAt({}, -1, 0);
  EXPECT_EQ(std::count(logged_.begin(), logged_.end(), '\n'), 1) << logged_;
  EXPECT_NE(logged_.find("refused: a floor file has no cells left"), std::string::npos);
  logged_.clear();
  Ctrl(Key::Z);
  EXPECT_EQ(game_->edit.Message(), "nothing to undo");
  EXPECT_EQ(logged_, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditModeTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

TEST(EditModeCheckerboardTest, NothingToPaint) {
  const configuration::Configuration saved = Global;
  UseFloorSettings(0, "", 0);
  Game game;
  game.Init();
  for (KeySet held : {Keys({Key::E}), KeySet{}, Keys({Key::MouseLeft}), KeySet{}}) {
    engine::SetInputForTesting({held, 40, 40});
    ASSERT_EQ(game.Update(), std::nullopt);
  }
  EXPECT_NE(game.edit.Message().find("nothing to paint"), std::string_view::npos);
  for (KeySet held : {Keys({Key::F}), KeySet{}}) {
    engine::SetInputForTesting({held, 40, 40});
    ASSERT_EQ(game.Update(), std::nullopt);
  }
  EXPECT_NE(game.edit.Message().find("nothing to fill"), std::string_view::npos);
  EXPECT_TRUE(game.MayClose());
  Global = saved;
}

}  // namespace
}  // namespace qtree::game
