/*
 * Checks how the bytes of a floor file become rows or a quadtree, which log lines come of it, and
 * how a floor takes over, keeps or frees what was read. The fixtures build on each other: FloorLog
 * fixes the clock and time zone and collects the logger's output, and FloorFileTest adds a
 * temporary folder and restores the global configuration afterwards. The table-driven tests feed
 * byte strings to the reader in pieces of several sizes, since the result must not depend on where
 * a read ends. The later tests set the configuration first, then go through Init, Load,
 * LoadFloorFile, Take, Swap and FreeGradually for both kinds that read a file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"
#include "log/log.hpp"

namespace qtree::floor {
namespace {

using quadtree::Rows;
using ::testing::ElementsAre;

// Has to agree with the time set in SetUp, trailing blank included: Messages() cuts these 20
// characters off the front of each line.
constexpr std::string_view kPrefix = "2024/03/05 14:07:09 ";

// Captures the logger's output and splits it into messages.
class FloorLog : public ::testing::Test {
 protected:
  // The time zone is set before the clock is used, so that the expected prefix holds on a machine
  // in any zone; tzset() makes the C library take up the changed TZ.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    log::SetClockForTesting([] { return std::time_t{1709647629}; });  // 2024-03-05 14:07:09
    // The sink refers to this fixture, so TearDown has to take it out again before the fixture is
    // destroyed.
    log::SetSinkForTesting([this](std::string_view bytes) { out_.append(bytes); });
  }
  void TearDown() override {
    log::SetSinkForTesting({});
    log::SetClockForTesting({});
  }

  // The messages of the lines written so far, each checked for the prefix.
  std::vector<std::string> Messages() {
    // Flushed first, so that lines the logger may still hold back are in out_ before it is split.
    log::Flush();
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (at < out_.size()) {
      const std::size_t lineFeed = out_.find('\n', at);
      EXPECT_NE(lineFeed, std::string::npos) << "unterminated line";
      // Without this break npos + 1 would wrap to 0 and the loop would start over from the first
      // line without end.
      if (lineFeed == std::string::npos) break;
      std::string line = out_.substr(at, lineFeed - at);
      EXPECT_EQ(line.substr(0, kPrefix.size()), kPrefix);
      // substr throws when its start lies past the end, so a line shorter than the prefix gives an
      // empty message here and the failure comes from the check above.
      messages.push_back(line.substr(std::min(kPrefix.size(), line.size())));
      at = lineFeed + 1;
    }
    return messages;
  }

  // Messages() does not empty it: a test that looks at a second run on its own clears it in
  // between.
  std::string out_;
};

// One input with the rows and messages it must give. The bytes are a std::string because they may
// hold a zero byte, and the name becomes part of the test's name.
struct ReadCase {
  std::string name;
  std::string bytes;
  Rows rows;
  std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of the type;
// without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Cells are counted by byte, messages by character: E2 82 AC followed by 7 gives the row 0, 0, 0,
// 7 but two messages. A byte that is part of no valid UTF-8 sequence gets a message of its own. A
// carriage return is dropped just before a line feed or at the end of the file; elsewhere, as in
// "8\r9", it is a cell of value 0. The nine escaped characters of InvisibleCharactersEscaped take
// 24 bytes, hence 24 zeros.
std::vector<ReadCase> ReadCases() {
  // Literals are split after a hex escape because the escape takes in every hex digit that
  // follows: "\xA91" would be one escape, not a byte and a digit. The string with a zero byte
  // gives its length, or it would end at that byte.
  return {
      {"TwoLines", "012\n34", {{0, 1, 2}, {3, 4}}, {"0 ok", "1 ok", "2 ok", "3 ok", "4 ok"}},
      {"CrLf", "012\r\n34\r\n", {{0, 1, 2}, {3, 4}}, {"0 ok", "1 ok", "2 ok", "3 ok", "4 ok"}},
      {"FinalLineFeedAddsNoRow", "012\n", {{0, 1, 2}}, {"0 ok", "1 ok", "2 ok"}},
      {"EmptyLineIsEmptyRow", "01\n\n2", {{0, 1}, {}, {2}}, {"0 ok", "1 ok", "2 ok"}},
      {"EmptyFile", "", {}, {}},
      {"OnlyLineFeed", "\n", {{}}, {}},
      {"CrAtEndOfLastLine", "56\r", {{5, 6}}, {"5 ok", "6 ok"}},
      {"LoneCrLine", "7\n\r", {{7}, {}}, {"7 ok"}},
      {"CrInsideLineIsACharacter",
       "8\r9",
       {{8, 0, 9}},
       {"8 ok", "0 parse \"\\r\": invalid syntax", "9 ok"}},
      {"LetterThenDigit", "a9", {{0, 9}}, {"0 parse \"a\": invalid syntax", "9 ok"}},
      {"MinusIsACharacter", "-1", {{0, 1}}, {"0 parse \"-\": invalid syntax", "1 ok"}},
      {"BlankAndQuote",
       " \"\\",
       {{0, 0, 0}},
       {"0 parse \" \": invalid syntax", "0 parse \"\\\"\": invalid syntax",
        "0 parse \"\\\\\": invalid syntax"}},
      {"TwoByteLetter",
       "\xC3\xA9"
       "1",
       {{0, 0, 1}},
       {"0 parse \"\xC3\xA9\": invalid syntax", "1 ok"}},
      {"ThreeByteSign",
       "\xE2\x82\xAC"
       "7",
       {{0, 0, 0, 7}},
       {"0 parse \"\xE2\x82\xAC\": invalid syntax", "7 ok"}},
      {"FourByteCharacter",
       "\xF0\x9F\x98\x80",
       {{0, 0, 0, 0}},
       {"0 parse \"\xF0\x9F\x98\x80\": invalid syntax"}},
      {"InvalidByteStandsAlone",
       "\xFF"
       "5",
       {{0, 5}},
       {"0 parse \"\\xff\": invalid syntax", "5 ok"}},
      {"TruncatedSequenceIsBytes",
       "\xE2\x82"
       "3",
       {{0, 0, 3}},
       {"0 parse \"\\xe2\": invalid syntax", "0 parse \"\\x82\": invalid syntax", "3 ok"}},
      {"TruncatedAtLineEnd", "4\xC3\n", {{4, 0}}, {"4 ok", "0 parse \"\\xc3\": invalid syntax"}},
      {"OverlongIsBytes",
       "\xC0\x80",
       {{0, 0}},
       {"0 parse \"\\xc0\": invalid syntax", "0 parse \"\\x80\": invalid syntax"}},
      {"SurrogateIsBytes",
       "\xED\xA0\x80",
       {{0, 0, 0}},
       {"0 parse \"\\xed\": invalid syntax", "0 parse \"\\xa0\": invalid syntax",
        "0 parse \"\\x80\": invalid syntax"}},
      // Characters that would end the line or reorder what a terminal shows
      // are escaped by code point; other multi-byte characters stay as read.
      {"InvisibleCharactersEscaped",
       "\xC2\x85\xC2\x9B\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAE\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C"
       "\xE2\x80\x8B",
       {std::vector<std::int64_t>(24, 0)},
       {"0 parse \"\\u0085\": invalid syntax", "0 parse \"\\u009b\": invalid syntax",
        "0 parse \"\\u2028\": invalid syntax", "0 parse \"\\u2029\": invalid syntax",
        "0 parse \"\\u202e\": invalid syntax", "0 parse \"\\u2066\": invalid syntax",
        "0 parse \"\\u200f\": invalid syntax", "0 parse \"\\u061c\": invalid syntax",
        "0 parse \"\xE2\x80\x8B\": invalid syntax"}},
      {"ControlByteEscaped",
       std::string("\0\t", 2),
       {{0, 0}},
       {"0 parse \"\\x00\": invalid syntax", "0 parse \"\\t\": invalid syntax"}},
  };
}

class FloorReadTest : public FloorLog, public ::testing::WithParamInterface<ReadCase> {};

// In pieces of one byte a three-byte character arrives over three reads, and the carriage return
// and line feed of one line end over two; each must still count as one, so rows and messages are
// the same for every piece size.
TEST_P(FloorReadTest, RowsAndDiagnostics) {
  const ReadCase& c = GetParam();
  // Whole, and in pieces that split lines, line ends and characters.
  for (std::int64_t chunk : {std::int64_t{1} << 20, std::int64_t{1}, std::int64_t{2}}) {
    out_.clear();
    BytesSource source(c.bytes, chunk);
    EXPECT_EQ(readFloor(source, "t"), c.rows) << "chunk " << chunk;
    EXPECT_EQ(Messages(), c.messages) << "chunk " << chunk;
  }
}

// Skip silences the messages for invalid characters as well as the "ok" ones: "a9" still gives 0,
// 9, but nothing is logged.
TEST_P(FloorReadTest, SkippedDiagnosticsLeaveRowsAlone) {
  const ReadCase& c = GetParam();
  BytesSource source(c.bytes);
  EXPECT_EQ(readFloor(source, "t", Diagnostics::Skip), c.rows);
  EXPECT_THAT(Messages(), ElementsAre());
}

// The case's name is the test's suffix, so names must differ from each other and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FloorReadTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return info.param.name; });

// Holds the expected length of each row instead of its cells, as rows here run to 65535 cells.
struct LimitCase {
  std::string name;
  std::string bytes;
  std::vector<std::size_t> rowLengths;
  std::vector<std::string> messages;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// The limit counts the bytes before the line feed, a carriage return included, though that return
// is no cell. So 65534 digits and a return are 65535 bytes and give a row of 65534 cells, while
// 65535 digits and a return are one byte too many. A line over the limit is dropped with all that
// follows it; the rows before it stay.
std::vector<LimitCase> LimitCases() {
  const std::string atLimit(65535, '3');
  const std::string overLimit(65536, '3');
  const std::string tooLong =
      "reading floor file t stopped at line 2: line longer than 65535 bytes; "
      "the rest of the file is ignored";
  return {
      {"LongestLineIsRead", atLimit + "\n1", {65535, 1}, {}},
      {"LongestLastLineIsRead", "1\n" + atLimit, {1, 65535}, {}},
      {"CarriageReturnCounts", "1\n" + atLimit.substr(1) + "\r\n1", {1, 65534, 1}, {}},
      {"FirstLineTooLong",
       overLimit + "\n1\n",
       {},
       {"reading floor file t stopped at line 1: line longer than 65535 bytes; "
        "the rest of the file is ignored"}},
      {"LaterLineTooLongKeepsEarlierRows", "12\n" + overLimit + "\n1\n", {2}, {tooLong}},
      {"LastLineTooLong", "12\n" + overLimit, {2}, {tooLong}},
      {"CarriageReturnMakesItTooLong", "12\n" + atLimit + "\r\n1", {2}, {tooLong}},
  };
}

class FloorLineLimitTest : public FloorLog, public ::testing::WithParamInterface<LimitCase> {};

// Pieces of 1000 bytes spread a line of 65535 bytes over at least 66 reads, so the length has to
// be added up across them.
TEST_P(FloorLineLimitTest, LineLimit) {
  const LimitCase& c = GetParam();
  for (std::int64_t chunk : {std::int64_t{1} << 20, std::int64_t{1000}}) {
    out_.clear();
    BytesSource source(c.bytes, chunk);
    // Skip drops the message for each character but not the one saying that reading stopped, which
    // is still expected below.
    const Rows rows = readFloor(source, "t", Diagnostics::Skip).ToRows();
    std::vector<std::size_t> lengths;
    for (const auto& row : rows) lengths.push_back(row.size());
    EXPECT_EQ(lengths, c.rowLengths) << "chunk " << chunk;
    EXPECT_EQ(Messages(), c.messages) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorLineLimitTest, ::testing::ValuesIn(LimitCases()),
                         [](const auto& info) { return info.param.name; });

// Gives its bytes, then fails.
class FailingSource : public ByteSource {
 public:
  // Keeps a view, not a copy: the bytes passed in must outlive the source.
  explicit FailingSource(std::string_view bytes) : bytes_(bytes) {}
  // Hands out at most size bytes a call and fails on the call after the last of them. A failure is
  // -1 with the error text set; 0 would mean the end of the file.
  std::int64_t Read(char* buffer, std::int64_t size, std::string& error) override {
    if (bytes_.empty()) {
      error = "disk on fire";
      return -1;
    }
    const std::size_t n = std::min(bytes_.size(), static_cast<std::size_t>(size));
    bytes_.copy(buffer, n);
    bytes_.remove_prefix(n);
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string_view bytes_;
};

// The 34 has no line feed when the read fails, so it gives neither a row nor messages. At a proper
// end of file the same bytes would be a second row, as in the case TwoLines.
TEST_F(FloorLog, ReadErrorKeepsWholeLinesAndSaysSo) {
  FailingSource source("12\n34");
  EXPECT_EQ(readFloor(source, "floor.txt"), (Rows{{1, 2}}));
  EXPECT_THAT(Messages(), ElementsAre("1 ok", "2 ok",
                                      "reading floor file floor.txt stopped at line 2: disk on "
                                      "fire; the rest of the file is ignored"));
}

class FloorFileTest : public FloorLog {
 protected:
  void SetUp() override {
    FloorLog::SetUp();
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ =
        std::filesystem::temp_directory_path() / ("floor_init_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // Tests change the global configuration freely; this copy is put back in TearDown so that no
    // setting reaches the next test.
    saved_ = configuration::Global;
  }
  void TearDown() override {
    configuration::Global = saved_;
    std::filesystem::remove_all(dir_);
    FloorLog::TearDown();
  }
  // The stream is a temporary, closed at the end of its statement, so the whole file is written
  // before the path is returned. Writing to a name again replaces the file.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
  configuration::Configuration saved_;
};

TEST_F(FloorFileTest, ReadsFileByPath) {
  const std::string path = Write("floor.txt", "01\r\nx2");
  EXPECT_EQ(readFloorFromFile(path), (Rows{{0, 1}, {0, 2}}));
  EXPECT_THAT(Messages(), ElementsAre("0 ok", "1 ok", "0 parse \"x\": invalid syntax", "2 ok"));
}

// One byte a cell and at most sixteen a row, whatever the shape: the file's size bounds what
// the reader sets aside, and what the rows do not take is given back.
TEST_F(FloorFileTest, RowsTakeAByteACell) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t rows, cells;
  };
  std::string ragged;
  // Row lengths run from 0 to 49 over and over: 60 rounds of 1225 cells make the 73500 expected
  // below, with the carriage returns not counted.
  for (int y = 0; y < 3000; ++y)
    ragged += std::string(static_cast<std::size_t>(y % 50), '3') + "\r\n";
  const Case cases[] = {
      {"one-cell lines",
       [] {
         std::string t;
         for (int y = 0; y < 20000; ++y) t += "0\n";
         return t;
       }(),
       20000, 20000},
      {"long lines", std::string(4000, '1') + "\n" + std::string(4000, '2'), 2, 8000},
      {"ragged with empty lines", ragged, 3000, 73500},
  };
  for (const Case& c : cases) {
    const quadtree::ByteRows rows =
        readFloorFromFile(Write("shape.txt", c.text), Diagnostics::Skip);
    EXPECT_EQ(rows.rowCount(), c.rows) << c.name;
    EXPECT_EQ(rows.cellCount(), c.cells) << c.name;
    // For the long lines this allows 8000 + 2 * 16 = 8032 bytes beside the object itself, where
    // cells of eight bytes would take 64000.
    EXPECT_LE(rows.Bytes(), static_cast<std::int64_t>(sizeof rows) + c.cells + 16 * c.rows)
        << c.name;
  }
}

TEST_F(FloorFileTest, DirectoryGivesNoRowsAndAWarning) {
  EXPECT_EQ(readFloorFromFile(dir_.string()), Rows{});
  EXPECT_THAT(Messages(), ElementsAre("reading floor file " + dir_.string() +
                                      " stopped at line 1: Is a directory; the rest of the file "
                                      "is ignored"));
}

TEST_F(FloorFileTest, MissingFileIsFatal) {
  const std::string path = (dir_ / "missing.txt").string();
  // The statement runs in a child process whose standard error is matched. The fixture's sink is
  // taken out there, or the message would go into the child's out_ and not be seen. The pattern
  // takes any date.
  EXPECT_EXIT(
      {
        log::SetSinkForTesting({});
        readFloorFromFile(path);
      },
      ::testing::ExitedWithCode(1),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} open " + path +
          ": No such file or directory\n$");
}

// A name is shown escaped, so that a line feed or a terminal control in it
// can neither break the log line nor restyle the terminal.
TEST_F(FloorFileTest, NamesInMessagesAreEscaped) {
  const auto strange = dir_ / "line\nfeed\x1b[31m";
  std::filesystem::create_directories(strange);
  EXPECT_EQ(readFloorFromFile(strange.string()), Rows{});
  EXPECT_THAT(Messages(), ElementsAre("reading floor file " + dir_.string() +
                                      "/line\\x0Afeed\\x1B[31m stopped at line 1: Is a "
                                      "directory; the rest of the file is ignored"));
  // The class [^\n] lets the match succeed only if no raw line feed stands between "open" and the
  // escaped name.
  EXPECT_EXIT(
      {
        log::SetSinkForTesting({});
        readFloorFromFile((dir_ / "missing\n.txt").string());
      },
      ::testing::ExitedWithCode(1),
      "open [^\n]*/missing\\\\x0A\\.txt: No such file or directory\n$");
}

