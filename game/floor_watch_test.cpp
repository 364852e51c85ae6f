#include "game/floor_watch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Waits for `done`, up to 20 s of real time: a second thread's progress, never slept for.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Holds a read beside the loop between its pieces of the file: each piece waits until the test
// lets one more through (or opens the gate for good), and is at most 64 bytes, so that a small
// file is many pieces.
class Gate {
 public:
  std::function<std::int64_t(floor::ByteSource&, char*, std::int64_t, std::string&)> Through() {
    return [this](floor::ByteSource& file, char* buffer, std::int64_t size, std::string& error) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return open_ || let_ > passed_; });
        --waiting_;
        ++passed_;
      }
      return file.Read(buffer, std::min<std::int64_t>(size, 64), error);
    };
  }
  // Lets one more piece through.
  void Let() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++let_;
    changed_.notify_all();
  }
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Whether a piece waits at the gate, and how many went through.
  bool Held() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
  }
  std::int64_t Passed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return passed_;
  }
  // Shut again, for a read to come.
  void Reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    let_ = passed_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t waiting_ = 0, let_ = 0, passed_ = 0;
  bool open_ = false;
};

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
    // A read held at the gate goes on, so that the game's end can wait for it.
    gate_.Open();
    game_.reset();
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

  // A read beside the loop under way ends before the next tick, which takes it: the ticks count
  // the watch's time, not the second thread's. (ReadsBesideTheLoop ticks while a read is held.)
  void WaitForRead() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (game_->watch.Reading() && !game_->watch.ReadEnded()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the read beside the loop did not end within 20 s";
        return;
      }
      std::this_thread::yield();
    }
  }
  void Tick(KeySet held = {}) {
    WaitForRead();
    TickBeside(held);
  }
  // A tick without waiting for a read under way.
  void TickBeside(KeySet held = {}) {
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
  // The same without waiting for a read under way.
  bool TickBesideUntil(const std::function<bool()>& done, int limit = 3 * 60) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      TickBeside();
    }
    return done();
  }
  // Replaces the floor file by rename, as editors and our own save do, and ticks until its read
  // has begun and waits at the gate.
  void ChangeAndHoldTheRead(const std::string& text) {
    game_->watch.readThrough = gate_.Through();
    ReplaceFloorFile(text);
    ASSERT_TRUE(TickBesideUntil([&] { return game_->watch.Reading(); }));
    ASSERT_TRUE(WaitFor([&] { return gate_.Held(); }));
  }
  void ReplaceFloorFile(const std::string& text) {
    write(path_ + ".new", text);
    ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  }
  void Paint() {
    Tick(Keys({Key::MouseLeft}));
    Tick();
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
  Gate gate_;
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
  // Set by the sink on the reading thread.
  std::atomic<bool> changed{false};
  log::SetSinkForTesting([&](std::string_view line) {
    logged_ += line;
    if (!changed && line.find(" ok") != std::string_view::npos) {
      changed = true;
      write(path_, last);
    }
  });
  write(path_, next);
  EXPECT_TRUE(TickUntil([&] { return changed.load(); }, 3 * 60));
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
  // The tick of the drop starts the read beside the loop; the next takes the floor.
  Tick();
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
  Tick();
  EXPECT_EQ(Rows(), later);
  EXPECT_EQ(game_->edit.Message().find("not opened: open " + dir_), 0u) << game_->edit.Message();
}

