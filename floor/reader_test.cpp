// The quadtree floor's reader builds the tree while it reads: whatever the file's shape and
// however reading ends, the tree must be the one MakeFromRows makes of the rows readFloor
// gives, and the lines written the same, in the same order, with one thread or two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "floor/floor.hpp"
#include "log/log.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/test_colours.hpp"

namespace qtree::floor {
namespace {

using quadtree::ByteRows;
using quadtree::Quadtree;

// Captures the logger's output.
class StreamedFloor : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the clock held at one value, the time cannot make the captured lines of two readings
    // differ, so they can be compared as plain text.
    log::SetClockForTesting([] { return std::time_t{1709647629}; });
    // The sink holds `this`, so TearDown has to take it away before the fixture and its out_ are
    // gone.
    log::SetSinkForTesting([this](std::string_view bytes) { out_.append(bytes); });
  }
  void TearDown() override {
    log::SetSinkForTesting({});
    log::SetClockForTesting({});
  }
  std::string TakeOutput() {
    // Lines the logger still holds must reach out_ before it is taken. The swap then leaves out_
    // empty, so the next call returns only what was logged after this one.
    log::Flush();
    std::string out;
    out.swap(out_);
    return out;
  }

  std::string out_;
};

// Same nodes, same storage group by group, same counts.
void ExpectSameTree(const Quadtree& streamed, const Quadtree& made, const std::string& what) {
  EXPECT_EQ(streamed.width, made.width) << what;
  EXPECT_EQ(streamed.height, made.height) << what;
  EXPECT_EQ(streamed.root, made.root) << what;
  EXPECT_EQ(streamed.rootWidth, made.rootWidth) << what;
  EXPECT_EQ(streamed.rootHeight, made.rootHeight) << what;
  EXPECT_EQ(streamed.values, made.values) << what;
  // This one is an ASSERT because the loop indexes both vectors by the size of `made`. A failure
  // leaves only this helper: the calling test goes on to its next check.
  ASSERT_EQ(streamed.groups.size(), made.groups.size()) << what;
  for (std::size_t i = 0; i < made.groups.size(); ++i) {
    // Groups are compared at the same index, so a tree of the same shape whose groups are stored
    // in another order fails too.
    ASSERT_EQ(streamed.groups[i].child, made.groups[i].child) << what << " group " << i;
  }
  ASSERT_EQ(streamed.leafGroups.size(), made.leafGroups.size()) << what;
  for (std::size_t i = 0; i < made.leafGroups.size(); ++i) {
    ASSERT_EQ(streamed.leafGroups[i].value, made.leafGroups[i].value) << what << " leaves " << i;
  }
  EXPECT_EQ(streamed.nodeCount, made.nodeCount) << what;
  EXPECT_EQ(streamed.leafCount, made.leafCount) << what;
  EXPECT_EQ(streamed.depth, made.depth) << what;
  EXPECT_EQ(streamed.leavesOfSize, made.leavesOfSize) << what;
  if (made.nodeCount < 20000) {
    EXPECT_EQ(streamed.GetAsText("t"), made.GetAsText("t")) << what;
  }
}

