#include "base/growable_array.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <utility>
#include <vector>

namespace qtree::base {
namespace {

using Array = GrowableArray<std::int64_t>;
// Values past which an array of int64 lives in a reservation.
constexpr std::size_t kLarge = reservation::kHeapBytes / sizeof(std::int64_t) + 1;

std::vector<std::int64_t> valuesOf(const Array& a) { return {a.begin(), a.end()}; }

// The same steps on the array and on a vector leave the same values, small and large.
TEST(GrowableArrayTest, HoldsWhatAVectorHolds) {
  struct Case {
    const char* name;
    std::size_t count;
  };
  for (const Case& c : {Case{"small", 100}, Case{"large", 3 * kLarge}}) {
    SCOPED_TRACE(c.name);
    Array a;
    std::vector<std::int64_t> v;
    for (std::size_t i = 0; i < c.count; ++i) {
      a.push_back(static_cast<std::int64_t>(i));
      v.push_back(static_cast<std::int64_t>(i));
    }
    a.resize(c.count + 7, -3);
    v.resize(c.count + 7, -3);
    const std::int64_t extra[] = {5, 6, 7};
    a.insert(a.end(), std::begin(extra), std::end(extra));
    v.insert(v.end(), std::begin(extra), std::end(extra));
    a.insert(a.begin() + 1, std::begin(extra), std::end(extra));
    v.insert(v.begin() + 1, std::begin(extra), std::end(extra));
    a.emplace_back(9);
    v.emplace_back(9);
    EXPECT_EQ(valuesOf(a), v);
    EXPECT_GE(a.capacity(), a.size());
    a.resize(c.count / 2);
    v.resize(c.count / 2);
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), a.size());
    EXPECT_EQ(valuesOf(a), v);
    EXPECT_EQ(a.at(1), v.at(1));
    EXPECT_THROW(static_cast<void>(a.at(a.size())), std::out_of_range);
    a.clear();
    EXPECT_TRUE(a.empty());
  }
}

// reserve gives exactly the room asked for, and a copy the room its values take, as a vector's
// do: the memory figures built on capacity() stay what they were.
TEST(GrowableArrayTest, CapacityIsWhatWasAskedFor) {
  for (std::size_t n : {std::size_t{10}, kLarge, 5 * kLarge + 3}) {
    Array a;
    a.reserve(n);
    EXPECT_EQ(a.capacity(), n);
    a.resize(n / 2);
    EXPECT_EQ(a.capacity(), n);
    const Array copy = a;
    EXPECT_EQ(copy.capacity(), n / 2);
  }
}

// Once large, growing leaves the values where they are: nothing is copied.
TEST(GrowableArrayTest, LargeArrayGrowsInPlace) {
  if (!reservation::kAvailable) GTEST_SKIP() << "no address-space reservations in this build";
  Array a;
  a.resize(kLarge);
  std::iota(a.begin(), a.end(), 0);
  const std::int64_t* where = a.data();
  for (std::size_t i = 0; i < 20 * kLarge; ++i) a.push_back(static_cast<std::int64_t>(i));
  a.reserve(a.capacity() + 3 * kLarge);
  EXPECT_EQ(a.data(), where);
  EXPECT_EQ(a[kLarge - 1], static_cast<std::int64_t>(kLarge - 1));
  EXPECT_EQ(a.back(), static_cast<std::int64_t>(20 * kLarge - 1));
  // Shrinking within the reservation stays in place too, and the array grows again after.
  a.resize(2 * kLarge);
  a.shrink_to_fit();
  EXPECT_EQ(a.data(), where);
  a.resize(4 * kLarge, 8);
  EXPECT_EQ(a.data(), where);
  EXPECT_EQ(a[2 * kLarge - 1], static_cast<std::int64_t>(kLarge - 1));
  EXPECT_EQ(a.back(), 8);
}

// Room given back in the middle leaves the values around it, and a reserved array can grow in
// place far beyond its capacity, a heap block not at all.
TEST(GrowableArrayTest, DiscardsRoomAndSaysHowFarItGrowsInPlace) {
  for (std::size_t n : {std::size_t{100}, 4 * kLarge}) {
    Array a;
    a.resize(n, 7);
    a.discard(1, n - 1);
    EXPECT_EQ(a.front(), 7);
    EXPECT_EQ(a.back(), 7);
    a[n / 2] = 3;  // discarded room is still the array's
    EXPECT_EQ(a[n / 2], 3);
    if (n * sizeof(std::int64_t) > reservation::kHeapBytes && reservation::kAvailable) {
      EXPECT_GT(a.room_in_place(), 100 * a.capacity());
    } else {
      EXPECT_EQ(a.room_in_place(), a.capacity());
    }
  }
}

// Copies are deep whatever the size, moves and swaps take the storage along, and an array that
// shrinks back under the heap's size leaves its reservation with its values.
TEST(GrowableArrayTest, CopiesMovesAndSwaps) {
  for (std::size_t n : {std::size_t{3}, 2 * kLarge}) {
    Array a;
    a.resize(n, 1);
    Array copy = a;
    copy[0] = 2;
    EXPECT_EQ(a[0], 1);
    EXPECT_NE(copy.data(), a.data());
    const std::int64_t* where = copy.data();
    Array moved = std::move(copy);
    EXPECT_EQ(moved.data(), where);
    EXPECT_EQ(copy.size(), 0u);  // NOLINT: a moved-from array is empty
    swap(moved, a);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(moved[0], 1);
    a = moved;
    EXPECT_EQ(a, moved);
    a.resize(2);
    a.shrink_to_fit();
    EXPECT_EQ(valuesOf(a), (std::vector<std::int64_t>{1, 1}));
    a = Array{};
    EXPECT_EQ(a.capacity(), 0u);
  }
}

// Under an address-space limit, reserved space counts as used, so reservations stay well
// within it: two large arrays grow side by side and leave the heap room for a large block.
TEST(GrowableArrayTest, GrowsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any small limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers reserve more address space than any small limit";
#endif
#endif
  if (!reservation::kAvailable) GTEST_SKIP() << "no address-space reservations in this build";
  std::int64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  // 512 MiB beside what the process maps now: a reservation for 2^30 values would not fit.
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (std::int64_t{512} << 20)),
                     RLIM_INFINITY};
  EXPECT_EXIT(
      {
        setrlimit(RLIMIT_AS, &limit);
        Array a;
        Array b;
        for (std::int64_t i = 0; i < (std::int64_t{24} << 20) / 8; ++i) {
          a.push_back(i);
          b.push_back(-i);
        }
        const bool whole = a.back() == (std::int64_t{24} << 20) / 8 - 1 && b[5] == -5;
        try {
          std::vector<char> rest(std::size_t{200} << 20);
          rest[rest.size() - 1] = 1;
        } catch (const std::bad_alloc&) {
          std::exit(3);
        }
        std::exit(whole ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// More than the array can index is refused, and the array stays as it was.
TEST(GrowableArrayTest, RefusesMoreThanItsLimit) {
  GrowableArray<std::int64_t, 1000> a;
  a.resize(1000, 4);
  EXPECT_THROW(a.push_back(1), std::bad_alloc);
  EXPECT_THROW(a.reserve(1001), std::bad_alloc);
  EXPECT_EQ(a.size(), 1000u);
  EXPECT_EQ(a.back(), 4);
}

}  // namespace
}  // namespace qtree::base
