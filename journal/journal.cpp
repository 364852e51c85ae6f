/*
 * Keeps a file of the floor's edits on disk while the user works. The caller's side counts edits
 * and queues Items; run(), on a worker thread, takes them in order and makes, appends to, replaces
 * or removes the journal, and sums the floor file whenever the queue is empty. A second thread,
 * runSyncer(), does the slow flushes so that appends need not wait for them. mutex_ guards the
 * queue, the flags Flush() waits on, the hand-over to the syncer, path_ and problem_; the
 * descriptor and its write state belong to the worker until it is joined. An Open must come before
 * the edits, which Edited() sees to.
 */
#include "journal/journal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/printable.hpp"
#include "configuration/configuration.hpp"
#include "journal/forward.hpp"

namespace qtree::journal {
namespace {

using configuration::Global;

#ifdef __EMSCRIPTEN__
// Without journals Edited() returns at once, so open_ is not set there and no thread is started.
constexpr bool kJournals = false;
#else
constexpr bool kJournals = true;
#endif

// The size of one read in hashSome(). run() looks at the queue between reads, so a waiting edit is
// held up by one such piece, not by the whole floor file.
constexpr std::size_t kHashBytes = std::size_t{1} << 20;

std::string shown(const std::string& path) { return base::printable(base::shortened(path, 200)); }

// Leaves errno as the last open set it; open() chooses its fallback by it.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b", so the
// folder is never empty and can itself be opened.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder for journals that cannot go beside their file, made (0700) when missing.
std::string stateFolder(bool make) {
  std::string base;
  // A relative value is passed over, as it would depend on the working directory. With neither
  // variable usable the result is empty, and callers take that as no such place.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return "";
  }
  const std::string folder = base + "/quadtree";
  if (make) {
    // Makes each parent in turn: for "/home/u" first "/home", then, when find gives npos, the
    // whole path, which ends the loop. Results are ignored because most parents exist already; a
    // real failure shows when the journal is opened there.
    for (std::size_t at = 1; at != std::string::npos;) {
      at = folder.find('/', at + 1);
      ::mkdir(folder.substr(0, at).c_str(), 0700);
    }
  }
  return folder;
}

// Takes the path of a file and flushes the folder holding it, which is what makes a new, renamed
// or removed name durable. A failure is not reported.
void syncFolder(const std::string& path) {
  std::string folder, name;
  splitPath(path, folder, name);
  const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// An unknown stamp matches no file. Times are compared in nanoseconds: 5 s and 7 ns make
// 5000000007.
bool sameFile(const struct stat& st, const floor::FileStamp& stamp) {
  return stamp.known && static_cast<std::int64_t>(st.st_dev) == stamp.device &&
         static_cast<std::int64_t>(st.st_ino) == stamp.inode &&
         static_cast<std::int64_t>(st.st_size) == stamp.size &&
         static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                 static_cast<std::int64_t>(st.st_mtim.tv_nsec) ==
             stamp.modifiedNs;
}

}  // namespace

Places PlacesOf(const std::string& path) {
  Places places;
  places.target = path;
  // Links are resolved so that a file reached by two names has one journal. A path that cannot be
  // resolved, such as a missing file, is used as given.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    places.target = resolved;
    std::free(resolved);
  }
  std::string folder, name;
  splitPath(places.target, folder, name);
  // Short enough that the name kept aside, with its time, is still a file name.
  const std::string kept = name.substr(0, 200);
  // "/d/floor.txt" has its journal at "/d/.floor.txt.qtj".
  places.beside = folder + "/." + kept + ".qtj";
  const std::string state = stateFolder(false);
  if (!state.empty()) {
    // The state folder serves files from many folders, so the name carries a hash of the full path
    // to keep two files called floor.txt apart.
    const std::uint64_t h = Hash64::Of(places.target.data(), places.target.size());
    // Sixteen hex digits and the closing zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    places.state = state + "/" + kept + "-" + hex + ".qtj";
  }
  return places;
}

