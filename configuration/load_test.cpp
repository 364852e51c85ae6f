/*
 * Runs Load on real files in a temporary directory and checks setComputedFields on its own.
 * Results are read from Global, the shared configuration that both functions write, so it is
 * cleared around the tests. Load ends the process on failure; the failing cases therefore run in a
 * child process through EXPECT_EXIT, which compares the exit code and the error output with a
 * pattern from fatalLine. The last two tests check that input is parsed while it is read, with a
 * huge file under a memory limit and with a pipe that stays open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"

namespace qtree::configuration {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The start of every fatal line: the local date and time, then a blank.
constexpr const char* linePrefix = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Puts a backslash before characters with a meaning in regular expressions, so config.json becomes
// config\.json and a path matches only itself.
std::string escapeRegex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the
    // real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "configuration_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    Global = {};
  }
  void TearDown() override {
    fs::remove_all(dir);
    Global = {};
  }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path path = dir / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // prefix is matched literally, while messageRegex is a pattern, so callers pass paths through
  // escapeRegex first. The anchors make the pattern cover everything the child writes to its error
  // output.
  static std::string fatalLine(std::string_view prefix, std::string_view messageRegex) {
    return std::string(linePrefix) + escapeRegex(prefix) + std::string(messageRegex) + "\n$";
  }

  fs::path dir;
};

TEST_F(LoadTest, FillsGlobalAndComputesTheDerivedFields) {
  // ScreenWidth 1 in the text must have no effect: 10 tiles of 16 give 160 and 7 give 112, and the
  // centre tiles are 10 / 2 = 5 and 7 / 2 = 3.
  Load(write("config.json", R"({"numtilex": 10, "TILESIZE": 16, "NumTileY": 7,
      "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5,
      "CameraMode": 1, "FloorKind": 2, "FloorFile": "floor.txt", "DebugMode": true,
      "ScreenWidth": 1})"));
  EXPECT_TRUE(Global.DebugMode);
  EXPECT_EQ(Global.NumTileX, 10);
  EXPECT_EQ(Global.NumTileY, 7);
  EXPECT_EQ(Global.TileSize, 16);
  EXPECT_EQ(Global.NumCharacterAnimImages, 4);
  EXPECT_EQ(Global.NumFramePerCharacterAnimImage, 5);
  EXPECT_EQ(Global.NumTileForDebug, 5);
  EXPECT_EQ(Global.CameraMode, 1);
  EXPECT_EQ(Global.FloorKind, 2);
  EXPECT_EQ(Global.FloorFile, "floor.txt");
  EXPECT_EQ(Global.ScreenWidth, 160);
  EXPECT_EQ(Global.ScreenHeight, 112);
  EXPECT_EQ(Global.ScreenCenterTileX, 5);
  EXPECT_EQ(Global.ScreenCenterTileY, 3);
}

TEST_F(LoadTest, RelativePathIsResolvedAgainstTheWorkingDirectory) {
  write("relative.json", R"({"NumTileX": 3, "NumTileY": 2, "TileSize": 8,
      "NumCharacterAnimImages": 8})");
  // The working directory belongs to the whole process, so it is put back before TearDown removes
  // dir.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  Load("relative.json");
  fs::current_path(previous);
  EXPECT_EQ(Global.ScreenWidth, 24);
  EXPECT_EQ(Global.ScreenCenterTileX, 1);
}

struct Computed {
  std::int64_t numTileX, numTileY, tileSize;
  std::int64_t screenWidth, screenHeight, centerX, centerY;
};

// Calls setComputedFields without the checks that Load makes, so zero and negative sizes can be
// tried. In the third row -3 / 2 gives -1. In the last, 2^62 * 4 is 2^64, which wraps to 0, while
// the centre is 2^62 / 2 = 2^61.
TEST(SetComputedFieldsTest, DerivesScreenSizeAndCentreTile) {
  const Computed cases[] = {
      {0, 0, 0, 0, 0, 0, 0},  // an empty configuration
      {7, 5, 16, 112, 80, 3, 2},
      {-3, -4, 2, -6, -8, -1, -2},                           // division truncates toward zero
      {INT64_C(1) << 62, 3, 4, 0, 12, INT64_C(1) << 61, 1},  // the product wraps
  };
  for (const Computed& c : cases) {
    Global = {};
    Global.NumTileX = c.numTileX;
    Global.NumTileY = c.numTileY;
    Global.TileSize = c.tileSize;
    setComputedFields();
    EXPECT_EQ(Global.ScreenWidth, c.screenWidth) << c.numTileX;
    EXPECT_EQ(Global.ScreenHeight, c.screenHeight) << c.numTileX;
    EXPECT_EQ(Global.ScreenCenterTileX, c.centerX) << c.numTileX;
    EXPECT_EQ(Global.ScreenCenterTileY, c.centerY) << c.numTileX;
  }
  // This test has no fixture to clear Global for the tests that follow.
  Global = {};
}

// The file-level failures, each ending the process with one fatal line.
struct Failure {
  const char* name;
  const char* content;  // nullptr: no file is written
  const char* prefix;
  const char* messageRegex;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class LoadFailureTest : public LoadTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(LoadFailureTest, EndsWithOneFatalLine) {
  const Failure& f = GetParam();
  const std::string path =
      f.content ? write("config.json", f.content) : (dir / "config.json").string();
  EXPECT_EXIT(Load(path), ::testing::ExitedWithCode(1), fatalLine(f.prefix, f.messageRegex));
}

// Also expected when the path opens but cannot be read, as with a directory; the other prefix is
// for problems in the content.
constexpr const char* opening = "Error while opening configuration file: ";
constexpr const char* reading = "Error while reading configuration file: ";

// The checks for usable values follow a fixed order: {} stops at NumTileX, and a text must set
// NumTileX to get as far as NumTileY. The hint about a missing key belongs only to fields the file
// gave no value. Null counts as missing, but for a written 0 the message must stop after "at least
// 1", which the closing anchor enforces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(
        Failure{"EmptyFile", "", reading,
                "parse error at line 1, column 1: .*unexpected end of input.*"},
        Failure{"TrailingComma", R"({"NumTileX": 1,})", reading, ".*unexpected '\\}'.*"},
        Failure{"ByteOrderMark", "\xEF\xBB\xBF{}", reading, ".*byte-order mark.*"},
        Failure{"FloatForInteger", R"({"TileSize": 16.0})", reading,
                "field TileSize: found the number 16\\.0, expected an integer written without "
                "fraction or exponent"},
        Failure{"StringForInteger", R"({"TileSize": "16"})", reading,
                "field TileSize: found the string \"16\", expected an integer"},
        Failure{"NumberForBoolean", R"({"DebugMode": 1})", reading,
                "field DebugMode: found the number 1, expected true or false"},
        Failure{"TopLevelArray", "[]", reading,
                "found an array as the whole configuration, expected an object"},
        Failure{"EmptyObjectIsNotUsable", "{}", reading,
                "NumTileX is 0, but it must be at least 1 \\(the file does not set NumTileX: a "
                "missing key counts as 0, and every key of config\\.json is needed\\)"},
        Failure{"TopLevelNullIsNotUsable", "null", reading,
                "NumTileX is 0, but it must be at least 1 \\(the file does not set NumTileX: .*"},
        Failure{"ZeroWrittenIsNotUsable", R"({"NumTileX": 4, "NumTileY": 0})", reading,
                "NumTileY is 0, but it must be at least 1"},
        Failure{"NullCountsAsMissing", R"({"NumTileX": null})", reading,
                "NumTileX is 0, but it must be at least 1 \\(the file does not set NumTileX: .*"},
        Failure{"AnimImagesAboveTileSize",
                R"({"NumTileX": 4, "NumTileY": 4, "TileSize": 8, "NumCharacterAnimImages": 9})",
                reading, "NumCharacterAnimImages is 9, but it must be from 1 to TileSize \\(8\\)"},
        Failure{"DebugScreenEmpty",
                R"({"NumTileX": 4, "NumTileY": 4, "TileSize": 8, "NumCharacterAnimImages": 1,
                    "NumTileForDebug": -4})",
                reading, "NumTileX is 4, NumTileY 4, NumTileForDebug -4 and TileSize 8, but .*"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadTest, MissingFileNamesThePath) {
  const std::string path = (dir / "missing.json").string();
  EXPECT_EXIT(Load(path), ::testing::ExitedWithCode(1),
              fatalLine(opening, "open " + escapeRegex(path) + ": No such file or directory"));
}

TEST_F(LoadTest, FloorFileHoldingNulIsRefusedNotCut) {
  // The system would end the name at the NUL and open the file "a".
  write("a", "0\n");
  const std::string path = write("config.json", R"({"FloorFile": "a\u0000b.txt"})");
  EXPECT_EXIT(Load(path), ::testing::ExitedWithCode(1),
              fatalLine(reading, escapeRegex(R"(field FloorFile: found the string "a\u0000b.txt", )"
                                             "expected a string without NUL characters (U+0000)")));
}

TEST_F(LoadTest, PathIsShownEscapedAndBounded) {
  // A name from the command line may hold a line feed, DEL or anything else, and be longer than
  // any the system opens; the fatal line stays one line of bounded length.
  const std::string path = (dir / "a\nb\x7f\x1b[2J").string() + std::string(100000, 'z');
  EXPECT_EXIT(Load(path), ::testing::ExitedWithCode(1),
              fatalLine(opening, "open " + escapeRegex((dir / "a\\x0Ab\\x7F\\x1B[2J").string()) +
                                     "z{0,4096}\\.\\.\\.z{0,4096}: File name too long"));
}

TEST_F(LoadTest, EmptyPathFailsToOpen) {
  EXPECT_EXIT(Load(""), ::testing::ExitedWithCode(1),
              fatalLine(opening, "open : No such file or directory"));
}

// A directory can be opened for reading and only the read fails, hence the verb read after the
// opening prefix.
TEST_F(LoadTest, DirectoryFailsToRead) {
  EXPECT_EXIT(Load(dir.string()), ::testing::ExitedWithCode(1),
              fatalLine(opening, "read " + escapeRegex(dir.string()) + ": Is a directory"));
}

TEST_F(LoadTest, UnreadableFileFailsToOpen) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const std::string path = write("secret.json", "{}");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EXIT(Load(path), ::testing::ExitedWithCode(1),
              fatalLine(opening, "open " + escapeRegex(path) + ": Permission denied"));
}

constexpr const char* nulAtStart =
    "parse error at line 1, column 1: syntax error - unexpected NUL byte \\(U\\+0000\\), which "
    "JSON allows nowhere";

// The file is read as it is parsed: a 2 GiB file of NUL bytes, read whole, would not fit in an
// address space of a few megabytes more than the process already has.
TEST_F(LoadTest, HugeFileEndsAtItsFirstProblemInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any small limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any small limit";
#endif
#endif
  const std::string path = write("huge.json", "");
  fs::resize_file(path, std::uintmax_t{2} << 30);  // sparse: no disk space taken
  std::int64_t pages = 0;
  // The first number in statm is the size of the address space in pages.
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  // Allows 64 MiB more than the present size: 5000 pages of 4096 bytes would give 20480000 +
  // 67108864 = 87588864 bytes, far below the 2 GiB of the file. It is applied inside the child, so
  // the test process keeps its own limit.
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (64 << 20)),
                     RLIM_INFINITY};
  EXPECT_EXIT(
      {
        setrlimit(RLIMIT_AS, &limit);
        Load(path);
      },
      ::testing::ExitedWithCode(1), fatalLine(reading, nulAtStart));
}

// A problem is reported as soon as its bytes are read: the pipe's writer stays open, so a
// reader that waited for the end of the file would wait until the deadline ends it.
TEST_F(LoadTest, ProblemIsReportedBeforeTheEndOfTheFile) {
  struct Fed {
    std::string bytes;
    const char* messageRegex;
  };
  const std::vector<Fed> cases = {
      {std::string(1, '\0'), nulAtStart},
      {"{\n  \"NumTileX\": 1,\n  \0"s,
       "parse error at line 3, column 3: syntax error - unexpected NUL byte .*"},
      {R"({"NumTileX": 1,})", ".*line 1, column 16: .*unexpected '\\}'.*"},
      {"\xEF\xBB\xBF", ".*byte-order mark.*"},
      {"\xEF\xBB{", ".*invalid BOM.*"},
      {R"({"NumTileX": 12x)", ".*line 1, column 16: .*invalid literal.*"},
  };
  for (const Fed& fed : cases) {
    SCOPED_TRACE(fed.messageRegex);
    const fs::path fifo = dir / "fed.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading and writing, so that neither end waits for the other.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The leading :: picks the system call, which the fixture's own write would hide. The few
    // bytes fit in the pipe's buffer, so the call does not wait for a reader.
    ASSERT_EQ(::write(writer, fed.bytes.data(), fed.bytes.size()),
              static_cast<ssize_t>(fed.bytes.size()));
    // A child still waiting after 30 seconds is killed by the alarm signal. That is not exit code
    // 1, so a hang becomes a failure.
    EXPECT_EXIT(
        {
          alarm(30);
          Load(fifo.string());
        },
        ::testing::ExitedWithCode(1), fatalLine(reading, fed.messageRegex));
    close(writer);
    // The next round uses the same name, and mkfifo fails when it exists.
    fs::remove(fifo);
  }
}

}  // namespace
}  // namespace qtree::configuration
