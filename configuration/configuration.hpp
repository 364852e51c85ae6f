// The process-wide settings: Global, loaded once at start-up by Load.
//
// Load reads a JSON object whose keys name the first ten fields (exact match
// first, then without regard to letter case), derives the four computed
// fields and checks the values the rest of the program relies on. On any
// failure it writes a fatal-error line and ends the process with status 1;
// it returns only on success. After Load only DebugMode changes (the D key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtree::configuration {

struct Configuration {
  bool DebugMode = false;
  std::int64_t NumTileX = 0;
  std::int64_t NumTileY = 0;
  std::int64_t TileSize = 0;
  std::int64_t NumCharacterAnimImages = 0;
  std::int64_t NumFramePerCharacterAnimImage = 0;
  std::int64_t NumTileForDebug = 0;
  std::int64_t CameraMode = 0;
  std::int64_t FloorKind = 0;
  std::string FloorFile{};
  // Computed by setComputedFields; never read from the file.
  std::int64_t ScreenWidth = 0;
  std::int64_t ScreenHeight = 0;
  std::int64_t ScreenCenterTileX = 0;
  std::int64_t ScreenCenterTileY = 0;
};

extern Configuration Global;

// Reads configurationFileName into Global, derives the computed fields and
// validates; ends the process with a fatal-error line on failure.
void Load(const std::string& configurationFileName);

// Sets ScreenWidth, ScreenHeight, ScreenCenterTileX, ScreenCenterTileY of
// Global from NumTileX, NumTileY and TileSize (products wrap).
void setComputedFields();

// The names of the file fields that a decode gave a value, in file order; a field whose key is
// missing (or whose value is null) is not among them.
using SetFields = std::vector<std::string_view>;

// Decodes a configuration text into `into`, applying members in file order.
// The syntax of the whole text is checked before any field is set. Returns
// the decoder's description of the first problem, or nothing on success.
// When `set` is given, the names of the fields given a value are added to it.
std::optional<std::string> Decode(std::string_view text, Configuration& into,
                                  SetFields* set = nullptr);

// Gives the next bytes of a text: fills `buffer` with up to `size` of them and
// returns how many, 0 at the end.
using ReadSome = std::function<std::size_t(char* buffer, std::size_t size)>;

// Decode on a text read a piece at a time while it is parsed: memory stays
// bounded by the longest token, and reading stops at the first problem.
std::optional<std::string> Decode(const ReadSome& read, Configuration& into,
                                  SetFields* set = nullptr);

// The largest logical screen side, in pixels, in either mode.
inline constexpr std::int64_t kMaxScreenSide = 16384;

// Checks the values other modules rely on (tile counts and size at least 1,
// 1 <= NumCharacterAnimImages <= TileSize, screen sides from 1 to
// kMaxScreenSide pixels in both modes). Returns a message naming the field, its value and what is
// allowed, or nothing when the configuration is usable. Given the fields the file set, a message
// about a field the file left out says so, since that is the usual cause of a zero.
std::optional<std::string> Validate(const Configuration& c, const SetFields* set = nullptr);

}  // namespace qtree::configuration