// The frames keep coming while a changed file is read: with the read held at its first piece
// the ticks go on, the character walks the old floor and it is drawn; fed a piece at a time,
// the floor stays the old one until the read ends, and the one tick that finds it ended takes
// the whole new floor.
TEST_P(FloorWatchTest, ReadsBesideTheLoopAndTakesTheFloorInOneTick) {
  const std::string old = floorText(12, 30, '1');
  Start(old);
  const std::string next = floorText(40, 30, '2');  // 1,240 bytes: 20 pieces
  ChangeAndHoldTheRead(next);
  const std::int64_t x = game_->character.X;
  engine::Image screen;
  for (int i = 0; i < 120; ++i) {
    TickBeside(Keys({Key::ArrowRight}));
    game_->Draw(screen);
    ASSERT_EQ(Rows(), old);
    ASSERT_TRUE(game_->watch.Reading());
  }
  EXPECT_GT(game_->character.X, x);
  EXPECT_EQ(gate_.Passed(), 0);
  std::int64_t pieces = 0;
  while (!game_->watch.ReadEnded()) {
    gate_.Let();
    ++pieces;
    ASSERT_TRUE(WaitFor([&] { return gate_.Passed() == pieces; }));
    ASSERT_TRUE(WaitFor([&] { return gate_.Held() || game_->watch.ReadEnded(); }));
    if (game_->watch.ReadEnded()) break;
    TickBeside();
    ASSERT_EQ(Rows(), old) << "after " << pieces << " pieces";
    ASSERT_TRUE(game_->watch.Reading());
  }
  EXPECT_GE(pieces, 20);
  EXPECT_EQ(Rows(), old);
  TickBeside();
  EXPECT_EQ(Rows(), next);
  EXPECT_FALSE(game_->watch.Reading());
  EXPECT_EQ(Notice(), "reloaded " + path_);
  EXPECT_EQ(game_->floor.fileStamp, floor::StampFile(path_));
}

// A read beside the loop writes the reader's line per character, the lines a start writes.
TEST_P(FloorWatchTest, AReadBesideTheLoopWritesTheReadersLines) {
  Start(floorText(3, 3, '1'));
  const std::string next = "12\nx3\n\t\xc3\xa9\n";
  std::string expected;
  log::SetSinkForTesting([&](std::string_view line) { expected += line; });
  floor::BytesSource bytes(next);
  floor::readFloor(bytes, path_, floor::Diagnostics::Write);
  log::SetSinkForTesting([this](std::string_view line) { logged_ += line; });
  game_->watch.diagnostics = floor::Diagnostics::Write;
  ReplaceFloorFile(next);
  ASSERT_TRUE(TickUntil([&] { return Notice() == "reloaded " + path_; }));
  // Neither has a line of its own beside the reader's: the notice is no line.
  const auto messages = [](const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out += text.substr(at + log::kPrefixBytes, end + 1 - at - log::kPrefixBytes);
      at = end + 1;
    }
    return out;
  };
  EXPECT_EQ(messages(logged_), messages(expected));
  EXPECT_EQ(messages(expected),
            "1 ok\n2 ok\n0 parse \"x\": invalid syntax\n3 ok\n"
            "0 parse \"\\t\": invalid syntax\n0 parse \"\xc3\xa9\": invalid syntax\n");
}

