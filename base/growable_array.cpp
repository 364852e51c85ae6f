#include "base/growable_array.hpp"

#include "base/huge_pages.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qtree::base::reservation {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

namespace {

void* mapAligned(std::size_t bytes) {
  // Mapped a chunk larger and trimmed, so that the reservation starts on a huge page.
  void* got = ::mmap(nullptr, bytes + kChunk, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(got);
  const std::uintptr_t start = (at + kChunk - 1) & ~(std::uintptr_t{kChunk} - 1);
  if (start > at) ::munmap(got, start - at);
  const std::uintptr_t tail = at + bytes + kChunk - (start + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(start + bytes), tail);
  return reinterpret_cast<void*>(start);
}

// Under an address-space limit (ulimit -v), reserved space counts as used: a reservation then
// takes at most an eighth of the limit, so that a few of them leave room for everything else,
// and one that is outgrown moves (copying) into a larger one.
std::size_t limitedSpace() {
  rlimit r{};
  if (::getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(r.rlim_cur) / 8;
}

}  // namespace

void* Reserve(std::size_t bytes, std::size_t least, std::size_t usable) {
  // Twice what is needed at least, so that an array moved for want of room has room to grow.
  bytes = std::max(std::min(bytes, limitedSpace() / kChunk * kChunk), std::min(bytes, 2 * least));
  bytes = std::max(bytes, least);
  // The limit may refuse even that: then as much as it allows.
  void* start = nullptr;
  for (;;) {
    start = mapAligned(bytes);
    if (start != nullptr || bytes <= least) break;
    bytes = std::max(bytes / 2 / kChunk * kChunk, least);
  }
  if (start == nullptr) return nullptr;
  AdviseHugePages(start, bytes);
  if (!Commit(start, 0, usable)) {
    ::munmap(start, bytes);
    return nullptr;
  }
  std::memcpy(start, &bytes, sizeof bytes);
  return start;
}

bool Commit(void* start, std::size_t from, std::size_t to) {
  return ::mprotect(static_cast<char*>(start) + from, to - from, PROT_READ | PROT_WRITE) == 0;
}

void Decommit(void* start, std::size_t from, std::size_t to) {
  // The pages go back to the system, and the range to the reservation.
  ::madvise(static_cast<char*>(start) + from, to - from, MADV_DONTNEED);
  ::mprotect(static_cast<char*>(start) + from, to - from, PROT_NONE);
}

void Release(void* start) { ::munmap(start, SizeOf(start)); }

void Discard(void* at, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

#else

void* Reserve(std::size_t, std::size_t, std::size_t) { return nullptr; }
bool Commit(void*, std::size_t, std::size_t) { return false; }
void Decommit(void*, std::size_t, std::size_t) {}
void Release(void*) {}
void Discard(void*, std::size_t) {}

#endif

}  // namespace qtree::base::reservation