// Apart from comparing with MakeFromRows, which is the same builder: every cell of the root's
// square holds the rows' value, or -1 where the rows hold none, and no four equal leaves are
// left unmerged.
void ExpectTreeOfRows(const Quadtree& tree, const ByteRows& rows, const std::string& what) {
  // The window below takes eight bytes a cell, so roots of more than 4194304 cells are passed
  // over. A root of 2048 by 2048 is exactly that many and is still checked.
  if (tree.rootWidth * tree.rootHeight > (std::int64_t{1} << 22)) return;
  quadtree::Rows window(static_cast<std::size_t>(tree.rootHeight),
                        std::vector<std::int64_t>(static_cast<std::size_t>(tree.rootWidth)));
  tree.GetContent(0, 0, window);
  for (std::int64_t y = 0; y < tree.rootHeight; ++y) {
    // Below the last row the length is 0, so row(y) is not asked for a row that does not exist and
    // the whole line is expected to be -1.
    const std::int64_t length = y < rows.rowCount() ? rows.row(y).count : 0;
    for (std::int64_t x = 0; x < tree.rootWidth; ++x) {
      const std::int64_t expected = x < length ? rows.row(y).cells[x] : -1;
      ASSERT_EQ(window[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)], expected)
          << what << " cell " << x << "," << y;
    }
  }
  for (const quadtree::LeafGroup& group : tree.leafGroups) {
    const auto& v = group.value;
    EXPECT_FALSE(v[0] == v[1] && v[0] == v[2] && v[0] == v[3]) << what;
  }
  for (const quadtree::Group& group : tree.groups) {
    const auto& c = group.child;
    // Testing c[0] alone for IsInner is enough: the other three are then required to equal it, so
    // they are the same leaf. Four leaves alike should have become one leaf a level up.
    EXPECT_FALSE(!quadtree::IsInner(c[0]) && c[0] == c[1] && c[0] == c[2] && c[0] == c[3]) << what;
  }
}

std::vector<std::uint16_t> LengthsOf(const ByteRows& rows) {
  std::vector<std::uint16_t> lengths;
  for (std::int64_t y = 0; y < rows.rowCount(); ++y) {
    // The lengths are kept as 16-bit values because readFloorTree fills a vector of that type, and
    // the two are compared directly.
    lengths.push_back(static_cast<std::uint16_t>(rows.row(y).count));
  }
  return lengths;
}

// A floor file's text: `rows` lines, line y of length(y) cells, cell (x, y) the byte cell(x, y).
std::string Text(std::int64_t rows, const std::function<std::int64_t(std::int64_t)>& length,
                 const std::function<char(std::int64_t, std::int64_t)>& cell,
                 std::string_view lineEnd = "\n", bool finalLineEnd = true) {
  std::string text;
  for (std::int64_t y = 0; y < rows; ++y) {
    // length(y) is called once a line, before the line's cells, and its result is kept in n. A
    // random length would come out different if the loop condition called it again, and the order
    // of draws from a shared generator would change.
    for (std::int64_t x = 0, n = length(y); x < n; ++x) text.push_back(cell(x, y));
    // Without finalLineEnd the line end stands only between lines: three rows get two of them.
    if (y + 1 < rows || finalLineEnd) text += lineEnd;
  }
  return text;
}

struct Shape {
  std::string name;
  std::string text;
};

