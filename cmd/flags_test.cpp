/*
 * Checks the command-line parser by comparing its whole result with a table: configuration file,
 * exit status and exact error text. The parser neither writes nor exits, so help and errors are
 * read from the returned value like any success. A row holds only what follows the invocation
 * name, which the test body puts in front. Two separate tests cover a different name and no name
 * at all.
 */
#include "cmd/flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtree::cmd {
namespace {

// Must carry the same invocation name the test body prepends, since help and error rows compare
// this text byte for byte.
const std::string usage =
    "Usage of ./quadtree:\n"
    "  -config string\n"
    "    \tselect configuration file (default \"config.json\")\n";

struct Case {
  const char* name;
  std::vector<std::string_view> args;     // after the invocation name "./quadtree"
  // An empty string here is not the same as nullopt: "-config=" succeeds with "" as the file name.
  std::optional<std::string> configFile;  // empty when parsing ends the process
  int exitStatus;
  std::string errorOutput;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace for
// failures to show the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseCommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCommandLineTest, GivesConfigFileOrOutputAndStatus) {
  const Case& c = GetParam();
  std::vector<std::string_view> args{"./quadtree"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ParseResult got = ParseCommandLine(args);
  // Ends the test on a mismatch, because the comparison below dereferences c.configFile whenever
  // the parser returned a command line.
  ASSERT_EQ(got.commandLine.has_value(), c.configFile.has_value());
  if (got.commandLine) {
    EXPECT_EQ(got.commandLine->configFile, *c.configFile);
  }
  EXPECT_EQ(got.exitStatus, c.exitStatus);
  EXPECT_EQ(got.errorOutput, c.errorOutput);
}

// Unknown options and missing values are reported with one dash and without any "=value", so
// --verbose=3 becomes -verbose; syntax errors quote the argument whole, as in ---x. In
// LastValueWins, -config consumes a.json as its value, then --config=b.json overwrites it. Row
// names become part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        Case{"NoArguments", {}, "config.json", 0, ""},
        Case{"EqualsForm", {"-config=other.json"}, "other.json", 0, ""},
        Case{"SeparateValue", {"-config", "other.json"}, "other.json", 0, ""},
        Case{"TwoDashes", {"--config", "other.json"}, "other.json", 0, ""},
        Case{"TwoDashesEqualsForm", {"--config=other.json"}, "other.json", 0, ""},
        Case{"ValueStartingWithDash", {"-config", "-x"}, "-x", 0, ""},
        Case{"ValueIsTwoDashes", {"-config", "--"}, "--", 0, ""},
        Case{"EmptyValue", {"-config="}, "", 0, ""},
        Case{"EmptySeparateValue", {"-config", ""}, "", 0, ""},
        Case{"ValueWithEquals", {"-config=a=b.json"}, "a=b.json", 0, ""},
        Case{"LastValueWins", {"-config", "a.json", "--config=b.json"}, "b.json", 0, ""},
        Case{"StopsAtNonOption", {"extra", "-config", "other.json"}, "config.json", 0, ""},
        Case{"StopsAtLoneDash", {"-", "-config=other.json"}, "config.json", 0, ""},
        Case{"StopsAtEmptyArgument", {"", "-x"}, "config.json", 0, ""},
        Case{"DoubleDashConsumedAndStops", {"--", "-config=other.json"}, "config.json", 0, ""},
        Case{"OptionsBeforeStopCount", {"-config=a.json", "b", "-x"}, "a.json", 0, ""},
        Case{"ErrorsAfterStopIgnored", {"--", "-x", "---y"}, "config.json", 0, ""},
        Case{"Help", {"-help"}, std::nullopt, 0, usage}, Case{"H", {"-h"}, std::nullopt, 0, usage},
        Case{"HelpTwoDashes", {"--help"}, std::nullopt, 0, usage},
        Case{"HelpWithValue", {"-h=1"}, std::nullopt, 0, usage},
        Case{"HelpAfterConfig", {"-config", "a.json", "--h"}, std::nullopt, 0, usage},
        Case{"HelpBeforeUnknown", {"-help", "-x"}, std::nullopt, 0, usage},
        Case{"Unknown", {"-x"}, std::nullopt, 2, "flag provided but not defined: -x\n" + usage},
        Case{"UnknownWithValue",
             {"--verbose=3"},
             std::nullopt,
             2,
             "flag provided but not defined: -verbose\n" + usage},
        Case{"CaseMatters",
             {"-Config=a.json"},
             std::nullopt,
             2,
             "flag provided but not defined: -Config\n" + usage},
        Case{"UnknownBeforeHelp",
             {"-x", "-help"},
             std::nullopt,
             2,
             "flag provided but not defined: -x\n" + usage},
        Case{"MissingValue",
             {"-config"},
             std::nullopt,
             2,
             "flag needs an argument: -config\n" + usage},
        Case{"MissingValueTwoDashes",
             {"-config=a.json", "--config"},
             std::nullopt,
             2,
             "flag needs an argument: -config\n" + usage},
        Case{"ThreeDashes", {"---x"}, std::nullopt, 2, "bad flag syntax: ---x\n" + usage},
        Case{"ThreeDashesAlone", {"---"}, std::nullopt, 2, "bad flag syntax: ---\n" + usage},
        Case{"DashEquals", {"-=x"}, std::nullopt, 2, "bad flag syntax: -=x\n" + usage},
        Case{"TwoDashesEquals", {"--=x"}, std::nullopt, 2, "bad flag syntax: --=x\n" + usage},
        Case{"DashEqualsAlone", {"-="}, std::nullopt, 2, "bad flag syntax: -=\n" + usage}),
    [](const auto& info) { return std::string(info.param.name); });

// The directory and the space must survive: the name goes into the text without quoting or
// shortening.
TEST(ParseCommandLineTest, UsageNamesTheInvocationUnchanged) {
  const std::vector<std::string_view> args{"/opt/my game/quadtree", "-h"};
  EXPECT_EQ(ParseCommandLine(args).errorOutput,
            "Usage of /opt/my game/quadtree:\n  -config string\n"
            "    \tselect configuration file (default \"config.json\")\n");
}

// For an empty span the parser uses an empty name instead of calling front(), and its loop from
// index 1 never runs, so the default file name remains.
TEST(ParseCommandLineTest, NoInvocationNameMeansNoArguments) {
  const ParseResult got = ParseCommandLine({});
  ASSERT_TRUE(got.commandLine.has_value());
  EXPECT_EQ(got.commandLine->configFile, "config.json");
}

}  // namespace
}  // namespace qtree::cmd
