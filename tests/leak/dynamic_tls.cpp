// A library with thread-local storage of its own, loaded by leak_probe --dynamic-tls: its
// block is allocated on the heap at the first use in each thread, as the OpenGL driver's
// compiler does with its own.
#include <cstdint>

namespace {
// Two words, so that the block comes from the same heap size class as leak_probe's spacers.
thread_local std::int64_t counter[2];
}  // namespace

extern "C" std::int64_t qtree_count() { return ++counter[0]; }
