/*
 * Brings back edits that an earlier run left in a journal and replays them on a floor that is
 * already loaded. Recover tries two places; in each it opens and locks the journal, reads and
 * parses it whole, and matches its header with the floor. Check then plays the edits through on
 * row lengths alone, and Apply touches the floor once they have passed. A journal whose content
 * fails a test goes to PutAside, while one that replays keeps its open descriptor and is adopted
 * for further appending.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "journal/journal.hpp"

namespace qtree::journal {
// The browser build keeps no journal, so it recovers none.
#ifndef __EMSCRIPTEN__
namespace {

using configuration::Global;
using Record = floor::Changes::Record;

// Rows an edit may reach (as the editor allows).
constexpr std::int64_t kMaxRows = std::int64_t{1} << 24;

std::string shown(const std::string& path) { return base::printable(base::shortened(path, 200)); }

bool readAll(int fd, std::vector<std::uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    at += static_cast<std::size_t>(n);
  }
  // The file may have shrunk since fstat gave its size, so the zeros that resize put past the last
  // byte read are dropped.
  bytes.resize(at);
  return true;
}

// The Hash64 of the floor file's bytes, when it is still the file `stamp` describes.
std::optional<std::uint64_t> sumOf(const std::string& path, const floor::FileStamp& stamp) {
  // O_NONBLOCK keeps the open from hanging when a pipe stands at this path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  Hash64 h;
  bool ok = floor::StampDescriptor(fd) == stamp;
  while (ok) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    h.Add(buffer.data(), static_cast<std::size_t>(n));
  }
  // The stamp is compared again after the last read: a file that changed while it was being summed
  // gives no sum rather than a mixed one.
  ok = ok && floor::StampDescriptor(fd) == stamp;
  ::close(fd);
  if (!ok) return std::nullopt;
  return h.Sum();
}

// Whether every record of the edits reaches only cells that are there when it is applied, and
// holds what the floor kind can hold: a journal that passed its checksums but was made by
// something else must not write outside the floor.
class Check {
 public:
  explicit Check(const floor::Floor& floor) : floor_(floor), count_(floor.RowCount()) {
    lowWater_ = count_;
  }

  // Plays one edit through without touching the floor. Counts and lengths carry over to the next
  // call, so edits must come in replay order, and after a false the state is half updated and the
  // Check is of no further use. Records are taken from last to first, so each is tested against
  // the sizes set by those after it in the list.
  bool Edit(const floor::Changes& edit) {
    const std::vector<Record> records = edit.Records();
    const bool tree = Global.FloorKind == 2;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
      switch (r->kind) {
        case Record::Cell:
          if (r->y >= count_ || r->x >= length(r->y)) return false;
          break;
        case Record::Row: {
          if (r->y >= count_ || r->value > floor::kMaxEditedRow) return false;
          const std::int64_t now = length(r->y);
          // A row that grows carries either no cells or exactly the added ones: going from 10 to
          // 14 needs a size of 0 or 4.
          if (r->value > now && r->size != 0 && r->size != r->value - now) return false;
          lengths_[r->y] = r->value;
          break;
        }
        case Record::RowCount:
          if (r->value > kMaxRows) return false;
          if (r->value < count_) {
            // Rows may go only once they are empty, so the records that cut them to length 0 must
            // have been visited before this one.
            for (std::int64_t y = r->value; y < count_; ++y) {
              if (length(y) != 0) return false;
              lengths_.erase(y);
            }
            // Remembers the lowest count reached, because the floor itself still has its old rows.
            // With 10 rows cut to 6 and then grown to 8, rows 6 and 7 must count as empty, not
            // with the lengths floor_ still reports.
            lowWater_ = std::min(lowWater_, r->value);
          }
          count_ = r->value;
          break;
        case Record::Region:
          if ((r->value == 1) != tree) return false;
          if (!all(r->x, r->y, r->x1, r->y1)) return false;
          break;
        case Record::Blocks: {
          if (!tree) return false;
          quadtree::BlockList::Reader at;
          quadtree::BlockList::Block b;
          const floor::Changes::Record& record = *r;
          const quadtree::BlockList& list = edit.Blocks(record);
          if (list.empty()) return false;
          while (list.Next(at, b)) {
            // Bounds the shift below: a block's side is 2 to the power k, so k = 3 covers 8 by 8
            // cells and the largest side let through is 65536.
            if (b.k > 16) return false;
            const std::int64_t side = std::int64_t{1} << b.k;
            if (!all(b.x, b.y, b.x + side, b.y + side)) return false;
          }
          break;
        }
        case Record::Runs: {
          if (tree) return false;
          floor::RunList::Reader at;
          floor::RunList::Run run;
          const floor::RunList& list = edit.Runs(*r);
          if (list.empty()) return false;
          while (list.Next(at, run)) {
            // x1 is the end of the run, one past its last cell, so it may equal the row's length.
            if (run.y >= count_ || run.x1 > length(run.y)) return false;
          }
          break;
        }
      }
    }
    return true;
  }

 private:
  // A length set by an earlier record wins; otherwise the floor answers for rows that were never
  // dropped, and the rest are empty.
  std::int64_t length(std::int64_t y) const {
    if (const auto at = lengths_.find(y); at != lengths_.end()) return at->second;
    return y < lowWater_ ? floor_.RowLength(y) : 0;
  }
  // Every row [y0, y1) reaches x1 (the cells left of it are there, a row has no gaps).
  bool all(std::int64_t /*x0*/, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    if (y1 > count_) return false;
    for (std::int64_t y = y0; y < y1; ++y) {
      if (length(y) < x1) return false;
    }
    return true;
  }

  const floor::Floor& floor_;
  std::int64_t count_, lowWater_;
  std::unordered_map<std::int64_t, std::int64_t> lengths_;
};

}  // namespace
#endif