// Renames "/d/.a.qtj" to "/d/.a." plus the local time and ".qtj", and returns the new name. A
// second one within the same second gets "-2" after the time, and so on up to "-99". `why` has a
// meaning only when nothing is returned, since a failed link may set it before the rename
// succeeds.
std::optional<std::string> PutAside(const std::string& journalPath, std::string& why) {
  std::string stem = journalPath;
  if (stem.ends_with(".qtj")) stem.resize(stem.size() - 4);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n < 100; ++n) {
    const std::string aside =
        stem + "." + when + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".qtj";
    // A link, then the old name removed: never over a file that is there already.
    if (::link(journalPath.c_str(), aside.c_str()) == 0) {
      ::unlink(journalPath.c_str());
      syncFolder(aside);
      return aside;
    }
    // A name already taken moves on to the next number; any other error would be the same for
    // every number.
    if (errno != EEXIST) {
      why = std::strerror(errno);
#ifdef RENAME_NOREPLACE
      // Where links cannot be made, a rename that refuses to replace.
      if (::renameat2(AT_FDCWD, journalPath.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) ==
          0) {
        syncFolder(aside);
        return aside;
      }
      if (errno != EEXIST) {
        why = std::strerror(errno);
        return std::nullopt;
      }
#else
      return std::nullopt;
#endif
    }
  }
  why = std::strerror(EEXIST);
  return std::nullopt;
}

Journal::~Journal() {
#ifndef __EMSCRIPTEN__
  if (thread_.joinable()) {
    {
      // Set under the lock so that run() cannot miss it between testing its condition and going to
      // sleep. run() still works off the queue before it returns.
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Woken after the worker has ended, since the worker's last items may have left a flush for
    // the syncer.
    syncWake_.notify_all();
    syncer_.join();
  }
  // The syncer may have gone before the worker handed over its last descriptor. Both threads are
  // joined by now, so no lock is needed, and the flush of fd_ below covers the same file.
  if (syncPending_ >= 0) ::close(syncPending_);
#endif
  if (fd_ >= 0) {
    ::fdatasync(fd_);
    ::close(fd_);
  }
  if (hashFd_ >= 0) ::close(hashFd_);
}

// The threads start with the first item, so a session without edits has none. thread_ is tested
// without the lock, so calls must not overlap.
void Journal::give(Item&& item) {
#ifndef __EMSCRIPTEN__
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  if (!thread_.joinable()) {
    // Made before the worker starts, which reads into it.
    hashBuffer_.reset(new std::uint8_t[kHashBytes]);
    thread_ = std::thread([this] { run(); });
    syncer_ = std::thread([this] { runSyncer(); });
  }
  wake_.notify_one();
#else
  (void)item;
#endif
}

// Call it after the edit and before the next one: Forward() reads the new values from the floor as
// it stands. The first edit after a save or close queues an Open ahead of itself.
void Journal::Edited(const floor::Floor& floor, const floor::Changes& undo) {
  if (!enabled || !kJournals || !floor.Editable() || undo.empty()) return;
  if (!open_) {
    Item item;
    item.kind = Item::Kind::Open;
    item.header.floorKind = Global.FloorKind;
    item.header.stamp = floor.fileStamp;
    item.header.path = Global.FloorFile;
    give(std::move(item));
    open_ = true;
    given_ = 0;
  }
  Item item;
  item.kind = Item::Kind::Edit;
  // Worked out here and not on the worker, because by the time the worker gets to it the floor may
  // have changed again.
  item.edit = Forward(floor, undo);
  give(std::move(item));
  ++given_;
}

// The mark is the number of edits queued for this journal when the save takes its snapshot, or -1
// when no journal is open. It goes back to SaveSucceeded().
std::int64_t Journal::SaveStarted() const { return open_ ? given_ : -1; }

// floor.fileStamp must already be that of the saved file, as it goes into the new header.
void Journal::SaveSucceeded(const floor::Floor& floor, std::int64_t mark) {
  recovered_ = false;
  if (!open_) return;
  Item item;
  if (mark >= 0 && mark < given_) {
    // Edits came after the save took its snapshot: the journal goes on from the saved file with
    // them alone.
    item.kind = Item::Kind::Rebase;
    item.mark = mark;
    item.header.floorKind = Global.FloorKind;
    item.header.stamp = floor.fileStamp;
    item.header.path = Global.FloorFile;
    // The count follows the shortened journal: with 8 edits given and a mark of 5, the last 3
    // remain and given_ becomes 3, so the next mark fits the new file.
    given_ -= mark;
    give(std::move(item));
    return;
  }
  open_ = false;
  given_ = 0;
  item.kind = Item::Kind::Remove;
  give(std::move(item));
}

// Returns once the worker has dealt with the removal and the folder has been flushed.
void Journal::Discard() {
  recovered_ = false;
  if (open_) {
    open_ = false;
    given_ = 0;
    Item item;
    item.kind = Item::Kind::Remove;
    give(std::move(item));
  }
  Flush();
}

// Unlike Discard(), leaves the journal on disk with its edits.
void Journal::Close() {
  recovered_ = false;
  if (open_) {
    open_ = false;
    given_ = 0;
    Item item;
    item.kind = Item::Kind::Close;
    give(std::move(item));
  }
  Flush();
}

// Waits for the queue, the batch in hand, the floor file's sum and the pending flushes. The worker
// and the syncer must not call it: each would wait for itself.
void Journal::Flush() {
#ifndef __EMSCRIPTEN__
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] {
    return queue_.empty() && !busy_ && !hashing_ && syncPending_ < 0 && syncFolder_.empty() &&
           !syncing_;
  });
