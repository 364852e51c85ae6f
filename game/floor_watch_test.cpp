#include "game/floor_watch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Time as the ticks make it: a sixtieth of a second each.
double fakeNow = 0;
double fakeClock() { return fakeNow; }

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A floor file of `rows` rows of `width` cells of `digit`.
std::string floorText(int rows, int width, char digit) {
  std::string text;
  for (int y = 0; y < rows; ++y) text += std::string(static_cast<std::size_t>(width), digit) + "\n";
  return text;
}

// A 20 x 15 view of 16-pixel tiles over the test's floor file, the camera following.
class FloorWatchTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    dir_ = testing::TempDir() + "floor_watch_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/floor.txt";
    log::SetSinkForTesting([this](std::string_view line) { logged_ += line; });
    fakeNow = 1000;
  }
  void TearDown() override {
    Global = saved_;
    std::filesystem::remove_all(dir_);
    log::SetSinkForTesting({});
    engine::TakeDroppedFiles();
  }

  void Start(const std::string& text, std::int64_t kind = -1) {
    write(path_, text);
    UseFloorSettings(kind >= 0 ? kind : GetParam(), path_, 1);
    engine::SetInputForTesting({});
    game_ = std::make_unique<Game>();
    game_->Init(floor::Diagnostics::Skip);
    game_->watch.clock = fakeClock;
  }

  void Tick(KeySet held = {}) {
    if (!frozen_) fakeNow += 1.0 / 60;
    // The cursor on the character's cell, the view's centre.
    engine::SetInputForTesting(
        {held, Global.ScreenCenterTileX * kTile + 3, Global.ScreenCenterTileY * kTile + 3});
    ASSERT_EQ(game_->Update(), std::nullopt);
  }
  void Press(Key key) {
    Tick(Keys({key}));
    Tick();
  }
  // Ticks until `done`, at most `limit` of them; whether it came.
  bool TickUntil(const std::function<bool()>& done, int limit = 3 * 60) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }

  // The floor's rows as text, one line a row.
  std::string Rows() const {
    std::string text;
    const floor::Floor& f = game_->floor;
    for (std::int64_t y = 0; y < f.RowCount(); ++y) {
      for (std::int64_t x = 0; x < f.RowLength(y); ++x) {
        text += static_cast<char>('0' + f.CellAt(x, y));
      }
      text += '\n';
    }
    return text;
  }
  std::string Notice() const { return game_->watch.Notice(); }

  configuration::Configuration saved_;
  std::string dir_, path_, logged_;
  std::unique_ptr<Game> game_;
  bool frozen_ = false;
};

INSTANTIATE_TEST_SUITE_P(FileAndQuadtreeFloor, FloorWatchTest, ::testing::Values(1, 2));

