// Asks the kernel to back a large array with transparent huge pages.
//
// Filling a fresh array of a hundred megabytes is mostly page faults, one per 4 KiB; a huge page
// takes one fault for 2 MiB. Only the 2 MiB-aligned part of [data, data + bytes) is advised, so
// an array that holds no such part costs nothing, not even a system call. Failures (no huge page
// support, a kernel set to "never") are ignored: the array works as before.
#pragma once

#include <cstddef>

namespace qtree::base {

void AdviseHugePages(void* data, std::size_t bytes);

}  // namespace qtree::base