#endif
}

std::string Journal::Path() {
  const std::lock_guard lock(mutex_);
  return path_;
}

std::optional<std::string> Journal::TakeProblem() {
  const std::lock_guard lock(mutex_);
  return std::exchange(problem_, std::nullopt);
}

// Keeps the first problem until TakeProblem() fetches it, as later ones often follow from it. It
// takes mutex_, so call it unlocked.
void Journal::problem(std::string text) {
  const std::lock_guard lock(mutex_);
  if (!problem_) problem_ = std::move(text);
}

void Journal::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty() || hashing_; });
    if (!queue_.empty()) {
      // The whole queue is taken at once and worked off unlocked, so callers can go on queueing
      // during disk writes. busy_ is set under the same lock, or Flush() could see an empty queue
      // and return too early.
      std::deque<Item> items = std::move(queue_);
      queue_.clear();
      busy_ = true;
      lock.unlock();
      for (Item& item : items) process(item);
      items.clear();
      lock.lock();
      if (fd_ >= 0 && unsynced_ && !failed_) {
        // Written, so a kill of the process loses nothing; durable (a power cut) once the
        // syncer has flushed it, which it does at once, beside the writes that follow.
        if (syncPending_ >= 0) ::close(syncPending_);
        // A duplicate, so the syncer can flush and close its own descriptor even if the worker
        // closes fd_ meanwhile.
        syncPending_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        syncPath_ = path_;
        // Means handed to the syncer, not yet on disk.
        unsynced_ = false;
        syncWake_.notify_one();
      }
      busy_ = false;
      idle_.notify_all();
      continue;
    }
    // At the end the sum is given up: the stamp alone has to do for this journal.
    if (hashing_ && !stop_) {
      lock.unlock();
      hashSome();
      lock.lock();
      if (!hashing_) idle_.notify_all();
      continue;
    }
    // Reached with an empty queue, so nothing queued is dropped at the end.
    if (stop_) return;
  }
}

void Journal::folderToSync(const std::string& path) {
  const std::lock_guard lock(mutex_);
  syncFolder_ = path;
  syncWake_.notify_one();
}

void Journal::runSyncer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    syncWake_.wait(lock, [&] { return stop_ || syncPending_ >= 0 || !syncFolder_.empty(); });
    // Woken with nothing to do means stop_ is set; work still pending is done first.
    if (syncPending_ < 0 && syncFolder_.empty()) return;
    // Both jobs are taken out under the lock, and syncing_ then stands for them so that Flush()
    // keeps waiting.
    const int fd = std::exchange(syncPending_, -1);
    const std::string path = syncPath_;
    const std::string folder = std::exchange(syncFolder_, std::string());
    syncing_ = true;
    lock.unlock();
    bool ok = true;
    int error = 0;
    if (fd >= 0) {
      ok = ::fdatasync(fd) == 0;
      // Saved before close(), which may change errno.
      error = errno;
      ::close(fd);
    }
    if (!folder.empty()) syncFolder(folder);
    if (!ok) {
      problem("the journal " + shown(path) + " cannot be flushed to disk: " + std::strerror(error) +
              "; a power cut could lose the edits since");
    }
    lock.lock();
    syncing_ = false;
    idle_.notify_all();
  }
}