// The first journal with edits to replay settles the result, and so does one that is busy or put
// aside: the second place is then not tried. A place with no regular file to open, or with a
// journal that holds no edits, is passed over. On success strokes holds one undo per edit, in
// replay order.
Journal::Recovery Journal::Recover(floor::Floor& floor, quadtree::Quadtree* alsoTree) {
  Recovery out;
#ifdef __EMSCRIPTEN__
  (void)floor;
  (void)alsoTree;
  return out;
#else
  if (!enabled || !floor.Editable()) return out;
  Close();
  const Places places = PlacesOf(Global.FloorFile);
  const std::string name = shown(Global.FloorFile);
  for (const std::string& path : {places.beside, places.state}) {
    if (path.empty()) continue;
    // Never through a link: one put in the journal's place is nobody's journal.
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    // The lock belongs to the open descriptor: closing it lets the lock go, and handing it on
    // below keeps the lock held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      out.outcome = Recovery::Outcome::Busy;
      out.message =
          "another run is editing " + name + ": its journal " + shown(path) + " is left to it";
      return out;
    }
    std::vector<std::uint8_t> bytes;
    Parsed parsed;
    bool read = readAll(fd, bytes);
    try {
      if (read) parsed = Parse(bytes);
    } catch (const std::bad_alloc&) {
      read = false;
    }
    bytes = {};
    // Closes the descriptor, so callers must return at once and not use fd again.
    auto aside = [&](const std::string& why) {
      std::string failure;
      ::close(fd);
      out.outcome = Recovery::Outcome::Aside;
      if (const auto kept = PutAside(path, failure)) {
        out.message = why + ": nothing recovered; the journal is kept as " + shown(*kept);
      } else {
        out.message = why + ": nothing recovered; the journal " + shown(path) +
                      " stays (it cannot be renamed: " + failure + ")";
      }
      return out;
    };
    if (!read) return aside("the journal of " + name + " cannot be read");
    if (parsed.end == Parsed::End::Corrupt) {
      return aside("the journal of " + name + " is damaged (" + parsed.why + ")");
    }
    if (!parsed.header) {
      // Cut short before its header: it never held an edit.
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    if (parsed.header->floorKind != Global.FloorKind) {
      return aside("the journal of " + name + " was written for the other floor kind");
    }
    bool same = parsed.header->stamp == floor.fileStamp;
    // A differing stamp alone does not condemn the journal: the same bytes may have been written
    // anew. The sizes are compared first, which spares reading the whole floor file when they
    // differ; a failed sum counts as no match.
    if (!same && parsed.checksum && parsed.checksum->size == floor.fileStamp.size) {
      same = sumOf(places.target, floor.fileStamp) == parsed.checksum->sum;
    }
    if (!same) {
      return aside(name + " changed since a run left unsaved edits of it in a journal");
    }
    // One Check serves the whole journal, and the loop ends before the first Apply, so an edit
    // refused late in the list leaves the floor untouched.
    Check check(floor);
    for (const floor::Changes& edit : parsed.edits) {
      if (!check.Edit(edit)) {
        return aside("the journal of " + name + " is damaged (an edit reaches past the floor)");
      }
    }
    if (parsed.edits.empty()) {
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    try {
      for (const floor::Changes& edit : parsed.edits) {
        floor::Changes undo;
        floor.Apply(edit, undo, alsoTree);
        out.cells += undo.Cells();
        undo.ShrinkToFit();
        out.strokes.push_back(std::move(undo));
      }
    } catch (const std::bad_alloc&) {
      // What was applied is recorded in the strokes, which undo it.
      for (auto s = out.strokes.rbegin(); s != out.strokes.rend(); ++s) {
        floor::Changes again;
        floor.Apply(*s, again, alsoTree);
      }
      out.strokes.clear();
      return aside("not enough memory to replay the journal of " + name);
    }
    if (parsed.end == Parsed::End::Torn) {
      // The tail the run did not finish goes, so that what is appended next follows a whole
      // record.
      (void)!::ftruncate(fd, parsed.wholeBytes);
    }
    ::lseek(fd, 0, SEEK_END);
    // From here the descriptor goes with the item, so it is not closed on this path. It is handed
    // over only after the torn tail is dealt with and the offset moved to the end.
    Item item;
    item.kind = Item::Kind::Adopt;
    item.fd = fd;
    item.path = path;
    give(std::move(item));
    open_ = true;
    // The replayed edits are already in the file, so counting starts from them: after three edits
    // it is 3.
    given_ = static_cast<std::int64_t>(parsed.edits.size());
    recovered_ = true;
    out.outcome = Recovery::Outcome::Recovered;
    out.message = "recovered " + std::to_string(out.cells) +
                  " unsaved cells from a run that ended without saving: Ctrl+S saves them, R "
                  "drops them";
    return out;
  }
  return out;
#endif
}

}  // namespace qtree::journal