// Each way a file changes on disk: the floor follows within two seconds of ticks, the character
// and the camera stay where they were.
TEST_P(FloorWatchTest, FollowsTheFileHoweverItIsChanged) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& text)> change;
  };
  const Case cases[] = {
      {"written in place", [](const std::string& p, const std::string& t) { write(p, t); }},
      {"replaced by rename",
       [](const std::string& p, const std::string& t) {
         write(p + ".new", t);
         ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
       }},
      {"removed and made again",
       [](const std::string& p, const std::string& t) {
         ASSERT_EQ(std::remove(p.c_str()), 0);
         write(p, t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(floorText(12, 30, '1'));
    const std::int64_t startX = game_->character.X;
    for (int i = 0; i < 20; ++i) Tick(Keys({Key::ArrowRight}));
    TickUntil([&] { return game_->character.X == game_->camera.X && !game_->character.moving; });
    const std::int64_t x = game_->character.X, y = game_->character.Y;
    const std::int64_t camX = game_->camera.X, camY = game_->camera.Y;
    ASSERT_GT(x, startX);  // it walked
    const std::string next = floorText(14, 33, '2');
    c.change(path_, next);
    EXPECT_TRUE(TickUntil([&] { return Rows() == next; }, 2 * 60));
    EXPECT_EQ(Notice(), "reloaded " + path_);
    EXPECT_EQ(game_->character.X, x);
    EXPECT_EQ(game_->character.Y, y);
    EXPECT_EQ(game_->camera.X, camX);
    EXPECT_EQ(game_->camera.Y, camY);
    // The view window shows the new floor.
    EXPECT_EQ(game_->floor.content[static_cast<std::size_t>(Global.ScreenCenterTileY)]
                                  [static_cast<std::size_t>(Global.ScreenCenterTileX)],
              2);
  }
}

// What cannot be read leaves the floor in memory and says why, with edit mode off on the
// short-lived line over the view and on standard error; a readable file later is read.
TEST_P(FloorWatchTest, AFileThatCannotBeReadKeepsTheFloor) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    const char* why;
  };
  std::vector<Case> cases = {
      {"removed", [](const std::string& p) { std::remove(p.c_str()); }, "No such file"},
      {"a folder in its place",
       [](const std::string& p) {
         std::remove(p.c_str());
         std::filesystem::create_directory(p);
       },
       "folder"},
      {"a FIFO in its place",
       [](const std::string& p) {
         std::remove(p.c_str());
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
       },
       "not a regular file"},
      // A regular file whose every read fails, for root too: a link to the process's memory,
      // whose first page is never mapped.
      {"a file whose read fails",
       [](const std::string& p) {
         std::remove(p.c_str());
         ASSERT_EQ(::symlink("/proc/self/mem", p.c_str()), 0);
       },
       "Input/output error"},
  };
  // File permissions do not stop root.
  if (::geteuid() != 0) {
    cases.push_back({"unreadable",
                     [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0), 0); },
                     "Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(floorText(5, 9, '3'));
    const std::string before = Rows();
    logged_.clear();
    c.spoil(path_);
    EXPECT_TRUE(TickUntil([&] { return Notice().find("not reloaded") == 0; }, 3 * 60)) << Notice();
    EXPECT_NE(Notice().find(c.why), std::string::npos) << Notice();
    EXPECT_FALSE(game_->edit.on);
    EXPECT_TRUE(game_->watch.NoticeShown());
    EXPECT_NE(logged_.find("not reloaded: "), std::string::npos);
    EXPECT_NE(logged_.find(c.why), std::string::npos) << logged_;
    EXPECT_EQ(Rows(), before);
    std::filesystem::remove_all(path_);
    const std::string next = floorText(3, 4, '4');
    write(path_, next);
    EXPECT_TRUE(TickUntil([&] { return Rows() == next; }, 3 * 60)) << Notice();
  }
}

// A file that changes again while it is read is not taken half old, half new: that shows on the
// short-lived line and on standard error, and it is read once it holds still.
TEST_P(FloorWatchTest, AFileChangedWhileItIsReadSaysSoAndIsReadOnceItHoldsStill) {
  Start(floorText(5, 9, '3'));
  const std::string next = floorText(6, 7, '2'), last = floorText(2, 3, '4');
  // The reader's lines reach the log while it reads: the first of them changes the file.
  game_->watch.diagnostics = floor::Diagnostics::Write;
  bool changed = false;
  log::SetSinkForTesting([&](std::string_view line) {
    logged_ += line;
    if (!changed && line.find(" ok") != std::string_view::npos) {
      changed = true;
      write(path_, last);
    }
  });
  write(path_, next);
  EXPECT_TRUE(TickUntil([&] { return changed; }, 3 * 60));
  EXPECT_EQ(Notice(), "not reloaded yet: read " + path_ +
                          ": it changed while it was read; it is read again once it holds still");
  EXPECT_TRUE(game_->watch.NoticeShown());
  EXPECT_NE(logged_.find("not reloaded yet: read " + path_ + ": it changed while it was read\n"),
            std::string::npos);
  EXPECT_EQ(Rows(), floorText(5, 9, '3'));
  EXPECT_TRUE(TickUntil([&] { return Rows() == last; }, 3 * 60));
  EXPECT_EQ(Notice(), "reloaded " + path_);
}