std::vector<Shape> Shapes() {
  // The seed is fixed, so every run tests the same texts. The lambdas share this generator and the
  // shapes are made in the order listed, so a random shape put in the middle changes the random
  // texts of those after it.
  std::mt19937_64 rng(25);
  auto random = [&rng](std::int64_t, std::int64_t) { return static_cast<char>('0' + rng() % 10); };
  // Regions of a few values, with the odd other byte: a map's kind of floor.
  auto map = [&rng](std::int64_t x, std::int64_t y) {
    // About one cell in 97 leaves the pattern, half of these becoming a letter instead of a digit,
    // which breaks up areas that would otherwise merge.
    if (rng() % 97 == 0) return rng() % 2 ? 'a' : '7';
    // The steps of 13 columns and 7 rows do not line up with squares whose sides are powers of
    // two, so the regions are cut across. Cell (100, 90) gives 7 + 12 + 10 = 29, and 29 % 4 makes
    // it '1'.
    return static_cast<char>('0' + (x / 13 + y / 7 + (x * y) / 900) % 4);
  };
  // Lengths run from 0 to 299, so a ragged floor can have empty lines among long ones.
  auto ragged = [&rng](std::int64_t) { return static_cast<std::int64_t>(rng() % 300); };
  auto fixed = [](std::int64_t n) { return [n](std::int64_t) { return n; }; };
  std::vector<Shape> shapes = {
      {"Empty", ""},
      {"OneCell", "4"},
      {"OnlyEmptyLines", std::string(100, '\n')},
      {"Ragged", Text(700, ragged, random)},
      {"RaggedMap", Text(700, ragged, map)},
      {"EmptyLines", Text(
                         500, [&rng](std::int64_t) { return rng() % 3 ? 0 : 40; }, map)},
      {"CrLf", Text(300, ragged, map, "\r\n")},
      {"CrLfNoFinalLineEnd", Text(300, ragged, random, "\r\n", false)},
      {"NoFinalLineFeed", Text(130, fixed(90), map, "\n", false)},
      {"LongFirstRowOverShortOnes",
       Text(
           3000, [](std::int64_t y) { return y == 0 ? 9000 : 1 + y % 3; }, map)},
      {"OneCellColumn",
       Text(10000, fixed(1),
            [](std::int64_t, std::int64_t y) { return static_cast<char>('0' + (y / 5) % 2); })},
      {"WideAndShort", Text(3, fixed(5000), map)},
      {"WideAndOneStrip", Text(64, fixed(300), random)},
      {"Uniform", Text(200, fixed(200), [](std::int64_t, std::int64_t) { return '3'; })},
      {"ManyBatchesByCells", Text(1200, fixed(1000), random)},
      {"ManyBatchesByRows", Text(4096 * 2 + 70, ragged, map)},
      {"ManyBatchesOfShortLines", Text(
                                      9000, [](std::int64_t y) { return y % 6; }, map)},
  };
  // Each group of three stands just below, at and just above a power of two, where one more row
  // and column no longer fit the same square.
  for (std::int64_t side : {31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257}) {
    shapes.push_back({"Square" + std::to_string(side), Text(side, fixed(side), map)});
    shapes.push_back({"RandomSquare" + std::to_string(side), Text(side, fixed(side), random)});
  }
  // The heights are 192, 193 and 255: a whole number of 64s, one row more, and one row short of
  // the next.
  for (std::int64_t height : {64 * 3, 64 * 3 + 1, 64 * 4 - 1}) {
    shapes.push_back({"Height" + std::to_string(height), Text(height, fixed(100), map)});
  }
  return shapes;
}

struct EquivalenceCase {
  Shape shape;
  BuildThreads threads;
};

// googletest finds this function by the parameter's type and prints the name with it. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const EquivalenceCase& c, std::ostream* os) { *os << c.shape.name; }

std::vector<EquivalenceCase> EquivalenceCases() {
  std::vector<EquivalenceCase> cases;
  for (const Shape& shape : Shapes()) {
    cases.push_back({shape, BuildThreads::One});
    cases.push_back({shape, BuildThreads::Two});
  }
  return cases;
}

class StreamedFloorEquivalence : public StreamedFloor,
                                 public ::testing::WithParamInterface<EquivalenceCase> {};

TEST_P(StreamedFloorEquivalence, TreeAndLinesAreThoseOfTheRows) {
  const EquivalenceCase& c = GetParam();
  // Every diagnostic line is compared where the floor is small enough to write them all.
  const Diagnostics diagnostics =
      c.shape.text.size() < 300000 ? Diagnostics::Write : Diagnostics::Skip;
  // The small chunk makes reads end inside lines. In Square127 a line takes 128 bytes, so the
  // first 4093 bytes hold 31 lines and 125 cells of the next.
  for (std::int64_t chunk : {std::int64_t{1} << 20, std::int64_t{4093}}) {
    BytesSource rowsSource(c.shape.text, chunk);
    const ByteRows rows = readFloor(rowsSource, "t", diagnostics);
    // The lines are taken before the second reading starts, or both readings would end up in one
    // capture.
    const std::string expectedLines = TakeOutput();
    // A source is used up by reading it, so the tree's reader gets a new one over the same text.
    BytesSource treeSource(c.shape.text, chunk);
    std::vector<std::uint16_t> lengths;
    const Quadtree tree = readFloorTree(treeSource, "t", lengths, diagnostics, c.threads);
    EXPECT_EQ(TakeOutput(), expectedLines) << "chunk " << chunk;
    EXPECT_EQ(lengths, LengthsOf(rows)) << "chunk " << chunk;
    ExpectSameTree(tree, quadtree::MakeFromRows(rows), "chunk " + std::to_string(chunk));
    ExpectTreeOfRows(tree, rows, "chunk " + std::to_string(chunk));
  }
}