// Here width and height are what GetWidth() and GetHeight() must return; the tree's own size is
// expected separately.
struct InitCase {
  std::string name;
  std::int64_t floorKind;
  std::string fileBytes;
  std::int64_t width, height;
  Rows fullContent;
  std::int64_t quadtreeWidth, quadtreeHeight;
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

// For the same bytes the kept rows report a width of 1 although the second row has 4 cells, while
// the tree is 4 wide. With kind 2 fullContent stays empty and GetWidth() and GetHeight() give 0.
std::vector<InitCase> InitCases() {
  return {
      {"GridReadsNoFile", 0, "", 0, 0, {}, 0, 0},
      {"FileKeepsRows", 1, "0\n1234\n", 1, 2, {{0}, {1, 2, 3, 4}}, 0, 0},
      {"EmptyFile", 1, "", 0, 0, {}, 0, 0},
      {"QuadtreeKeepsOnlyTheTree", 2, "0\n1234\n", 0, 0, {}, 4, 2},
      {"OtherKindReadsNoFile", 7, "", 0, 0, {}, 0, 0},
  };
}

class FloorInitTest : public FloorFileTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(FloorInitTest, SizesWindowAndLoadsSource) {
  const InitCase& c = GetParam();
  // Width and height differ so that a window with the two exchanged would fail: it must have 3
  // rows of 5 zeros, whatever the kind and the file's size.
  configuration::Global.NumTileX = 5;
  configuration::Global.NumTileY = 3;
  configuration::Global.FloorKind = c.floorKind;
  // Kinds that read no file must not touch it: a missing path would end the test.
  configuration::Global.FloorFile = c.floorKind == 1 || c.floorKind == 2
                                        ? Write("floor.txt", c.fileBytes)
                                        : (dir_ / "missing.txt").string();
  Floor floor;
  floor.Init();
  EXPECT_EQ(floor.content, Rows(3, std::vector<std::int64_t>(5, 0)));
  EXPECT_EQ(floor.fullContent, c.fullContent);
  EXPECT_EQ(floor.GetWidth(), c.width);
  EXPECT_EQ(floor.GetHeight(), c.height);
  EXPECT_EQ(floor.quadtreeContent.width, c.quadtreeWidth);
  EXPECT_EQ(floor.quadtreeContent.height, c.quadtreeHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorInitTest, ::testing::ValuesIn(InitCases()),
                         [](const auto& info) { return info.param.name; });

// No columns still means four rows, each of them empty, rather than an empty window.
TEST_F(FloorFileTest, InitMakesWindowWithoutCells) {
  configuration::Global.NumTileX = 0;
  configuration::Global.NumTileY = 4;
  configuration::Global.FloorKind = 0;
  Floor floor;
  floor.Init();
  EXPECT_EQ(floor.content, Rows(4, std::vector<std::int64_t>{}));
}

// Reading again takes a new floor whole or not at all: what cannot be read leaves every part of
// the floor as it was, and says why.
TEST_F(FloorFileTest, LoadAgainKeepsTheFloorWhenTheFileCannotBeRead) {
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string fifo = (dir_ / "fifo").string();
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so Load has to
  // turn it down without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, why;
  };
  const Case cases[] = {
      {missing, "open " + missing + ": No such file or directory"},
      {dir_.string(), "open " + dir_.string() + ": it is a folder, not a floor file"},
      {fifo, "open " + fifo + ": not a regular file"},
  };
  // Each kind keeps its floor in different members, so both are gone through.
  for (std::int64_t kind : {1, 2}) {
    configuration::Global.NumTileX = 5;
    configuration::Global.NumTileY = 3;
    configuration::Global.FloorKind = kind;
    configuration::Global.FloorFile = Write("floor.txt", "0\n1234\n");
    Floor floor;
    floor.Init(Diagnostics::Skip);
    const Floor before = floor;
    for (const Case& c : cases) {
      // Load returns the reason, where Init would end the process with it.
      EXPECT_EQ(floor.Load(c.path, Diagnostics::Skip, FloorRead::Again), c.why);
      EXPECT_EQ(floor.fullContent, before.fullContent) << c.path;
      EXPECT_EQ(floor.quadtreeContent.GetAsText("t"), before.quadtreeContent.GetAsText("t"))
          << c.path;
      EXPECT_EQ(floor.rowLengths, before.rowLengths) << c.path;
      EXPECT_EQ(floor.fileStamp, before.fileStamp) << c.path;
    }
    // A good file after the failed ones must still be taken: its third row is 444, so the cell at
    // 2, 2 is 4, and row 1 is the single 3.
    const std::string next = Write("next.txt", "22\n3\n444\n");
    EXPECT_EQ(floor.Load(next, Diagnostics::Skip, FloorRead::Again), std::nullopt);
    EXPECT_EQ(floor.RowCount(), 3);
    EXPECT_EQ(floor.CellAt(2, 2), 4);
    EXPECT_EQ(floor.RowLength(1), 1);
    EXPECT_EQ(floor.fileStamp, StampFile(next));
  }
}

// A floor file read apart from any floor (as a reload reads it beside the loop) gives what Load
// gives, the same logger lines included, and the floor then takes the very storage that was read:
// moved in, not copied.
TEST_F(FloorFileTest, AFloorReadApartIsTakenWholeWithoutACopy) {
  // The x and the empty line make the log differ from a plain run of "ok" lines, so that comparing
  // the two logs says something.
  const std::string text = "0\n1x34\n\n22\n";
  for (std::int64_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    configuration::Global.NumTileX = 5;
    configuration::Global.NumTileY = 3;
    configuration::Global.FloorKind = kind;
    configuration::Global.FloorFile = Write("floor.txt", "9\n");
    // Goes through Load and serves as the model for the floor that is read apart and then taken.
    Floor loaded;
    loaded.Init(Diagnostics::Skip);
    const std::string next = Write("next.txt", text);
    out_.clear();
    ASSERT_EQ(loaded.Load(next, Diagnostics::Write, FloorRead::Again), std::nullopt);
    const std::vector<std::string> loadLines = Messages();

    Floor floor;
    floor.Init(Diagnostics::Skip);
    const Floor before = floor;
    out_.clear();
    LoadedFloor read;
    ASSERT_EQ(LoadFloorFile(next, kind, Diagnostics::Write, FloorRead::Again, read), std::nullopt);
    EXPECT_EQ(Messages(), loadLines);
    EXPECT_EQ(read.kind, kind);
    EXPECT_EQ(read.stamp, StampFile(next));
    // Nothing of the floor changed while it was read.
    EXPECT_EQ(floor.fullContent, before.fullContent);
    EXPECT_EQ(floor.quadtreeContent.GetAsText("t"), before.quadtreeContent.GetAsText("t"));
    EXPECT_EQ(floor.fileStamp, before.fileStamp);

    // Noted before Take moves the floor away. Row 1 is 1x34, which has cells to point at; for the
    // tree it is the array of groups.
    const void* storage = kind == 1 ? static_cast<const void*>(read.rows.row(1).cells)
                                    : static_cast<const void*>(read.tree.groups.data());
    floor.Take(std::move(read));
    EXPECT_EQ(floor.fullContent, loaded.fullContent);
    EXPECT_EQ(floor.quadtreeContent.GetAsText("t"), loaded.quadtreeContent.GetAsText("t"));
    EXPECT_EQ(floor.rowLengths, loaded.rowLengths);
    EXPECT_EQ(floor.fileStamp, loaded.fileStamp);
    EXPECT_EQ(kind == 1 ? static_cast<const void*>(floor.fullContent.row(1).cells)
                        : static_cast<const void*>(floor.quadtreeContent.groups.data()),
              storage);

    // Swapped for another read, the floor hands over the storage it held instead of freeing it.
    LoadedFloor again;
    ASSERT_EQ(
        LoadFloorFile(Write("again.txt", "5\n"), kind, Diagnostics::Skip, FloorRead::Again, again),
        std::nullopt);
    // Swap exchanges the storage and the stamp together: the floor now holds the 5, and what it
    // held before, stamp of next.txt included, is in again.
    floor.Swap(again);
    EXPECT_EQ(floor.CellAt(0, 0), 5);
    EXPECT_EQ(floor.RowCount(), 1);
    EXPECT_EQ(kind == 1 ? static_cast<const void*>(again.rows.row(1).cells)
                        : static_cast<const void*>(again.tree.groups.data()),
              storage);
    EXPECT_EQ(again.stamp, StampFile(next));
  }
}

// A read told to stop ends at its next piece of the file and gives no floor, whole as the part
// read may look; a control that only passes the bytes on changes nothing.
TEST_F(FloorFileTest, AReadToldToStopGivesNoFloor) {
  // 64 lines of 65 bytes are 4160 bytes, which takes 42 reads of at most 100 bytes.
  std::string text;
  for (int y = 0; y < 64; ++y) text += std::string(64, '3') + "\n";
  const std::string path = Write("floor.txt", text);
  for (std::int64_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    std::atomic<bool> stop{false};
    std::int64_t reads = 0;
    ReadControl control;
    control.stop = &stop;
    // Pieces of 100 bytes: the stop comes after the third.
    control.through = [&](ByteSource& file, char* buffer, std::int64_t size, std::string& error) {
      // The third call still passes its bytes on. The next read sees the flag before it gets here
      // and reports an end of file, so the count stays at 3, and LoadFloorFile turns that end into
      // the "stopped" error.
      if (++reads == 3) stop = true;
      return file.Read(buffer, std::min<std::int64_t>(size, 100), error);
    };
    LoadedFloor read;
    EXPECT_EQ(LoadFloorFile(path, kind, Diagnostics::Skip, FloorRead::Again, read, &control),
              "read " + path + ": stopped");
    EXPECT_EQ(reads, 3);

    stop = false;
    reads = 0;
    control.through = [&](ByteSource& file, char* buffer, std::int64_t size, std::string& error) {
      ++reads;
      return file.Read(buffer, std::min<std::int64_t>(size, 100), error);
    };
    LoadedFloor whole;
    ASSERT_EQ(LoadFloorFile(path, kind, Diagnostics::Skip, FloorRead::Again, whole, &control),
              std::nullopt);
    EXPECT_GT(reads, 40);
    EXPECT_EQ(kind == 1 ? whole.rows.rowCount() : whole.tree.height, 64);
  }
}

// A floor freed a few pages at a time (as the floor watch frees the floor a reload replaced)
// leaves the allocator whole: the storage around the pages given back is its own, and what is
// allocated after it works (the sanitizer build checks every byte of it).
TEST_F(FloorFileTest, AFloorFreedGraduallyLeavesTheAllocatorWhole) {
  std::string text;
  // A fixed start and unsigned arithmetic, which wraps at 32 bits, give the same digits on every
  // run. The upper half of each number is used because the low bits of such a generator repeat
  // after few steps.
  std::uint32_t random = 12345;
  for (int y = 0; y < 700; ++y) {
    for (int x = 0; x < 700; ++x) {
      random = random * 1103515245 + 12345;
      text += static_cast<char>('0' + (random >> 16) % 5);
    }
    text += '\n';
  }
  const std::string path = Write("random.txt", text);
  for (std::int64_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    for (int round = 0; round < 3; ++round) {
      LoadedFloor spent, kept;
      ASSERT_EQ(LoadFloorFile(path, kind, Diagnostics::Skip, FloorRead::Again, spent),
                std::nullopt);
      // Pages enough to give back: a random floor's tree takes a few bytes a cell.
      if (kind == 2) {
        ASSERT_GT(spent.tree.groups.capacity() * sizeof(quadtree::Group) +
                      spent.tree.leafGroups.capacity() * sizeof(quadtree::LeafGroup),
                  1u << 20);
      }
      // For kind 2 the pages of the tree and the row lengths go back to the kernel before their
      // arrays are freed. For kind 1 those arrays are empty, and the rows are freed as usual when
      // FreeGradually returns.
      FreeGradually(std::move(spent));
      // Loaded after the release, so that it can be given the memory just freed; a wrong byte
      // there would show in the cells below.
      ASSERT_EQ(LoadFloorFile(path, kind, Diagnostics::Skip, FloorRead::Again, kept), std::nullopt);
      if (kind == 1) {
        EXPECT_EQ(kept.rows.rowCount(), 700);
        // Each line takes 701 bytes with its line feed, so cell 699 of row 699 is byte 699 * 701 +
        // 699 = 490698, the last digit of the text.
        EXPECT_EQ(kept.rows.row(699).cells[699], text[699 * 701 + 699] - '0');
      } else {
        EXPECT_EQ(kept.tree.GetCell(699, 699), text[699 * 701 + 699] - '0');
        EXPECT_EQ(kept.rowLengths.size(), 700u);
      }
    }
  }
}

}  // namespace
// Loading a floor file, at start or again, removes what killed saves of it left beside it.
TEST_F(FloorFileTest, LoadingRemovesTheLeftOversOfKilledSaves) {
  for (std::int64_t kind : {1, 2}) {
    configuration::Global.NumTileX = 5;
    configuration::Global.NumTileY = 3;
    configuration::Global.FloorKind = kind;
    configuration::Global.FloorFile = Write("floor.txt", "0\n1234\n");
    // The left-over lies beside the floor file, named after it: a dot, the file's name, ".save-"
    // and eight hex digits.
    const std::string leftOver = Write(".floor.txt.save-0123abcd", "half");
    Floor floor;
    floor.Init(Diagnostics::Skip);
    EXPECT_FALSE(std::filesystem::exists(leftOver)) << kind;
    const std::string next = Write("next.txt", "22\n3\n444\n");
    // Written after Init, so it is the second load, given this path, that has to remove it.
    const std::string nextLeftOver = Write(".next.txt.save-0123abcd", "half");
    EXPECT_EQ(floor.Load(next, Diagnostics::Skip, FloorRead::Again), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(nextLeftOver)) << kind;
  }
}

}  // namespace qtree::floor
