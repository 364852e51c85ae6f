// Replaces the global allocation functions of the test executable that links
// it, counting every call, so a test can assert that code allocates nothing,
// and making them fail on request, so a test can run code out of memory.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tests/support/allocation_counter.hpp"

namespace {
std::atomic<std::int64_t> gAllocations{0};
std::atomic<std::int64_t> gBytes{0};
// Counted in malloc_usable_size, which can exceed the size asked for, so that Free can subtract
// the same amount without storing each block's size.
std::atomic<std::int64_t> gLive{0};        // bytes held by blocks not freed yet
std::atomic<std::int64_t> gLiveLimit{-1};  // most live bytes allowed; -1: no limit

void* allocateBlock(std::size_t size, std::size_t alignment) {
  // operator new must give a distinct non-null pointer even for zero bytes, which malloc(0) does
  // not promise.
  if (size == 0) size = 1;
  // The plain forms pass alignment 0 and so take malloc. For 100 bytes aligned to 64, the size
  // becomes (100 + 63) / 64 * 64 = 128.
  if (alignment > alignof(std::max_align_t)) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  return std::malloc(size);
}

// Counts the call and its bytes before the limit is tested, so a refused request still shows in
// both totals.
void* Allocate(std::size_t size, std::size_t alignment) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  gBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  const std::int64_t limit = gLiveLimit.load(std::memory_order_relaxed);
  // A request that lands exactly on the limit passes: with 5000 bytes live and a limit of 6000,
  // 1000 succeeds and 1001 fails.
  if (limit >= 0 &&
      gLive.load(std::memory_order_relaxed) + static_cast<std::int64_t>(size) > limit) {
    return nullptr;
  }
  void* p = allocateBlock(size, alignment);
  if (p != nullptr) {
    gLive.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  return p;
}

void Free(void* p) {
  if (p == nullptr) return;
  // The size has to be read before the block is freed.
  gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

// Throws at once on failure; an installed new-handler is not called.
void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* p = Allocate(size, alignment)) return p;
  throw std::bad_alloc();
}
}  // namespace

std::int64_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }
std::int64_t AllocatedBytes() { return gBytes.load(std::memory_order_relaxed); }

// The limit is stored as an absolute total: a budget of 1000 with 5000 bytes live gives 6000.
// Blocks freed later make room for new ones.
void SetAllocationBudgetForTesting(std::int64_t bytes) {
  gLiveLimit.store(bytes < 0 ? -1 : gLive.load(std::memory_order_relaxed) + bytes,
                   std::memory_order_relaxed);
}

// All the forms are replaced together, because Free subtracts from gLive what Allocate added; a
// block from another operator new would upset the balance.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return AllocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