TEST_P(StreamedFloorEquivalence, WithAPaletteTheTreeComesWithTheColoursSetColoursGives) {
  const EquivalenceCase& c = GetParam();
  // Seeding by the text's size gives a shape the same palette on every run and with either number
  // of threads.
  std::mt19937_64 rng(c.shape.text.size());
  const quadtree::Palette palette = quadtree::testing::RandomPalette(rng);
  BytesSource source(c.shape.text, 4093);
  std::vector<std::uint16_t> lengths;
  const Quadtree tree = readFloorTree(source, "t", lengths, Diagnostics::Skip, c.threads, &palette);
  // These lines are not compared here; taking them just keeps them from piling up in out_.
  TakeOutput();
  BytesSource plainSource(c.shape.text);
  Quadtree plain = readFloorTree(plainSource, "t", lengths, Diagnostics::Skip, c.threads);
  TakeOutput();
  ExpectSameTree(tree, plain, "coloured");
  // This has to be checked before SetColours runs: it shows that the colours compared below come
  // from SetColours and not from the reader.
  EXPECT_FALSE(quadtree::HasColours(plain));
  quadtree::SetColours(plain, palette);
  ASSERT_TRUE(quadtree::HasColours(tree));
  EXPECT_EQ(tree.colours.palette, palette);
  EXPECT_EQ(quadtree::testing::ColoursBreach(tree), "");
  EXPECT_EQ(quadtree::testing::GroupColours(tree), quadtree::testing::GroupColours(plain));
  // Room for a colour wherever an edit may take a group.
  EXPECT_GE(tree.colours.ofGroup.capacity(), tree.groups.capacity());
}

INSTANTIATE_TEST_SUITE_P(Shapes, StreamedFloorEquivalence, ::testing::ValuesIn(EquivalenceCases()),
                         [](const auto& info) {
                           // googletest needs each name to be unique and made of letters, digits
                           // and underscores, so a new shape's name has to keep to that. The
                           // suffix tells a shape's two cases apart.
                           return info.param.shape.name + (info.param.threads == BuildThreads::One
                                                               ? "_OneThread"
                                                               : "_TwoThreads");
                         });

// Gives its bytes, then fails; or claims a size that it does not keep to.
class FaultySource : public ByteSource {
 public:
  FaultySource(std::string_view bytes, bool failAtEnd, std::int64_t sizeHint)
      : bytes_(bytes), failAtEnd_(failAtEnd), sizeHint_(sizeHint) {}
  std::int64_t Read(char* buffer, std::int64_t size, std::string& error) override {
    // The failure comes only once all the bytes are handed out, and every later call fails again,
    // since bytes_ stays empty.
    if (bytes_.empty() && failAtEnd_) {
      error = "disk on fire";
      return -1;
    }
    // A read gives at most 1000 bytes, however large the buffer. With no bytes left and no failure
    // asked for, n is 0, which marks the end.
    const std::size_t n =
        std::min({bytes_.size(), static_cast<std::size_t>(size), std::size_t{1000}});
    bytes_.copy(buffer, n);
    bytes_.remove_prefix(n);
    return static_cast<std::int64_t>(n);
  }
  std::int64_t SizeHint() const override { return sizeHint_; }

 private:
  // Only a view is kept, so the string given to the constructor must outlive the source.
  std::string_view bytes_;
  bool failAtEnd_;
  std::int64_t sizeHint_;
};

