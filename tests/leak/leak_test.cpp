// The sanitizer build's leak check as its programs carry it, with nothing set in the
// environment: a program that opens and closes a window ends clean, a leak of our own is still
// reported, and the check itself survives every place the heap may put a block of a loaded
// library's thread-local storage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/process.hpp"

namespace {

qtree::e2e::Result probe(std::vector<std::string> args) {
  qtree::e2e::ProcessOptions options;
  options.args = std::move(args);
  options.unsetEnvironment = {"LSAN_OPTIONS", "ASAN_OPTIONS"};
  return qtree::e2e::Run(LEAK_PROBE_EXE, options);
}

TEST(LeakCheck, WindowSystemIsQuietAndOurLeakIsReported) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const auto quiet = probe({});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("LeakSanitizer"), std::string::npos) << quiet.err;

  const auto leaked = probe({"--leak"});
  EXPECT_NE(leaked.status, 0);
  EXPECT_NE(leaked.err.find("LeakSanitizer: detected memory leaks"), std::string::npos)
      << leaked.err;
  EXPECT_NE(leaked.err.find("plantedLeak"), std::string::npos) << leaked.err;
  EXPECT_NE(leaked.err.find("128 byte(s) leaked in 1 allocation(s)"), std::string::npos)
      << leaked.err;
}

// The heap's small blocks are 32 bytes apart: 128 consecutive counts of spacers put the
// storage's block at each of the 128 places in a page, among them the one that used to kill
// the check.
TEST(LeakCheck, SurvivesDynamicThreadLocalStorageAnywhereInAPage) {
  for (int spacers = 0; spacers < 128; ++spacers) {
    const auto run = probe({"--dynamic-tls", std::to_string(spacers)});
    ASSERT_EQ(run.status, 0) << spacers << " spacers:\n" << run.err;
    ASSERT_EQ(run.out, "1\n");
  }
}

}  // namespace