// Edits made while a read goes on are never replaced by what it read: the read is dropped, and
// what today's rule says when edits come first is said (a reload waits for R, a drop asks
// again), with its logger line; then the read asked for again takes the floor.
TEST_P(FloorWatchTest, EditsMadeWhileAReadGoesOnAreNotReplaced) {
  enum class How { Change, R, Drop };
  struct Case {
    const char* name;
    How how;
    const char* said;
  };
  const Case cases[] = {
      {"a reload begun without edits", How::Change, " changed on disk: R reads it again"},
      {"R, with an edit after it", How::R, " changed on disk: R reads it again"},
      {"a drop that discards the edits, with an edit after it", How::Drop, "drop again within 3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(floorText(12, 30, '1'));
    const std::string next = floorText(6, 7, '2');
    const std::string dropped = dir_ + "/dropped.txt";
    write(dropped, next);
    Press(Key::E);
    Press(Key::Digit5);
    if (c.how == How::Change) {
      ChangeAndHoldTheRead(next);
    } else {
      Paint();
      ASSERT_TRUE(game_->edit.Dirty());
      game_->watch.readThrough = gate_.Through();
      if (c.how == How::R) {
        ReplaceFloorFile(next);
        ASSERT_TRUE(TickBesideUntil([&] { return game_->watch.Waiting(); }));
        TickBeside(Keys({Key::R}));
      } else {
        engine::DropFiles({dropped});
        TickBeside();
        engine::DropFiles({dropped});
        TickBeside();
      }
      ASSERT_TRUE(game_->watch.Reading());
      ASSERT_TRUE(WaitFor([&] { return gate_.Held(); }));
    }
    // A stroke while the read is held.
    TickBeside(Keys({Key::Digit7}));
    TickBeside();
    TickBeside(Keys({Key::MouseLeft}));
    TickBeside();
    ASSERT_TRUE(game_->edit.Dirty());
    const std::string painted = Rows();
    ASSERT_NE(painted.find('7'), std::string::npos);
    logged_.clear();
    gate_.Open();
    ASSERT_TRUE(WaitFor([&] { return game_->watch.ReadEnded(); }));
    TickBeside();
    EXPECT_FALSE(game_->watch.Reading());
    EXPECT_EQ(Rows(), painted);
    EXPECT_TRUE(game_->edit.Dirty());
    EXPECT_NE(game_->edit.Message().find(c.said), std::string::npos) << game_->edit.Message();
    EXPECT_NE(logged_.find(c.said), std::string::npos) << logged_;
    EXPECT_EQ(game_->watch.Waiting(), c.how != How::Drop);
    // Asked for again, it is read and taken, dropping the edits.
    if (c.how == How::Drop) {
      engine::DropFiles({dropped});
      Tick();
      Tick();
      EXPECT_EQ(Global.FloorFile, dropped);
    } else {
      Press(Key::R);
    }
    EXPECT_EQ(Rows(), next);
    EXPECT_FALSE(game_->edit.Dirty());
    gate_.Reset();
  }
}

// A file changed again while its read goes on is not taken: a look stops the read at its next
// piece, or the tick that takes it finds the file changed; either says so as a change during the
// read does, and the file is read again once it holds still.
TEST_P(FloorWatchTest, AFileChangedAgainWhileItsReadGoesOnIsReadAgain) {
  struct Case {
    const char* name;
    bool lookFirst;  // ticks for more than a look's second before the read goes on
  };
  for (const Case& c : {Case{"a look stops the read", true},
                        Case{"the tick that takes it finds the change", false}}) {
    SCOPED_TRACE(c.name);
    const std::string old = floorText(12, 30, '1');
    Start(old);
    ChangeAndHoldTheRead(floorText(40, 30, '2'));
    const std::string last = floorText(5, 5, '4');
    ReplaceFloorFile(last);
    if (c.lookFirst) {
      for (int i = 0; i < kLookTicks + 1; ++i) TickBeside();
    }
    logged_.clear();
    gate_.Open();
    ASSERT_TRUE(WaitFor([&] { return game_->watch.ReadEnded(); }));
    // Stopped at its next piece, not read to its end.
    if (c.lookFirst) {
      EXPECT_LE(gate_.Passed(), 1);
    }
    TickBeside();
    EXPECT_EQ(Rows(), old);
    const std::string why = "read " + path_ + ": it changed while it was read";
    EXPECT_EQ(Notice(), "not reloaded yet: " + why + "; it is read again once it holds still");
    EXPECT_NE(logged_.find("not reloaded yet: " + why + "\n"), std::string::npos) << logged_;
    EXPECT_TRUE(TickUntil([&] { return Rows() == last; }));
    EXPECT_EQ(Notice(), "reloaded " + path_);
    gate_.Reset();
  }
}

// A file dropped while a read goes on stops that read, and the dropped file becomes the floor.
TEST_P(FloorWatchTest, ADropWhileAReadGoesOnStopsIt) {
  Start(floorText(12, 30, '1'));
  ChangeAndHoldTheRead(floorText(40, 30, '2'));
  const std::string dropped = dir_ + "/dropped.txt";
  const std::string text = floorText(7, 8, '3');
  write(dropped, text);
  engine::DropFiles({dropped});
  TickBeside();
  EXPECT_TRUE(game_->watch.Reading());
  gate_.Open();
  EXPECT_TRUE(TickUntil([&] { return Rows() == text; }));
  EXPECT_LE(gate_.Passed(), 1 + 3);  // the piece held, then the dropped file's own (116 bytes)
  EXPECT_EQ(Global.FloorFile, dropped);
  EXPECT_EQ(Notice(), "opened " + dropped);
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