TEST_F(StreamedFloor, ReadingCutShortGivesTheTreeOfTheRowsBefore) {
  std::mt19937_64 rng(7);
  const std::string rowsBefore = Text(
      5000, [&rng](std::int64_t) { return static_cast<std::int64_t>(rng() % 50); },
      [&rng](std::int64_t, std::int64_t) { return static_cast<char>('0' + rng() % 3); });
  struct Case {
    std::string name;
    std::string bytes;
    bool failAtEnd;
    std::int64_t sizeHint;
  };
  // A line of 65536 cells is one longer than a 16-bit length can say. No expected row count is
  // written down here: readFloor on the same bytes gives it.
  const Case cases[] = {
      {"LineOverTheLimit", rowsBefore + std::string(65536, '1') + "\n1\n", false, -1},
      {"LineOverTheLimitAtTheEnd", rowsBefore + std::string(70000, '2'), false, -1},
      {"ReadErrorAfterOpen", rowsBefore + "12", true, -1},
      {"ReadErrorAtALineEnd", rowsBefore, true, -1},
      // A file truncated while read gives fewer bytes than its size said; one that grows, more.
      {"Truncated", rowsBefore, false, std::int64_t{64} << 20},
      {"Grown", rowsBefore + rowsBefore, false, 100},
  };
  for (const Case& c : cases) {
    for (BuildThreads threads : {BuildThreads::One, BuildThreads::Two, BuildThreads::Auto}) {
      FaultySource rowsSource(c.bytes, c.failAtEnd, c.sizeHint);
      const ByteRows rows = readFloor(rowsSource, "t");
      const std::string expectedLines = TakeOutput();
      FaultySource treeSource(c.bytes, c.failAtEnd, c.sizeHint);
      std::vector<std::uint16_t> lengths;
      const Quadtree tree = readFloorTree(treeSource, "t", lengths, Diagnostics::Write, threads);
      EXPECT_EQ(TakeOutput(), expectedLines) << c.name;
      EXPECT_EQ(lengths, LengthsOf(rows)) << c.name;
      ExpectSameTree(tree, quadtree::MakeFromRows(rows), c.name);
    }
  }
}

TEST_F(StreamedFloor, ReadsAFifo) {
  // The process id keeps test runs going on at the same time from using each other's FIFO.
  const auto path = std::filesystem::temp_directory_path() /
                    ("floor_reader_test_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // This makes about 328000 bytes, more than a pipe usually holds on Linux, so the writer cannot
  // finish until the reader has taken most of them.
  const std::string text = Text(
      9000, [](std::int64_t y) { return 1 + y % 70; },
      [](std::int64_t x, std::int64_t y) { return static_cast<char>('0' + (x + y / 9) % 5); });
  for (BuildThreads threads : {BuildThreads::One, BuildThreads::Two}) {
    // The writer blocks until the reader opens the FIFO, and ends when all is written.
    std::thread writer([&path, &text] {
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      std::size_t written = 0;
      while (written < text.size()) {
        // Small writes of at most 777 bytes let the reader meet short reads. A write may also take
        // less than it was offered, so the next one starts from `written`.
        const ssize_t n =
            ::write(fd, text.data() + written, std::min<std::size_t>(text.size() - written, 777));
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    std::vector<std::uint16_t> lengths;
    const Quadtree tree = readFloorTreeFromFile(path.string(), lengths, Diagnostics::Skip, threads);
    // The join must come after the reading, since the writer waits for its bytes to be taken. It
    // also ends this writer before the next round opens the same FIFO.
    writer.join();
    BytesSource source(text);
    const ByteRows rows = readFloor(source, "t", Diagnostics::Skip);
    EXPECT_EQ(lengths, LengthsOf(rows));
    ExpectSameTree(tree, quadtree::MakeFromRows(rows), "fifo");
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qtree::floor
