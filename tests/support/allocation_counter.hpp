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
// From now on, operator new fails as it does when memory has run out (std::bad_alloc, or
// nullptr from the nothrow forms) when the blocks it handed out and that are not freed yet would
// hold more than `bytes` beyond what they hold now. A negative value lifts the limit.
void SetAllocationBudgetForTesting(std::int64_t bytes);