// Runs on the worker with mutex_ free; the cases lock it themselves where they need it.
void Journal::process(Item& item) {
  switch (item.kind) {
    case Item::Kind::Open:
      open(item.header);
      break;
    case Item::Kind::Adopt: {
      closeFile(false);
      // The journal owns the descriptor from here on; closeFile() or the destructor closes it.
      fd_ = item.fd;
      failed_ = false;
      // The length to which write() cuts back when an append fails.
      written_ = ::lseek(fd_, 0, SEEK_END);
      const std::lock_guard lock(mutex_);
      path_ = item.path;
      break;
    }
    case Item::Kind::Edit:
      // After a failure later edits are dropped too: a journal with a gap in it would not lead to
      // the floor the edits made.
      if (fd_ < 0 || failed_) break;
      try {
        std::vector<std::uint8_t> bytes;
        AppendRecord(bytes, EncodeEdit(item.edit));
        write(bytes);
      } catch (const std::bad_alloc&) {
        failed_ = true;
        problem("not enough memory to write the journal " + shown(path_) +
                "; the edits since are not kept if the program ends");
      }
      break;
    case Item::Kind::Remove:
      closeFile(true);
      break;
    case Item::Kind::Rebase:
      rebase(item.header, item.mark);
      break;
    case Item::Kind::Close:
      closeFile(false);
      break;
  }
}

// A journal already at the chosen place makes the open fail with EEXIST. That does not lead to the
// state folder: the old file is left alone and the problem reported.
void Journal::open(const Header& header) {
  closeFile(false);
  failed_ = false;
  header_ = header;
  const Places places = PlacesOf(header.path);
  std::string path = places.beside;
  // Ours alone: made here and now (O_EXCL), never through a link, readable by the user only.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND;
  int fd = openRetrying(path.c_str(), flags, 0600);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS) && !places.state.empty()) {
    // The folder is not ours to write: the user's own state folder holds it instead.
    stateFolder(true);
    path = places.state;
    fd = openRetrying(path.c_str(), flags, 0600);
  }
  if (fd < 0) {
    failed_ = true;
    problem("no journal of these edits (they are not kept if the program ends): cannot make " +
            shown(path) + ": " + std::strerror(errno));
    return;
  }
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  fd_ = fd;
  written_ = 0;
  {
    const std::lock_guard lock(mutex_);
    path_ = path;
  }
  std::vector<std::uint8_t> bytes = StartFile();
  AppendRecord(bytes, EncodeHeader(header));
  write(bytes);
  // The new name must survive a crash as well as the bytes (the syncer flushes the folder).
  if (!failed_) folderToSync(path);
  startSum(places.target, header);
}

// Starts the journal afresh for the saved file. Each edit is one record, in order, so the mark is
// also the index of the first edit to keep: of 8 edits with mark 5, those at 5 to 7 are copied.
void Journal::rebase(const Header& header, std::int64_t mark) {
  if (fd_ < 0 || failed_) return;
  // The edits after the mark, as this journal holds them (re-encoded, they are the same bytes).
  std::vector<std::uint8_t> old;
  const int in = openRetrying(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in >= 0) {
    std::uint8_t buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      old.insert(old.end(), buffer, buffer + n);
    }
    ::close(in);
  }
  const Parsed parsed = Parse(old);
  std::vector<std::uint8_t> bytes = StartFile();
  AppendRecord(bytes, EncodeHeader(header));
  for (std::size_t e = static_cast<std::size_t>(mark); e < parsed.edits.size(); ++e) {
    AppendRecord(bytes, EncodeEdit(parsed.edits[e]));
  }
  // Made whole beside it, then put in its place: a crash leaves the one or the other.
  const std::string path = path_;
  const std::string fresh = path + ".new";
  ::unlink(fresh.c_str());
  const int fd = openRetrying(
      fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  const int kept = fd_;
  // write() works on fd_ and written_, so both are pointed at the new file for the copy; on
  // failure the old descriptor is put back.
  fd_ = fd;
  written_ = 0;
  if (fd >= 0) {
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    write(bytes);
  }
  // The order matters: the bytes must be on disk before the rename, or a power cut could leave the
  // journal's name on an incomplete file.
  if (fd < 0 || failed_ || ::fdatasync(fd) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
    if (fd >= 0) ::close(fd);
    ::unlink(fresh.c_str());
    fd_ = kept;
    failed_ = true;
    problem("the journal " + shown(path) + " cannot be started again after the save: " +
            std::strerror(errno) + "; the edits since are not kept if the program ends");
    return;
  }
  ::close(kept);
  // The new file was flushed just above; its name still has to be, through the folder.
  unsynced_ = false;
  folderToSync(path);
  header_ = header;
  startSum(PlacesOf(header.path).target, header);
}

