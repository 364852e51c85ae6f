/*
 * Exercises Decode, which fills a Configuration from JSON text and returns either nothing or a
 * description of a problem. Two tables drive the tests: Decoded rows must be accepted and give
 * exactly the wanted fields, and Refused rows must give a message holding the listed parts. Rows
 * marked as syntax errors must also leave the target untouched. A separate test covers the
 * optional third argument, which collects the names of the fields that were given a value. The
 * assertions on whole configurations rest on the comparison and printing functions at the top.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "configuration/configuration.hpp"

namespace qtree::configuration {

// Ties the fields into a tuple of references, so the result must not outlive c. The computed
// screen fields are included, which makes a Decode that wrote to them fail the comparison. A field
// missing from this list would go unnoticed in the tests below, so a new member of Configuration
// has to be added here and in PrintTo.
static auto fieldsOf(const Configuration& c) {
  return std::tie(c.DebugMode, c.NumTileX, c.NumTileY, c.TileSize, c.NumCharacterAnimImages,
                  c.NumFramePerCharacterAnimImage, c.NumTileForDebug, c.CameraMode, c.FloorKind,
                  c.FloorFile, c.ScreenWidth, c.ScreenHeight, c.ScreenCenterTileX,
                  c.ScreenCenterTileY);
}

// Stands in the namespace of Configuration and not in the unnamed one below, because EXPECT_EQ
// compares inside GoogleTest and finds this operator by argument-dependent lookup.
static bool operator==(const Configuration& a, const Configuration& b) {
  return fieldsOf(a) == fieldsOf(b);
}

// Found by GoogleTest through argument-dependent lookup.
void PrintTo(const Configuration& c, std::ostream* os) {
  *os << "{DebugMode " << c.DebugMode << ", NumTileX " << c.NumTileX << ", NumTileY " << c.NumTileY
      << ", TileSize " << c.TileSize << ", NumCharacterAnimImages " << c.NumCharacterAnimImages
      << ", NumFramePerCharacterAnimImage " << c.NumFramePerCharacterAnimImage
      << ", NumTileForDebug " << c.NumTileForDebug << ", CameraMode " << c.CameraMode
      << ", FloorKind " << c.FloorKind << ", FloorFile \"" << c.FloorFile << "\", ScreenWidth "
      << c.ScreenWidth << ", ScreenHeight " << c.ScreenHeight << ", ScreenCenterTileX "
      << c.ScreenCenterTileX << ", ScreenCenterTileY " << c.ScreenCenterTileY << "}";
}

namespace {

using namespace std::string_literals;

// One accepted text and the configuration it must give. Decoding starts from a default
// Configuration, so the fields that want leaves out have to keep their initial values.
struct Decoded {
  // Becomes the last part of the test name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char* name;
  std::string text;
  // Null and false differ here: 3 followed by null must give 3, since null sets nothing, while
  // true followed by false must give false, since false is a value like any other.
  Configuration want;
};

// Without this overload GoogleTest would show a parameter as the raw bytes of the struct.
void PrintTo(const Decoded& c, std::ostream* os) { *os << c.name; }

class DecodeAccepts : public ::testing::TestWithParam<Decoded> {};

TEST_P(DecodeAccepts, SetsTheNamedFields) {
  Configuration got;
  const auto problem = Decode(GetParam().text, got);
  EXPECT_EQ(problem, std::nullopt);
  EXPECT_EQ(got, GetParam().want);
}

// The fields given a value are reported by their own names, as the file applied them: a null
// value, a key naming no field and a value that does not fit set nothing.
TEST(DecodeSetFieldsTest, NamesTheFieldsGivenAValue) {
  Configuration got;
  SetFields set;
  // Three of the six members count: tilesize, FloorFile and TileSize. The string "8" does not fit
  // NumTileY and is the problem that Decode returns.
  const auto problem = Decode(R"({"tilesize": 16, "NumTileX": null, "Foo": 1, "FloorFile": "a",
      "NumTileY": "8", "TileSize": 8})",
                              got, &set);
  EXPECT_NE(problem, std::nullopt);
  // The first entry is spelled TileSize although the key was tilesize. The last one comes from a
  // member after the refused "8", so a value problem must not end the decoding.
  EXPECT_EQ(set, (SetFields{"TileSize", "FloorFile", "TileSize"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeAccepts,
    ::testing::Values(
        Decoded{"EmptyObject", "{}", {}}, Decoded{"TopLevelNull", " null\n", {}},
        Decoded{"AllTenFields",
                R"({"DebugMode": true, "NumTileX": 10, "NumTileY": 8, "TileSize": 16,
                    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5,
                    "NumTileForDebug": 5, "CameraMode": 1, "FloorKind": 2,
                    "FloorFile": "examples/floor.txt"})",
                {.DebugMode = true,
                 .NumTileX = 10,
                 .NumTileY = 8,
                 .TileSize = 16,
                 .NumCharacterAnimImages = 4,
                 .NumFramePerCharacterAnimImage = 5,
                 .NumTileForDebug = 5,
                 .CameraMode = 1,
                 .FloorKind = 2,
                 .FloorFile = "examples/floor.txt"}},
        Decoded{"KeysWithoutRegardToCase",
                R"({"numtilex": 10, "TILESIZE": 16, "debugMODE": true})",
                {.DebugMode = true, .NumTileX = 10, .TileSize = 16}},
        Decoded{"ComputedFieldKeysAreSkipped",
                R"({"NumTileX": 7, "NumTileY": 5, "TileSize": 16, "ScreenWidth": 1,
                    "ScreenHeight": "x", "ScreenCenterTileX": [], "ScreenCenterTileY": 1.5})",
                {.NumTileX = 7, .NumTileY = 5, .TileSize = 16}},
        Decoded{"LastMemberWins", R"({"NumTileX": 5, "NumTileX": 9})", {.NumTileX = 9}},
        Decoded{"LastMemberWinsAcrossCase", R"({"NumTileX": 5, "numTileX": 9})", {.NumTileX = 9}},
        Decoded{"ExactKeyDoesNotOutrankLaterCaseBlindKey",
                R"({"NumTileX": 5, "NUMTILEX": 9})",
                {.NumTileX = 9}},
        Decoded{"UnknownKeysSkippedWhateverTheirValue",
                R"({"Foo": [1, {"NumTileX": 3}, [[]]], "NumTileX": 4, "Bar": {"TileSize": 2},
                    "Baz": 1.5e3, "Qux": "s", "": null, "NumTileX ": 7, "x": 123456789012345678901})",
                {.NumTileX = 4}},
        Decoded{"NullLeavesFieldsAtZero",
                R"({"NumTileX": null, "DebugMode": null, "FloorFile": null})",
                {}},
        Decoded{
            "NullAfterValueKeepsValue", R"({"NumTileX": 3, "NumTileX": null})", {.NumTileX = 3}},
        Decoded{"LongSFoldsToS",
                "{\"Tile\\u017fize\": 16, \"NumCharacterAnimImage\xC5\xBF\": 4}",
                {.TileSize = 16, .NumCharacterAnimImages = 4}},
        Decoded{"KelvinSignFoldsToK",
                "{\"Floor\\u212aind\": 2, \"FLOOR\xE2\x84\xAAIND\": 1}",
                {.FloorKind = 1}},
        Decoded{"OtherNonAsciiLettersDoNotFold",
                "{\"NumT\\u0131leX\": 1, \"NumT\\u0130leX\": 2, \"Debug\\uff2dode\": true}",
                {}},
        Decoded{"EscapedKey", R"({"Num\u0054ileX": 6})", {.NumTileX = 6}},
        Decoded{"Int64Extremes",
                R"({"NumTileX": -9223372036854775808, "NumTileY": 9223372036854775807,
                    "TileSize": -0})",
                {.NumTileX = INT64_MIN, .NumTileY = INT64_MAX, .TileSize = 0}},
        Decoded{"StringEscapesDecoded",
                R"({"FloorFile": "a\\b\"c\/\u00e9\ud83d\ude00\t\n"})",
                {.FloorFile = "a\\b\"c/\xC3\xA9\xF0\x9F\x98\x80\t\n"}},
        Decoded{"DebugModeFalse", R"({"DebugMode": true, "DebugMode": false})", {}},
        Decoded{"JsonWhiteSpaceAround", "\t\r\n {\"NumTileY\":\r\n2} \t\r\n", {.NumTileY = 2}},
        // Numbers beyond the range of a double are numbers all the same: skipped with the key
        // that holds them, wherever they stand.
        Decoded{"NumbersBeyondDoubleUnderUnknownKeys",
                R"({"Foo": 1e400, "NumTileX": 4, "Bar": [-1E+999, {"x": 2.5e308}, 0.1e310],
                    "Baz": )" +
                    std::string(400, '9') + R"(, "NumTileY": 3})",
                {.NumTileX = 4, .NumTileY = 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused text and what its message must say. Three tables use it: values that do not fit
// their field, top-level values that are not objects, and syntax errors.
struct Refused {
  const char* name;
  std::string text;
  // Looked for one by one, so neither their order in the message nor the wording between them is
  // checked.
  std::vector<std::string> messageHas;
  bool syntax;  // a syntax error must leave every field unset
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Three tables are instantiated for this suite, so each needs a prefix of its own: ValueProblems,
// TopLevel and Syntax.
class DecodeRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(DecodeRefuses, DescribesTheFirstProblem) {
  // Each integer starts with a different nonzero value, so a field that was cleared, overwritten
  // or swapped with another shows up in the comparison at the end.
  const Configuration before{.DebugMode = true,
                             .NumTileX = 11,
                             .NumTileY = 12,
                             .TileSize = 13,
                             .NumCharacterAnimImages = 14,
                             .NumFramePerCharacterAnimImage = 15,
                             .NumTileForDebug = 16,
                             .CameraMode = 17,
                             .FloorKind = 18,
                             .FloorFile = "before"};
  Configuration got = before;
  const auto problem = Decode(GetParam().text, got);
  // Ends the test when the text was accepted, since the lines below read the message through
  // problem.
  ASSERT_TRUE(problem.has_value());
  for (const std::string& part : GetParam().messageHas) {
    EXPECT_NE(problem->find(part), std::string::npos) << "\"" << part << "\" not in: " << *problem;
  }
  // One line of bounded length, whatever the input: no control byte gets through.
  EXPECT_LT(problem->size(), 300u) << *problem;
  // Bytes from 0x80 up are allowed, as in an accented letter. The cast matters where char is
  // signed: 0xC3 would be -61 there and fail the comparison with 0x20.
  for (const char c : *problem) {
    ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << *problem;
  }
  // After a value problem got is not compared, because members before and after the refused one
  // may have been applied.
  if (GetParam().syntax) {
    // For example {"NumTileX": 1,} must leave NumTileX at 11, although its only member is complete
    // before the error at the closing brace.
    EXPECT_EQ(got, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ValueProblems, DecodeRefuses,
    ::testing::Values(
        Refused{"IntegerWithFraction",
                R"({"TileSize": 16.0})",
                {"field TileSize: found the number 16.0, expected an integer written without "
                 "fraction or exponent"},
                false},
        Refused{"IntegerWithExponent",
                R"({"NumTileX": 1e1})",
                {"field NumTileX: found the number 1e1,", "without fraction or exponent"},
                false},
        Refused{"IntegerAsString",
                R"({"TileSize": "16"})",
                {"field TileSize: found the string \"16\", expected an integer"},
                false},
        Refused{"BooleanAsNumber",
                R"({"DebugMode": 1})",
                {"field DebugMode: found the number 1, expected true or false"},
                false},
        Refused{"BooleanAsString",
                R"({"DebugMode": "true"})",
                {"field DebugMode: found the string \"true\", expected true or false"},
                false},
        Refused{"IntegerAsBoolean",
                R"({"CameraMode": false})",
                {"field CameraMode: found false, expected an integer"},
                false},
        Refused{"StringAsNumber",
                R"({"FloorFile": 3})",
                {"field FloorFile: found the number 3, expected a string"},
                false},
        Refused{"StringAsArray",
                R"({"FloorFile": ["a"]})",
                {"field FloorFile: found an array, expected a string"},
                false},
        Refused{"IntegerAsObject",
                R"({"NumTileY": {"NumTileY": 1}})",
                {"field NumTileY: found an object, expected an integer"},
                false},
        Refused{"AboveInt64",
                R"({"NumTileX": 9223372036854775808})",
                {"field NumTileX: found the number 9223372036854775808, expected an integer from "
                 "-9223372036854775808 to 9223372036854775807"},
                false},
        Refused{"BeyondUint64",
                R"({"NumTileX": 18446744073709551616})",
                {"found the number 18446744073709551616, expected an integer from"},
                false},
        Refused{"BelowInt64",
                R"({"NumTileX": -9223372036854775809})",
                {"found the number -9223372036854775809, expected an integer from"},
                false},
        Refused{"CaseBlindKeyIsShown",
                R"({"tilesize": "x"})",
                {"field TileSize (key \"tilesize\"): found the string \"x\""},
                false},
        Refused{"FirstOfSeveralProblems",
                R"({"NumTileX": 1, "TileSize": "a", "NumTileY": "b"})",
                {"field TileSize"},
                false},
        Refused{"NumberBeyondDoubleForInteger",
                R"({"NumTileX": 1e400})",
                {"field NumTileX: found the number 1e400, expected an integer from "
                 "-9223372036854775808 to 9223372036854775807"},
                false},
        Refused{"LongIntegerForIntegerShortened",
                R"({"TileSize": )" + std::string(100000, '7') + "}",
                {"field TileSize: found the number 7777", "...777", "expected an integer from"},
                false},
        Refused{"NumberBeyondDoubleForBoolean",
                R"({"DebugMode": -2e308})",
                {"field DebugMode: found the number -2e308, expected true or false"},
                false},
        Refused{"FirstProblemBeforeNumberBeyondDouble",
                R"({"TileSize": "16", "Foo": 1e400, "NumTileX": 1e400})",
                {"field TileSize: found the string \"16\""},
                false},
        Refused{
            "NulInFloorFile",
            R"({"FloorFile": "a\u0000b.txt"})",
            {R"(field FloorFile: found the string "a\u0000b.txt", expected a string without NUL)"},
            false},
        Refused{"InvisibleCharactersEscaped",
                "{\"NumTileX\": \"a\x7f\u0085\u2028\u202e\u2066b\"}",
                {R"(found the string "a\x7F\u0085\u2028\u202E\u2066b")"},
                false},
        Refused{"LongStringShortened",
                R"({"NumTileX": ")" + std::string(500, 'y') + R"("})",
                {"found the string \"" + std::string(16, 'y') + "..." + std::string(32, 'y') +
                 "\", expected an integer"},
                false},
        // The end of a path is what tells one file from another.
        Refused{"LongStringKeepsBothEnds",
                R"({"NumTileX": "maps/)" + std::string(300, 'x') + R"(/island.txt"})",
                {"found the string \"maps/" + std::string(11, 'x') + "..." + std::string(21, 'x') +
                 "/island.txt\", expected an integer"},
                false},
        // Cuts fall between characters (the two-byte e-acute at both cuts is dropped whole), and
        // each end is escaped as a short string is.
        Refused{"LongStringEndsCutOnCharactersAndEscaped",
                R"({"NumTileX": ")" + std::string(15, 'a') + "\u00e9" + std::string(300, 'y') +
                    "\u00e9" + std::string(30, 'b') + R"(\u0007"})",
                {"found the string \"" + std::string(15, 'a') + "..." + std::string(30, 'b') +
                 "\\u0007\", expected an integer"},
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// These texts are well-formed JSON, so syntax is false and the message names what stands in place
// of an object. Null is not among them, because TopLevelNull above expects it to be accepted like
// an empty object.
INSTANTIATE_TEST_SUITE_P(
    TopLevel, DecodeRefuses,
    ::testing::Values(Refused{"Array",
                              "[]",
                              {"found an array as the whole configuration, expected an object"},
                              false},
                      Refused{"String",
                              R"("NumTileX")",
                              {"found the string \"NumTileX\"", "expected an object"},
                              false},
                      Refused{"Number", "5", {"found the number 5", "expected an object"}, false},
                      Refused{"True", "true", {"found true", "expected an object"}, false},
                      Refused{"False", "false", {"found false", "expected an object"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Columns count from 1: the closing brace of {"NumTileX": 1,} is at 16 and that of {"Foo": 1e400,}
// at 15, so a number too large for a double must not stop the parser before the real error.
// Literals with a NUL byte need the s suffix, or the std::string would end at the NUL.
// ErrorBeforeNul expects the second comma to be reported, not the NUL after it.
// ValueProblemThenSyntaxError shows that a syntax error takes precedence over a value problem
// found earlier.
INSTANTIATE_TEST_SUITE_P(
    Syntax, DecodeRefuses,
    ::testing::Values(
        Refused{
            "EmptyText", "", {"unexpected end of input", "expected '[', '{', or a literal"}, true},
        Refused{"OnlyWhiteSpace", " \n ", {"unexpected end of input"}, true},
        Refused{"TrailingComma",
                R"({"NumTileX": 1,})",
                {"line 1, column 16", "unexpected '}'; expected string literal"},
                true},
        Refused{"SecondObject",
                R"({"NumTileX": 1} {})",
                {"unexpected '{'; expected end of input"},
                true},
        Refused{"TrailingGarbage", R"({"NumTileX": 1}x)", {"expected end of input"}, true},
        Refused{"TrailingFormFeed", "{\"NumTileX\": 1}\f", {"expected end of input"}, true},
        Refused{"TopLevelComma", R"({"NumTileX": 1},)", {"unexpected ','"}, true},
        Refused{"LineComment", "// c\n{\"NumTileX\": 1}", {"invalid literal", "'/'"}, true},
        Refused{"BlockComment",
                R"({"NumTileX": 1 /* c */})",
                {"invalid literal", "expected '}'"},
                true},
        Refused{"ByteOrderMark",
                "\xEF\xBB\xBF{\"NumTileX\": 1}",
                {"line 1, column 1", "byte-order mark"},
                true},
        Refused{"BrokenByteOrderMark", "\xEF\xBB{\"NumTileX\": 1}", {"BOM"}, true},
        Refused{
            "NulAfterObject", "{\"NumTileX\": 1}\0 garbage"s, {"line 1, column 16", "NUL"}, true},
        Refused{"NulInString", "{\"FloorFile\": \"a\0b\"}"s, {"NUL"}, true},
        Refused{"ErrorBeforeNul", "{\"NumTileX\": 1,,\0"s, {"unexpected ','"}, true},
        Refused{"LeadingZero", R"({"NumTileX": 01})", {"unexpected number literal"}, true},
        Refused{"PlusSign", R"({"NumTileX": +1})", {"invalid literal", "'\"NumTileX\": +'"}, true},
        Refused{"UnclosedObject",
                R"({"NumTileX": 1)",
                {"unexpected end of input", "expected '}'"},
                true},
        Refused{"MissingComma", R"({"NumTileX": 1 "NumTileY": 2})", {"expected '}'"}, true},
        Refused{"MissingColon", R"({"NumTileX" 1})", {"expected ':'"}, true},
        Refused{"SingleQuotes", R"({'NumTileX': 1})", {"invalid literal"}, true},
        Refused{"RawLineFeedInString",
                "{\"FloorFile\": \"a\nb\"}",
                {"control character U+000A (LF) must be escaped"},
                true},
        Refused{"LoneSurrogate", R"({"FloorFile": "\ud800"})", {"surrogate"}, true},
        Refused{"IllFormedUtf8", "{\"FloorFile\": \"\xff\"}", {"ill-formed UTF-8", "\\xFF"}, true},
        Refused{
            "BadEscape", R"({"FloorFile": "\x"})", {"forbidden character after backslash"}, true},
        Refused{"NumberBeyondDoubleThenSyntaxError",
                R"({"Foo": 1e400,})",
                {"line 1, column 15", "unexpected '}'"},
                true},
        Refused{"UnterminatedLongStringShortened",
                R"({"FloorFile": ")" + std::string(1 << 20, 'a') + "\x7f",
                {"missing closing quote; last read: '\"aaaa", "a...a", "aaaa\\x7F'"},
                true},
        Refused{"ValueProblemThenSyntaxError",
                R"({"TileSize": "16", "NumTileX": 1,})",
                {"unexpected '}'"},
                true},
        Refused{"UnclosedArray", R"([1, 2)", {"expected ']'"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qtree::configuration
