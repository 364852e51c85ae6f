// The sanitizer build's leak check, with the suppressions the tests and the README use: a
// program that opens and closes a window ends clean, and a leak of our own is still reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/process.hpp"

namespace {

TEST(LeakCheck, WindowSystemIsQuietAndOurLeakIsReported) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const char* options = std::getenv("LSAN_OPTIONS");
  ASSERT_NE(options, nullptr) << "the sanitizer tests run with the suppressions in LSAN_OPTIONS";
  EXPECT_NE(std::string(options).find("suppressions="), std::string::npos) << options;

  qtree::e2e::ProcessOptions clean;
  const auto quiet = qtree::e2e::Run(LEAK_PROBE_EXE, clean);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("LeakSanitizer"), std::string::npos) << quiet.err;

  qtree::e2e::ProcessOptions leaking;
  leaking.args = {"--leak"};
  const auto leaked = qtree::e2e::Run(LEAK_PROBE_EXE, leaking);
  EXPECT_NE(leaked.status, 0);
  EXPECT_NE(leaked.err.find("LeakSanitizer: detected memory leaks"), std::string::npos)
      << leaked.err;
  EXPECT_NE(leaked.err.find("plantedLeak"), std::string::npos) << leaked.err;
  EXPECT_NE(leaked.err.find("128 byte(s) leaked in 1 allocation(s)"), std::string::npos)
      << leaked.err;
}

}  // namespace