void Journal::startSum(const std::string& target, const Header& header) {
  if (hashFd_ >= 0) ::close(hashFd_);
  // The bytes the floor was read from, read back now and summed beside the edits, when the file
  // is still the one the floor was read from.
  hashFd_ = openRetrying(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  // Opened without blocking and then checked to be a regular file, so a pipe at this path cannot
  // hang the worker.
  if (hashFd_ >= 0 &&
      (::fstat(hashFd_, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, header.stamp))) {
    ::close(hashFd_);
    hashFd_ = -1;
  }
  if (hashFd_ >= 0) {
    hash_ = Hash64();
    const std::lock_guard lock(mutex_);
    hashing_ = true;
  }
}

// Does one read per call; run() calls it again while hashing_ is set. At the end of the file it
// appends the checksum record, which may therefore stand after edits.
void Journal::hashSome() {
  ssize_t n;
  do {
    n = ::read(hashFd_, hashBuffer_.get(), kHashBytes);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    hash_.Add(hashBuffer_.get(), static_cast<std::size_t>(n));
    return;
  }
  struct stat st {};
  // Changed while it was read: its sum is of no file, and the stamp alone has to do.
  const bool whole = n == 0 && ::fstat(hashFd_, &st) == 0 && sameFile(st, header_.stamp);
  ::close(hashFd_);
  hashFd_ = -1;
  if (whole && fd_ >= 0 && !failed_) {
    std::vector<std::uint8_t> bytes;
    AppendRecord(bytes, EncodeChecksum({header_.stamp.size, hash_.Sum()}));
    write(bytes);
    if (!failed_) ::fdatasync(fd_);
  }
  // Cleared last, so Flush() returns after the checksum has been written.
  const std::lock_guard lock(mutex_);
  hashing_ = false;
}

// Appends all of `bytes` or marks the journal failed. With 100 bytes written and 25 of a 40-byte
// record out when the disk fills, the file is cut back to 100.
void Journal::write(const std::vector<std::uint8_t>& bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, so a full disk is reported.
      const int error = n < 0 ? errno : ENOSPC;
      // A record cut short would make what follows unreadable: it goes, and so does the rest.
      (void)!::ftruncate(fd_, written_);
      failed_ = true;
      problem("the journal " + shown(path_) + " cannot be written: " + std::strerror(error) +
              "; the edits since are not kept if the program ends");
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Moved on after the last byte is out, so it marks the end of a whole record.
  written_ += static_cast<std::int64_t>(bytes.size());
  unsynced_ = true;
}

// Also gives up a sum still under way. failed_ is left as it is; open() and Adopt reset it.
void Journal::closeFile(bool remove) {
  if (hashFd_ >= 0) {
    ::close(hashFd_);
    hashFd_ = -1;
    const std::lock_guard lock(mutex_);
    hashing_ = false;
  }
  if (fd_ < 0) return;
  std::string path;
  {
    const std::lock_guard lock(mutex_);
    path = std::exchange(path_, std::string());
  }
  if (remove) {
    // Unlinked while still locked: no other run takes it for one left behind meanwhile.
    ::unlink(path.c_str());
    // The removal needs a folder flush as well, or the journal could be back after a power cut.
    folderToSync(path);
  } else if (unsynced_) {
    ::fdatasync(fd_);
  }
  unsynced_ = false;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace qtree::journal