TEST_P(FloorWatchTest, UnsavedEditsHoldTheReloadUntilR) {
  Start(floorText(12, 30, '1'));
  Press(Key::E);
  Press(Key::Digit5);
  Tick(Keys({Key::MouseLeft}));
  Tick();
  ASSERT_TRUE(game_->edit.Dirty()) << game_->edit.Message();
  const std::string painted = Rows();
  const std::string next = floorText(6, 7, '2');
  write(path_ + ".new", next);
  ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  EXPECT_TRUE(TickUntil([&] { return game_->watch.Waiting(); }, 3 * 60));
  for (int i = 0; i < 5 * 60; ++i) Tick();
  EXPECT_EQ(Rows(), painted);
  EXPECT_TRUE(game_->edit.Dirty());
  EXPECT_NE(game_->edit.Message().find("changed on disk"), std::string::npos);
  // Said once, and written once as a line: the reload is refused while the edits are unsaved.
  EXPECT_EQ(logged_.find("changed on disk"), logged_.rfind("changed on disk"));
  EXPECT_NE(logged_.find(path_ + " changed on disk: R reads it again"), std::string::npos);
  Press(Key::R);
  EXPECT_EQ(Rows(), next);
  EXPECT_FALSE(game_->edit.Dirty());
  EXPECT_TRUE(game_->edit.done.empty());
  EXPECT_FALSE(game_->watch.Waiting());
  EXPECT_EQ(game_->edit.Message(), "reloaded " + path_ + "; the unsaved edits are dropped");
}

// Our own save is no change: the edits saved stay and nothing is read.
TEST_P(FloorWatchTest, OurOwnSaveIsNoChange) {
  Start(floorText(12, 30, '1'));
  Press(Key::E);
  Press(Key::Digit5);
  Tick(Keys({Key::MouseLeft}));
  Tick();
  Tick(Keys({Key::Control}));
  Tick(Keys({Key::Control, Key::S}));
  Tick();
  ASSERT_TRUE(TickUntilSaved(*game_, [this] { Tick(); }));
  ASSERT_FALSE(game_->edit.Dirty()) << game_->edit.Message();
  Press(Key::Digit7);
  Tick(Keys({Key::MouseLeft}));
  Tick();
  ASSERT_TRUE(game_->edit.Dirty());
  for (int i = 0; i < 3 * 60; ++i) Tick();
  EXPECT_TRUE(game_->edit.Dirty());
  EXPECT_EQ(Notice(), "");
  EXPECT_FALSE(game_->watch.Waiting());
}

// A file written a piece at a time, a piece every three ticks: after every tick the floor is
// the old one or the whole new one, and the new one comes once the writing stops.
TEST_P(FloorWatchTest, AFileWrittenSlowlyIsNeverReadHalfWay) {
  const std::string old = floorText(12, 30, '1');
  Start(old);
  std::string next;
  for (int y = 0; y < 25; ++y)
    next += std::string(static_cast<std::size_t>(20 + y), "2345"[y % 4]) + "\n";
  const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  for (std::size_t at = 0; at < next.size(); at += 11) {
    const std::size_t n = std::min<std::size_t>(11, next.size() - at);
    ASSERT_EQ(::write(fd, next.data() + at, n), static_cast<ssize_t>(n));
    for (int i = 0; i < 3; ++i) {
      Tick();
      const std::string rows = Rows();
      ASSERT_TRUE(rows == old || rows == next) << "after " << at + n << " bytes:\n" << rows;
    }
  }
  ::close(fd);
  EXPECT_TRUE(TickUntil([&] { return Rows() == next; }, 2 * 60));
}

