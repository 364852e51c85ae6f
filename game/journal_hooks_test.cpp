// The journal as the game uses it: written from edits, recovered by a start, removed by a save,
// by R and by a quit without saving, and by nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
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

// The watch's clock: a sixtieth of a second a tick.
double now = 0;
double fakeClock() { return now; }

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class JournalHooksTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    static int n = 0;
    dir_ = ::testing::TempDir() + "journal_hooks_" + std::to_string(::getpid()) + "_" +
           std::to_string(n++);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/floor.txt";
    journal_ = dir_ + "/.floor.txt.qtj";
    ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    std::ofstream(path_, std::ios::binary) << "00000\n00000\n00000\n";
    log::SetSinkForTesting([this](std::string_view line) { logged_ += line; });
  }
  void TearDown() override {
    game_.reset();
    log::SetSinkForTesting({});
    std::filesystem::remove_all(dir_);
    ::unsetenv("XDG_STATE_HOME");
    Global = saved_;
  }

  // A start of the program: the journal on, the floor read, any journal of it recovered.
  void Start() {
    game_.reset();
    UseFloorSettings(GetParam(), path_, 0);
    engine::SetInputForTesting({});
    game_ = std::make_unique<Game>();
    game_->journal.enabled = true;
    game_->watch.clock = fakeClock;
    game_->Init(floor::Diagnostics::Skip);
  }
  void TickAt(KeySet held, std::int64_t x, std::int64_t y) {
    // A floor file read beside the loop (R, a reload, a drop) ends before the next tick, which
    // takes it: the ticks count the game's time, not the second thread's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (game_->watch.Reading() && !game_->watch.ReadEnded()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the read beside the loop did not end";
      std::this_thread::yield();
    }
    const std::int64_t left = game_->camera.X - Global.ScreenCenterTileX;
    const std::int64_t top = game_->camera.Y - Global.ScreenCenterTileY;
    engine::SetInputForTesting({held, (x - left) * kTile + 3, (y - top) * kTile + 3});
    now += 1.0 / 60;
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
  }
  // Ctrl+S, and the ticks until the save beside the loop has ended.
  void Save() {
    Ctrl(Key::S);
    ASSERT_TRUE(TickUntilSaved(*game_, [this] { Tick(); }));
  }
  // A drag over row `y` from column 0 to 2 with `value`.
  void Drag(std::int64_t y, Key value) {
    Press(value);
    TickAt(Keys({Key::MouseLeft}), 0, y);
    TickAt(Keys({Key::MouseLeft}), 2, y);
    TickAt({}, 2, y);
  }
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
  // Painted and left without saving, as a run that is killed leaves it.
  void PaintAndEnd() {
    Start();
    Press(Key::E);
    Drag(0, Key::Digit3);
    Drag(2, Key::Digit4);
    game_->journal.Flush();
    ASSERT_TRUE(exists(journal_));
  }

  configuration::Configuration saved_;
  std::string dir_, path_, journal_, logged_;
  std::unique_ptr<Game> game_;
};

TEST_P(JournalHooksTest, AStartRecoversTheEditsAsUnsavedStrokesInEditMode) {
  PaintAndEnd();
  logged_.clear();
  Start();
  EXPECT_TRUE(game_->edit.on);
  EXPECT_EQ(Rows(), "33300\n00000\n44400\n");
  EXPECT_EQ(read(path_), "00000\n00000\n00000\n") << "the file is as it was";
  const std::string said =
      "recovered 6 unsaved cells from a run that ended without saving: Ctrl+S saves them, R "
      "drops them";
  EXPECT_EQ(game_->edit.Message(), said);
  EXPECT_NE(logged_.find(said), std::string::npos) << logged_;
  EXPECT_EQ(logged_.find('\n'), logged_.size() - 1) << "one logger line: " << logged_;
  EXPECT_EQ(game_->edit.Unsaved(), 6);
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "33300\n00000\n00000\n");
  Ctrl(Key::Z);
  EXPECT_EQ(Rows(), "00000\n00000\n00000\n");
  EXPECT_FALSE(game_->edit.Dirty());
}

// What a start brought back is what Ctrl+S then writes: the save takes the recovered cells as
// changed since the file was read.
TEST_P(JournalHooksTest, CtrlSSavesTheRecoveredEdits) {
  PaintAndEnd();
  Start();
  ASSERT_EQ(Rows(), "33300\n00000\n44400\n");
  Save();
  EXPECT_EQ(read(path_), "33300\n00000\n44400\n");
  EXPECT_FALSE(game_->edit.Dirty());
  game_->journal.Flush();
  EXPECT_FALSE(exists(journal_));
}

