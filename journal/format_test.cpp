#include "journal/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "journal/hash.hpp"

namespace qtree::journal {
namespace {

std::vector<std::uint8_t> bytesOf(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// The sum is of the bytes, not of the pieces they came in.
TEST(Hash64Test, PiecesOfAnySizeGiveOneSum) {
  for (const std::size_t n : {0, 1, 7, 8, 9, 63, 64, 1000}) {
    const std::vector<std::uint8_t> bytes = bytesOf(n, n);
    const std::uint64_t whole = Hash64::Of(bytes.data(), bytes.size());
    for (std::size_t piece = 1; piece <= 17; ++piece) {
      Hash64 h;
      for (std::size_t at = 0; at < n; at += piece) {
        h.Add(bytes.data() + at, std::min(piece, n - at));
      }
      EXPECT_EQ(h.Sum(), whole) << n << " bytes in pieces of " << piece;
    }
  }
  // One bit, one zero more: another sum.
  std::vector<std::uint8_t> bytes = bytesOf(100, 1);
  const std::uint64_t sum = Hash64::Of(bytes.data(), bytes.size());
  bytes[50] ^= 4;
  EXPECT_NE(Hash64::Of(bytes.data(), bytes.size()), sum);
  bytes[50] ^= 4;
  bytes.push_back(0);
  EXPECT_NE(Hash64::Of(bytes.data(), bytes.size()), sum);
}

Header header() {
  Header h;
  h.floorKind = 1;
  h.stamp = {1, 2, 3, 4, true, 0, 0};
  h.path = "floor.txt";
  return h;
}

floor::Changes edit(std::int64_t n) {
  floor::Changes c;
  for (std::int64_t i = 0; i < n; ++i) c.AddCell(i, 2, (i * 3) % 10);
  c.AddRowCount(7);
  return c;
}

std::vector<std::uint8_t> journalOf(std::int64_t edits, std::vector<std::size_t>& starts) {
  std::vector<std::uint8_t> file = StartFile();
  AppendRecord(file, EncodeHeader(header()));
  AppendRecord(file, EncodeChecksum({3, 0x1234567890ABCDEFu}));
  for (std::int64_t e = 1; e <= edits; ++e) {
    starts.push_back(file.size());
    AppendRecord(file, EncodeEdit(edit(e * 5)));
  }
  return file;
}

TEST(FormatTest, WhatIsWrittenReadsBack) {
  std::vector<std::size_t> starts;
  const std::vector<std::uint8_t> file = journalOf(3, starts);
  const Parsed p = Parse(file);
  ASSERT_EQ(p.end, Parsed::End::Whole) << p.why;
  ASSERT_TRUE(p.header);
  EXPECT_EQ(p.header->path, "floor.txt");
  EXPECT_EQ(p.header->stamp, header().stamp);
  EXPECT_EQ(p.header->floorKind, 1);
  ASSERT_TRUE(p.checksum);
  EXPECT_EQ(p.checksum->sum, 0x1234567890ABCDEFu);
  ASSERT_EQ(p.edits.size(), 3u);
  for (std::size_t e = 0; e < 3; ++e) {
    const auto want = edit(static_cast<std::int64_t>(e + 1) * 5).Records();
    const auto got = p.edits[e].Records();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, want[i].kind);
      EXPECT_EQ(got[i].x, want[i].x);
      EXPECT_EQ(got[i].y, want[i].y);
      EXPECT_EQ(got[i].value, want[i].value);
    }
  }
  EXPECT_EQ(p.wholeBytes, static_cast<std::int64_t>(file.size()));
}

// A crash while the last record was written leaves any prefix of it (or zeros where its blocks
// were not written yet): the records before it stand, and it is where the next one goes.
TEST(FormatTest, ATailTornAtEveryByteOfTheLastRecordKeepsTheWholeOnesBefore) {
  std::vector<std::size_t> starts;
  const std::vector<std::uint8_t> file = journalOf(3, starts);
  const std::size_t last = starts.back();
  for (std::size_t cut = last; cut < file.size(); ++cut) {
    for (const bool zeros : {false, true}) {
      std::vector<std::uint8_t> torn(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      if (zeros) torn.resize(file.size(), 0);
      const Parsed p = Parse(torn);
      EXPECT_EQ(p.end, cut == last && !zeros ? Parsed::End::Whole : Parsed::End::Torn)
          << "cut at " << cut << (zeros ? " then zeros" : "");
      EXPECT_EQ(p.edits.size(), 2u) << cut;
      EXPECT_EQ(p.wholeBytes, static_cast<std::int64_t>(last)) << cut;
    }
  }
}

// A record spoilt with whole records after it is damage, not a tear: nothing is taken.
TEST(FormatTest, ADamagedRecordBeforeTheEndIsCorrupt) {
  std::vector<std::size_t> starts;
  const std::vector<std::uint8_t> file = journalOf(3, starts);
  for (std::size_t at = 0; at < starts.back(); ++at) {
    std::vector<std::uint8_t> bad = file;
    bad[at] ^= 0x10;
    const Parsed p = Parse(bad);
    EXPECT_EQ(p.end, Parsed::End::Corrupt) << "byte " << at;
  }
  std::vector<std::uint8_t> noHeader = StartFile();
  AppendRecord(noHeader, EncodeEdit(edit(2)));
  EXPECT_EQ(Parse(noHeader).end, Parsed::End::Corrupt);
}

// The forward form's code: a drag's cells a byte each, a rectangle of one value a few bytes.
TEST(FormatTest, ADragCostsAByteACellAndARectangleOfOneValueAFewBytes) {
  floor::Changes drag;
  for (std::int64_t i = 0; i < 1000; ++i) drag.AddCell(100 + i, 50 + i / 3, 4);
  EXPECT_LE(EncodeEdit(drag).size(), 1000u + 16u);
  floor::Changes rect;
  rect.BeginRegion(10, 10, 510, 410);
  const std::vector<std::int8_t> row(500, 7);
  for (int y = 0; y < 400; ++y) rect.AddRegionBytes(row.data(), 500);
  rect.EndRegion();
  EXPECT_LE(EncodeEdit(rect).size(), 32u);
}

}  // namespace
}  // namespace qtree::journal
