#include "log/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qtree::log {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    SetClockForTesting([this] { return now; });
    SetSinkForTesting([this](std::string_view bytes) {
      out.append(bytes);
      ++writes;
    });
  }
  void TearDown() override {
    SetSinkForTesting({});
    SetClockForTesting({});
  }
  std::time_t now = 1709647629;  // 2024-03-05 14:07:09 UTC
  std::string out;
  int writes = 0;
};

TEST_F(LogTest, LineHasDateTimePrefixAndOneLineFeed) {
  Println("hello");
  Println("already ended\n");
  Println("");
  PrintParts({"a: ", "b", ""});
  EXPECT_EQ(out,
            "2024/03/05 14:07:09 hello\n"
            "2024/03/05 14:07:09 already ended\n"
            "2024/03/05 14:07:09 \n"
            "2024/03/05 14:07:09 a: b\n");
}

TEST_F(LogTest, PrefixFollowsTheClock) {
  Println("x");
  now += 3600 * 24 * 300 + 61;  // into the next year, one minute and a second later
  Println("y");
  EXPECT_EQ(out, "2024/03/05 14:07:09 x\n2024/12/30 14:08:10 y\n");
}

TEST_F(LogTest, BulkDefersWritesWithoutLosingOrReordering) {
  std::string expected;
  {
    Bulk outer;
    {
      Bulk inner;
      for (int i = 0; i < 10000; ++i) {
        Println(std::to_string(i));
        expected += "2024/03/05 14:07:09 " + std::to_string(i) + "\n";
      }
    }
  }
  EXPECT_EQ(out, expected);
  // 250 kB through a 64 kB buffer: a few large writes, not one per line.
  EXPECT_LT(writes, 10);
}

// Writes `count` lines "<i>" in place through ReserveLines, `perRoom` at a time.
void writeInPlace(int count, int perRoom) {
  for (int i = 0; i < count;) {
    const LineRoom room = ReserveLines(static_cast<std::size_t>(perRoom) * (kPrefixBytes + 8));
    char* out = room.begin;
    for (int k = 0; k < perRoom && i < count; ++k, ++i) {
      out = std::copy(room.prefix.begin(), room.prefix.end(), out);
      const std::string message = std::to_string(i) + "\n";
      out = std::copy(message.begin(), message.end(), out);
    }
    CommitLines(out);
  }
}

TEST_F(LogTest, LinesWrittenInPlaceKeepTheirOrderAndPrefix) {
  {
    Bulk bulk;
    Println("first");
    // 30,000 lines of up to 26 bytes: the buffer fills and is written many times.
    writeInPlace(30000, 1000);
    Println("last");
  }
  std::string expected = "2024/03/05 14:07:09 first\n";
  for (int i = 0; i < 30000; ++i) expected += "2024/03/05 14:07:09 " + std::to_string(i) + "\n";
  expected += "2024/03/05 14:07:09 last\n";
  EXPECT_EQ(out, expected);

  // Outside a Bulk scope the lines go out at once.
  out.clear();
  writeInPlace(2, 2);
  EXPECT_EQ(out, "2024/03/05 14:07:09 0\n2024/03/05 14:07:09 1\n");
}

// A thread writing lines in place inside its Bulk (as a floor file read beside the loop does)
// while another writes line by line: every line comes out whole and once, each thread's in its
// order.
TEST_F(LogTest, LinesOfTwoThreadsComeOutWholeAndInOrder) {
  std::thread reader([] {
    Bulk bulk;
    writeInPlace(30000, 1000);
  });
  for (int i = 0; i < 1000; ++i) Println("main " + std::to_string(i));
  reader.join();
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 31000u);
  int nextMain = 0, nextInPlace = 0;
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind("2024/03/05 14:07:09 ", 0), 0u) << line;
    const std::string message = line.substr(kPrefixBytes);
    if (message.rfind("main ", 0) == 0) {
      EXPECT_EQ(message, "main " + std::to_string(nextMain++));
    } else {
      EXPECT_EQ(message, std::to_string(nextInPlace++));
    }
  }
  EXPECT_EQ(nextMain, 1000);
  EXPECT_EQ(nextInPlace, 30000);
}

// Standard error pointed at /dev/null, at a file, and at /dev/null again while a test sink takes
// the lines: only the first discards them.
TEST(LogDiscardTest, OnlyDevNullDiscards) {
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  const std::string file = ::testing::TempDir() + "log_discard_test.txt";
  struct Case {
    const char* target;
    bool sink;
    bool discards;
  };
  for (const Case& c : {Case{"/dev/null", false, true}, Case{file.c_str(), false, false},
                        Case{"/dev/null", true, false}}) {
    const int fd = ::open(c.target, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << c.target;
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    if (c.sink) SetSinkForTesting([](std::string_view) {});
    const bool discards = DiscardsOutput();
    SetSinkForTesting({});
    ::dup2(saved, STDERR_FILENO);
    EXPECT_EQ(discards, c.discards) << c.target << (c.sink ? " with a sink" : "");
  }
  ::close(saved);
  std::remove(file.c_str());
}

TEST(LogDeathTest, FatalWritesOneLineAndExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        Bulk bulk;
        Println("before");
        Fatal("Error while opening configuration file: ", "open x: no such file");
      },
      ::testing::ExitedWithCode(1),
      "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} before\n"
      "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Error while opening "
      "configuration file: open x: no such file\n");
}

}  // namespace
}  // namespace qtree::log
