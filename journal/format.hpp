// The journal file: what it holds and how its bytes are laid out (docs/developing.md gives the
// same byte by byte).
//
// Eight bytes "qtreejnl", then records, each framed alike: its payload's length (4 bytes,
// little-endian), a Hash64 of those 4 bytes and the payload (8 bytes, little-endian), the
// payload. The first payload is the header (which floor file, read when and from what: its stamp,
// the floor kind); then, in any order, at most one checksum of the floor file's bytes and the
// edits, each the forward form of one stroke, undo or redo (see Forward) in a compact code of
// its own: a drag's cells a byte each, runs of one value as a byte or two, blocks and runs of
// fills as their lists hold them.
//
// Reading stops at the first record that is not whole: one that reaches past the end of the file
// or fails its checksum with nothing but zeros after it is a torn tail (the program ended while
// writing it) and the records before it stand; anything else wrong is a corrupt journal, of
// which nothing is used.
//
//   std::vector<std::uint8_t> file = StartFile();
//   AppendRecord(file, EncodeHeader(header));
//   AppendRecord(file, EncodeEdit(Forward(floor, undo)));
//   Parsed p = Parse(file);  // p.header, p.edits
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "floor/changes.hpp"
#include "floor/floor_file.hpp"

namespace qtree::journal {

inline constexpr char kMagic[8] = {'q', 't', 'r', 'e', 'e', 'j', 'n', 'l'};
inline constexpr std::int64_t kVersion = 1;
// A record's frame before its payload: the length and the checksum.
inline constexpr std::size_t kFrameBytes = 12;
// No record is larger: a bigger length is no journal's.
inline constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 31;

struct Header {
  std::int64_t version = kVersion;
  std::int64_t floorKind = 0;  // 1 the file floor, 2 the quadtree floor
  floor::FileStamp stamp;      // the floor file as the floor was read from it (or saved)
  std::string path;            // the floor file, as the program named it
};

// The floor file's bytes: their count and their Hash64.
struct Checksum {
  std::int64_t size = 0;
  std::uint64_t sum = 0;
};

std::vector<std::uint8_t> StartFile();
// Appends `payload` framed as a record.
void AppendRecord(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& payload);

std::vector<std::uint8_t> EncodeHeader(const Header& header);
std::vector<std::uint8_t> EncodeChecksum(const Checksum& checksum);
// Throws std::bad_alloc when memory runs out.
std::vector<std::uint8_t> EncodeEdit(const floor::Changes& forward);

struct Parsed {
  enum class End : std::uint8_t { Whole, Torn, Corrupt } end = End::Whole;
  std::optional<Header> header;
  std::optional<Checksum> checksum;
  std::vector<floor::Changes> edits;  // forward forms, oldest first
  // Where the last whole record ends: a torn tail starts there.
  std::int64_t wholeBytes = 0;
  std::string why;  // Corrupt: what is wrong
};

// Reads a journal's bytes as the top of this file says. Throws std::bad_alloc when memory runs
// out.
Parsed Parse(std::span<const std::uint8_t> bytes);

}  // namespace qtree::journal