// Ticks faster than time (a loop catching up after a stall): two looks must still be a tenth of
// a second apart before the file counts as written.
TEST_P(FloorWatchTest, TwoLooksMustBeATenthOfASecondApart) {
  const std::string old = floorText(12, 30, '1');
  Start(old);
  const std::string next = floorText(3, 3, '2');
  write(path_, next);
  frozen_ = true;
  for (int i = 0; i < 5 * 60; ++i) Tick();
  EXPECT_EQ(Rows(), old);
  frozen_ = false;
  EXPECT_TRUE(TickUntil([&] { return Rows() == next; }, 2 * 60));
}

TEST_P(FloorWatchTest, ADroppedFileBecomesTheFloor) {
  Start(floorText(12, 30, '1'));
  const std::string dropped = dir_ + "/dropped.txt";
  const std::string text = floorText(40, 50, '3');
  write(dropped, text);
  Press(Key::E);
  Press(Key::Digit5);
  Tick(Keys({Key::MouseLeft}));
  Tick();
  ASSERT_TRUE(game_->edit.Dirty());
  // Unsaved edits: the first drop asks, the second within three seconds opens.
  engine::DropFiles({dropped});
  Tick();
  EXPECT_NE(Rows(), text);
  EXPECT_NE(game_->edit.Message().find("drop again"), std::string::npos);
  for (int i = 0; i < 60; ++i) Tick();
  engine::DropFiles({dropped, path_});
  Tick();
  EXPECT_EQ(Rows(), text);
  EXPECT_EQ(Global.FloorFile, dropped);
  EXPECT_EQ(game_->edit.Message(), "opened " + dropped + " (the first of 2 files dropped)");
  EXPECT_FALSE(game_->edit.Dirty());
  // Placed as at start.
  character::Character start;
  start.Init(game_->floor.GetWidth(), game_->floor.GetHeight());
  EXPECT_EQ(game_->character.X, start.X);
  EXPECT_EQ(game_->character.Y, start.Y);
  EXPECT_EQ(game_->camera.X, start.X);
  // Saves go to the dropped file, and the dropped file is the one watched.
  Tick(Keys({Key::MouseLeft}));
  Tick();
  Tick(Keys({Key::Control}));
  Tick(Keys({Key::Control, Key::S}));
  Tick();
  ASSERT_TRUE(TickUntilSaved(*game_, [this] { Tick(); }));
  EXPECT_EQ(game_->edit.Message(), "saved " + dropped);
  EXPECT_NE(Rows(), text);
  const std::string later = floorText(2, 2, '4');
  write(dropped, later);
  EXPECT_TRUE(TickUntil([&] { return Rows() == later; }, 2 * 60));
  // A folder dropped is no floor.
  engine::DropFiles({dir_});
  Tick();
  EXPECT_EQ(Rows(), later);
  EXPECT_EQ(game_->edit.Message().find("not opened: open " + dir_), 0u) << game_->edit.Message();
}

TEST(FloorWatch, TheCheckerboardRefusesADrop) {
  const configuration::Configuration saved = Global;
  UseFloorSettings(0, "", 0);
  Game game;
  game.Init(floor::Diagnostics::Skip);
  engine::DropFiles({"/nonexistent/floor.txt"});
  engine::SetInputForTesting({});
  ASSERT_EQ(game.Update(), std::nullopt);
  EXPECT_EQ(game.watch.Notice(),
            "refused: /nonexistent/floor.txt - the checkerboard is computed, it reads no file");
  EXPECT_FALSE(game.edit.on);
  EXPECT_TRUE(game.watch.NoticeShown());
  EXPECT_EQ(Global.FloorFile, "");
  // The notice leaves the frames after three seconds.
  for (int i = 0; i < kNoticeTicks; ++i) ASSERT_EQ(game.Update(), std::nullopt);
  EXPECT_FALSE(game.watch.NoticeShown());
  Global = saved;
}

}  // namespace
}  // namespace qtree::game
