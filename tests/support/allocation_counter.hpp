// Counts heap allocations in a test executable that links qtree_alloc_counter,
// which replaces the global allocation functions with counting ones.
//
//   const auto before = AllocationCount();
//   floor.Update(x, y);
//   EXPECT_EQ(AllocationCount() - before, 0);
#pragma once

#include <cstdint>

// Calls of any operator new since the process started.
std::int64_t AllocationCount();
// Bytes asked for by those calls, whether or not they were freed since.
std::int64_t AllocatedBytes();
