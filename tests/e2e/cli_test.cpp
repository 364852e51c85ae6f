// The real quadtree executable run from the command line: help, malformed
// command lines and configuration failures, each with its exact standard
// error and exit status, and never a window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/process.hpp"

namespace qtree::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the executable with `args` in `directory`, without a display, so a
// case that wrongly opened a window fails instead of showing one.
Result run(const std::vector<std::string>& args, const fs::path& directory) {
  return Run(QUADTREE_EXE, {args, directory.string(), {"DISPLAY", "WAYLAND_DISPLAY"}});
}

const std::string exe = QUADTREE_EXE;

std::string usage() {
  return "Usage of " + exe +
         ":\n  -config string\n    \tselect configuration file (default \"config.json\")\n";
}

// One fatal-error line: local date and time, a blank, the message.
std::string fatalLine(const std::string& messageRegex) {
  return "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + messageRegex + "\n";
}

constexpr const char* valid = R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
  "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5,
  "CameraMode": 1, "FloorKind": 0})";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // written in the working directory
  int status;
  std::string err;         // the exact standard error, or
  std::string errPattern;  // a regular expression the whole of it matches
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cli_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(CommandLineTest, ExitsWithItsStatusAndMessage) {
  const Case& c = GetParam();
  for (const auto& [name, content] : c.files) std::ofstream(dir / name) << content;
  const Result got = run(c.args, dir);
  EXPECT_EQ(got.status, c.status);
  if (c.errPattern.empty()) {
    EXPECT_EQ(got.err, c.err);
  } else {
    EXPECT_THAT(got.err, ::testing::MatchesRegex(c.errPattern));
  }
  EXPECT_EQ(got.out, "");
}

const std::string opening = "Error while opening configuration file: ";
const std::string reading = "Error while reading configuration file: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{"Help", {"-help"}, {{"config.json", valid}}, 0, usage(), ""},
        Case{"H", {"-h"}, {}, 0, usage(), ""},
        Case{"HelpTwoDashes", {"--help"}, {}, 0, usage(), ""},
        Case{"UnknownOption", {"-x"}, {}, 2, "flag provided but not defined: -x\n" + usage(), ""},
        Case{"ConfigWithoutValue",
             {"-config"},
             {},
             2,
             "flag needs an argument: -config\n" + usage(),
             ""},
        Case{"ThreeDashes", {"---x"}, {}, 2, "bad flag syntax: ---x\n" + usage(), ""},
        Case{"DashEquals", {"-=x"}, {}, 2, "bad flag syntax: -=x\n" + usage(), ""},
        Case{"MissingFile",
             {"-config=missing.json"},
             {},
             1,
             "",
             fatalLine(opening + "open missing\\.json: No such file or directory")},
        Case{"DefaultFileMissing",
             {},
             {},
             1,
             "",
             fatalLine(opening + "open config\\.json: No such file or directory")},
        Case{"StopsAtNonOption",
             {"extra", "-config", "other.json"},
             {{"other.json", valid}},
             1,
             "",
             fatalLine(opening + "open config\\.json: No such file or directory")},
        Case{"ValueStartingWithDash",
             {"-config", "-x"},
             {},
             1,
             "",
             fatalLine(opening + "open -x: No such file or directory")},
        Case{"EmptyValue",
             {"-config="},
             {},
             1,
             "",
             fatalLine(opening + "open : No such file or directory")},
        Case{"Directory",
             {"-config", "."},
             {},
             1,
             "",
             fatalLine(opening + "read \\.: Is a directory")},
        Case{"BadJson",
             {"--config", "bad.json"},
             {{"bad.json", R"({"NumTileX": 1,})"}},
             1,
             "",
             fatalLine(reading + "parse error at line 1, column 16: [^\n]*unexpected '\\}'[^\n]*")},
        Case{"WrongKind",
             {"-config=kind.json"},
             {{"kind.json", R"({"TileSize": 16.0})"}},
             1,
             "",
             fatalLine(reading +
                       "field TileSize: found the number 16\\.0, expected an integer written "
                       "without fraction or exponent")},
        Case{"ValidationFailure",
             {"-config", "zero.json"},
             {{"zero.json", R"({"NumTileX": 4, "NumTileY": 4, "TileSize": 16})"}},
             1,
             "",
             fatalLine(reading +
                       "NumCharacterAnimImages is 0, but it must be from 1 to TileSize \\(16\\) "
                       "\\(the file does not set NumCharacterAnimImages: a missing key counts "
                       "as 0, and every key of config\\.json is needed\\)")},
        Case{
            "NoDisplay", {"-config", "ok.json"}, {{"ok.json", valid}}, 1, "", fatalLine("[^\n]+")}),
    [](const auto& info) { return std::string(info.param.name); });

// With the address space limited, as `ulimit -v` does, memory runs out for real: the program
// ends with the fatal line saying what it was building, not with an uncaught exception.
TEST_F(CommandLineTest, RunningOutOfMemoryEndsWithAFatalLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // The largest view the configuration takes, 16384 x 16383 cells of 8 bytes (2 GiB), under a
  // limit of 200 MB.
  std::ofstream(dir / "huge.json") << R"({"NumTileX": 16384, "NumTileY": 16383, "TileSize": 1,
    "NumCharacterAnimImages": 1, "FloorKind": 0})";
  const Result r =
      e2e::Run("/bin/sh", {{"-c", "ulimit -v 200000 && exec \"$0\" -config huge.json", exe},
                           dir.string(),
                           {"DISPLAY", "WAYLAND_DISPLAY"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::MatchesRegex(fatalLine(
                         "Error while building the floor: not enough memory for a view window "
                         "of 16384 x 16383 cells")));
#endif
}

}  // namespace
}  // namespace qtree::e2e