TEST_P(JournalHooksTest, ASaveRemovesItAndTheNextEditStartsAnother) {
  PaintAndEnd();
  Save();
  EXPECT_EQ(read(path_), "33300\n00000\n44400\n");
  game_->journal.Flush();
  EXPECT_FALSE(exists(journal_));
  Drag(1, Key::Digit5);
  game_->journal.Flush();
  EXPECT_TRUE(exists(journal_));
  // Started from the file as saved: a start recovers only what came after the save.
  Start();
  EXPECT_EQ(Rows(), "33300\n55500\n44400\n");
  EXPECT_EQ(game_->edit.Unsaved(), 3);
}

TEST_P(JournalHooksTest, RDropsRecoveredEditsAndTheirJournal) {
  PaintAndEnd();
  Start();
  ASSERT_TRUE(game_->edit.Dirty());
  Press(Key::R);
  EXPECT_EQ(Rows(), "00000\n00000\n00000\n");
  EXPECT_FALSE(game_->edit.Dirty());
  EXPECT_FALSE(exists(journal_));
  Start();
  EXPECT_FALSE(game_->edit.on);
}

TEST_P(JournalHooksTest, RAfterTheFileChangedDropsTheEditsAndTheJournal) {
  PaintAndEnd();
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << "111\n";
  // The watch looks once a second and waits for the file to hold still.
  for (int t = 0; t < 200 && !game_->watch.Waiting(); ++t) Tick();
  ASSERT_TRUE(game_->watch.Waiting());
  EXPECT_TRUE(exists(journal_)) << "unsaved edits held the reload: the journal stays";
  Press(Key::R);
  EXPECT_EQ(Rows(), "111\n");
  EXPECT_FALSE(exists(journal_));
}

TEST_P(JournalHooksTest, AConfirmedQuitWithoutSavingRemovesItAFirstCloseDoesNot) {
  PaintAndEnd();
  EXPECT_FALSE(game_->MayClose());
  game_->journal.Flush();
  EXPECT_TRUE(exists(journal_));
  Tick();
  EXPECT_TRUE(game_->MayClose());
  EXPECT_FALSE(exists(journal_));
  EXPECT_EQ(read(path_), "00000\n00000\n00000\n");
}

// A window taken away from outside ends the run: the edits are in the journal, and the line says
// so rather than that they are lost.
TEST_P(JournalHooksTest, AWindowTakenAwaySaysTheEditsAreKept) {
  PaintAndEnd();
  logged_.clear();
  game_->WindowLost();
  EXPECT_NE(logged_.find("the unsaved edits of " + path_ +
                         " (6 cells) are kept in its journal; the next start brings them back"),
            std::string::npos)
      << logged_;
  EXPECT_TRUE(exists(journal_));
}

// Looking, walking and switching modes write nothing: no journal before an edit.
TEST_P(JournalHooksTest, NoEditNoFile) {
  Start();
  Press(Key::E);
  Press(Key::Digit2);
  Tick(Keys({Key::ArrowRight}));
  Press(Key::E);
  EXPECT_TRUE(game_->MayClose());
  game_->journal.Flush();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

// Random clicks, drags, undos, redos and saves, the run ended at random (as a kill ends it once
// the journal is on disk): every start brings back the floor as it was.
TEST_P(JournalHooksTest, RandomRunsEndedAnywhereComeBackWhole) {
  std::mt19937_64 rng(5 + static_cast<std::uint64_t>(GetParam()));
  for (int round = 0; round < 30; ++round) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "00000\n00000\n00000\n";
    std::filesystem::remove(journal_);
    Start();
    Press(Key::E);
    const int ops = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < ops; ++i) {
      const auto op = rng() % 10;
      if (op < 2) {
        Ctrl(Key::Z);
      } else if (op < 3) {
        Ctrl(Key::Y);
      } else if (op < 4) {
        Save();
      } else {
        const auto y = static_cast<std::int64_t>(rng() % 4);
        const auto x0 = static_cast<std::int64_t>(rng() % 6);
        const auto x1 = static_cast<std::int64_t>(rng() % 6);
        Press(static_cast<Key>(static_cast<int>(Key::Digit0) + static_cast<int>(rng() % 3)));
        TickAt(Keys({Key::MouseLeft}), x0, y);
        TickAt(Keys({Key::MouseLeft}), x1, y);
        TickAt({}, x1, y);
      }
    }
    const std::string rows = Rows();
    const std::int64_t unsaved = game_->edit.Unsaved();
    Start();
    ASSERT_EQ(Rows(), rows) << "round " << round;
    if (unsaved > 0) {
      EXPECT_TRUE(game_->edit.on) << "round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JournalHooksTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

}  // namespace
}  // namespace qtree::game
