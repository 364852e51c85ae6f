#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "character/character.hpp"
#include "character/test_fixture.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"

namespace qtree::character {
namespace {

using configuration::Global;
using engine::Key;
using engine::Keys;
using engine::KeySet;

constexpr std::array<bool, 4> kFree = {false, false, false, false};

// Plays one tick: these keys held, then the character's Update.
void Tick(Character& c, KeySet held, const std::array<bool, 4>& blocking = kFree) {
  engine::SetInputForTesting(engine::InputState{held, 0, 0});
  c.Update(blocking);
}

using CharacterTest = WalkingSettings;

// What the table checks after a tick.
struct Row {
  std::int64_t x, shift;
  bool moving;
  std::int64_t animationStep;
  friend bool operator==(const Row&, const Row&) = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{X " << r.x << ", shift " << r.shift << ", moving " << r.moving
            << ", animationStep " << r.animationStep << "}";
}

Row Observe(const Character& c) { return {c.X, c.shift, c.moving, c.animationStep}; }

Character Started() {
  Character c;
  c.Init(0, 0);
  return c;
}

TEST_F(CharacterTest, WorkedSequenceAdvancesOneTileEvery21Ticks) {
  // Values after the given tick; unchanged in the ticks between.
  struct Checkpoint {
    int tick;
    Row row;
  };
  const std::vector<Checkpoint> checkpoints = {
      {0, {0, 0, true, +1}},   {5, {0, 4, true, -1}},   {10, {0, 8, true, +1}},
      {15, {0, 12, true, -1}}, {20, {1, 0, false, +1}}, {21, {1, 0, true, +1}},
      {26, {1, 4, true, -1}},  {31, {1, 8, true, +1}},  {36, {1, 12, true, -1}},
      {41, {2, 0, false, +1}}, {42, {2, 0, true, +1}},
  };
  Character c = Started();
  std::size_t next = 0;
  Row expected{};
  for (int tick = 0; tick <= checkpoints.back().tick; ++tick) {
    Tick(c, Keys({Key::ArrowRight}));
    if (checkpoints[next].tick == tick) expected = checkpoints[next++].row;
    ASSERT_EQ(Observe(c), expected) << "tick " << tick;
    EXPECT_EQ(c.Y, 0);
    EXPECT_EQ(c.orientation, OrientationRight);
  }
}

struct SlideCase {
  std::string name;
  std::int64_t tileSize, numAnimImages, numFramePerImage;
  std::vector<Row> rows;  // after ticks 0, 1, 2, ... with the right arrow held
};

void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class SlideTest : public CharacterTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideTest, RightArrowHeld) {
  const SlideCase& p = GetParam();
  Global.TileSize = p.tileSize;
  Global.NumCharacterAnimImages = p.numAnimImages;
  Global.NumFramePerCharacterAnimImage = p.numFramePerImage;
  Character c = Started();
  for (std::size_t tick = 0; tick < p.rows.size(); ++tick) {
    Tick(c, Keys({Key::ArrowRight}));
    ASSERT_EQ(Observe(c), p.rows[tick]) << "tick " << tick;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SlideTest,
    ::testing::Values(
        // shiftStep 5: offsets 0, 5, 10; 15 > 11 completes; three steps per
        // move, so the next move starts on the other walk frame.
        SlideCase{"ThreeImages",
                  16,
                  3,
                  1,
                  {{0, 0, true, +1},
                   {0, 5, true, -1},
                   {0, 10, true, +1},
                   {1, 0, false, -1},
                   {1, 0, true, -1},
                   {1, 5, true, +1},
                   {1, 10, true, -1},
                   {2, 0, false, +1}}},
        // shiftStep 3: offsets 0, 3, 6, 9, 12; the fifth step completes.
        SlideCase{"FiveImages",
                  16,
                  5,
                  1,
                  {{0, 0, true, +1},
                   {0, 3, true, -1},
                   {0, 6, true, +1},
                   {0, 9, true, -1},
                   {0, 12, true, +1},
                   {1, 0, false, -1},
                   {1, 0, true, -1}}},
        // shiftStep = TileSize: the first step completes; the offset is always 0.
        SlideCase{"OneImage",
                  16,
                  1,
                  1,
                  {{0, 0, true, +1}, {1, 0, false, -1}, {1, 0, true, -1}, {2, 0, false, +1}}},
        // Zero or negative frames per image behave as one: a step every tick.
        SlideCase{"ZeroFramesPerImage",
                  16,
                  4,
                  0,
                  {{0, 0, true, +1},
                   {0, 4, true, -1},
                   {0, 8, true, +1},
                   {0, 12, true, -1},
                   {1, 0, false, +1}}},
        SlideCase{"NegativeFramesPerImage",
                  16,
                  4,
                  -3,
                  {{0, 0, true, +1},
                   {0, 4, true, -1},
                   {0, 8, true, +1},
                   {0, 12, true, -1},
                   {1, 0, false, +1}}},
        // Two frames per image, TileSize 15, shiftStep 7: the second step
        // (14 > 8) completes after 2 x 2 ticks.
        SlideCase{"TwoFramesTileFifteen",
                  15,
                  2,
                  2,
                  {{0, 0, true, +1},
                   {0, 0, true, +1},
                   {0, 7, true, -1},
                   {0, 7, true, -1},
                   {1, 0, false, +1}}}),
    [](const auto& info) { return info.param.name; });

struct KeyCase {
  std::string name;
  KeySet held;
  std::array<bool, 4> blocking;  // up, right, down, left
  std::int64_t orientation, xInc, yInc;
  bool moving;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public CharacterTest, public ::testing::WithParamInterface<KeyCase> {};

// Starts from an idle character facing up (or down, when the case expects up)
// so that every case sees its orientation actually change or stay.
TEST_P(KeyTest, IdleTickFromEachKeyAndBlocking) {
  const KeyCase& p = GetParam();
  Character c = Started();
  c.X = 4;
  c.Y = 6;
  const std::int64_t before = p.orientation == OrientationUp ? OrientationDown : OrientationUp;
  c.orientation = before;
  // Several ticks: a blocked character stays idle in every one of them.
  const int ticks = p.moving ? 1 : 5;
  for (int i = 0; i < ticks; ++i) Tick(c, p.held, p.blocking);
  EXPECT_EQ(c.orientation, p.orientation);
  EXPECT_EQ(c.xInc, p.xInc);
  EXPECT_EQ(c.yInc, p.yInc);
  EXPECT_EQ(c.moving, p.moving);
  // The starting tick changes neither position, offset nor frame count.
  EXPECT_EQ(c.X, 4);
  EXPECT_EQ(c.Y, 6);
  EXPECT_EQ(c.shift, 0);
  EXPECT_EQ(c.animationFrameCount, 0);
  EXPECT_EQ(c.animationStep, 1);
}

constexpr std::array<bool, 4> kAllBlocked = {true, true, true, true};
constexpr std::array<bool, 4> kRightBlocked = {false, true, false, false};
constexpr std::array<bool, 4> kDownBlocked = {false, false, true, false};
constexpr std::array<bool, 4> kAllButRightBlocked = {true, false, true, true};

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"Right", Keys({Key::ArrowRight}), kFree, OrientationRight, +1, 0, true},
        KeyCase{"Left", Keys({Key::ArrowLeft}), kFree, OrientationLeft, -1, 0, true},
        KeyCase{"Up", Keys({Key::ArrowUp}), kFree, OrientationUp, 0, -1, true},
        KeyCase{"Down", Keys({Key::ArrowDown}), kFree, OrientationDown, 0, +1, true},
        KeyCase{"RightAndUpMovesRight", Keys({Key::ArrowRight, Key::ArrowUp}), kFree,
                OrientationRight, +1, 0, true},
        KeyCase{"AllFourMovesRight",
                Keys({Key::ArrowRight, Key::ArrowLeft, Key::ArrowUp, Key::ArrowDown}), kFree,
                OrientationRight, +1, 0, true},
        KeyCase{"LeftBeforeUpAndDown", Keys({Key::ArrowLeft, Key::ArrowUp, Key::ArrowDown}), kFree,
                OrientationLeft, -1, 0, true},
        KeyCase{"UpBeforeDown", Keys({Key::ArrowUp, Key::ArrowDown}), kFree, OrientationUp, 0, -1,
                true},
        // The first held key decides, even when its way is blocked.
        KeyCase{"RightBlockedUpFreeTurnsAndStays", Keys({Key::ArrowRight, Key::ArrowUp}),
                kRightBlocked, OrientationRight, 0, 0, false},
        KeyCase{"DownAgainstBlockedCellTurns", Keys({Key::ArrowDown}), kDownBlocked,
                OrientationDown, 0, 0, false},
        KeyCase{"AllBlockedLeftTurns", Keys({Key::ArrowLeft}), kAllBlocked, OrientationLeft, 0, 0,
                false},
        // Only the tested direction's flag matters.
        KeyCase{"OtherFlagsIgnored", Keys({Key::ArrowRight}), kAllButRightBlocked, OrientationRight,
                +1, 0, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(CharacterTest, NoArrowKeyChangesNothing) {
  for (const KeySet held : {KeySet{}, Keys({Key::D})}) {
    Character c = Started();
    c.orientation = OrientationLeft;
    const Row before = Observe(c);
    for (int i = 0; i < 10; ++i) Tick(c, held, kFree);
    EXPECT_EQ(Observe(c), before);
    EXPECT_EQ(c.orientation, OrientationLeft);
    EXPECT_EQ(c.xInc, 0);
    EXPECT_EQ(c.yInc, 0);
  }
}

// Once started, a move ignores the keys and the flags until it completes.
TEST_F(CharacterTest, MoveCannotBeCancelledOrReversed) {
  Global.NumFramePerCharacterAnimImage = 1;
  Character c = Started();
  Tick(c, Keys({Key::ArrowUp}));
  ASSERT_TRUE(c.moving);
  Tick(c, Keys({Key::ArrowDown}), kAllBlocked);
  Tick(c, KeySet{}, kAllBlocked);
  Tick(c, Keys({Key::ArrowLeft}), kAllBlocked);
  EXPECT_TRUE(c.moving);
  EXPECT_EQ(c.orientation, OrientationUp);
  Tick(c, Keys({Key::ArrowRight}), kAllBlocked);  // fourth step completes
  EXPECT_FALSE(c.moving);
  EXPECT_EQ(c.X, 0);
  EXPECT_EQ(c.Y, -1);
  EXPECT_EQ(c.orientation, OrientationUp);
  EXPECT_EQ(c.xInc, 0);
  EXPECT_EQ(c.yInc, 0);
  EXPECT_EQ(c.animationFrameCount, 0);
  // The completing tick read no keys; the next one does.
  Tick(c, Keys({Key::ArrowLeft}));
  EXPECT_TRUE(c.moving);
  EXPECT_EQ(c.orientation, OrientationLeft);
  EXPECT_EQ(c.xInc, -1);
}

// Nothing bounds the walk: a move across the 64-bit limit wraps to the other end, as the floor's
// coordinates do.
TEST_F(CharacterTest, MovesWrapAtThe64BitLimits) {
  Global.NumFramePerCharacterAnimImage = 1;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    Key key;
    std::int64_t x, y, wantX, wantY;
  };
  for (const Case& k :
       {Case{Key::ArrowRight, kMax, 7, kMin, 7}, Case{Key::ArrowLeft, kMin, 7, kMax, 7},
        Case{Key::ArrowDown, 7, kMax, 7, kMin}, Case{Key::ArrowUp, 7, kMin, 7, kMax}}) {
    Character c = Started();
    c.X = k.x;
    c.Y = k.y;
    for (int i = 0; i < 5; ++i) Tick(c, Keys({k.key}));  // start tick and four slide steps
    EXPECT_FALSE(c.moving);
    EXPECT_EQ(c.X, k.wantX);
    EXPECT_EQ(c.Y, k.wantY);
  }
}

// Right held and blocked keeps the up arrow out of play for as long as right
// stays held; releasing right lets up start a move.
TEST_F(CharacterTest, BlockedRightHoldsOffUpUntilReleased) {
  Character c = Started();
  for (int i = 0; i < 30; ++i) Tick(c, Keys({Key::ArrowRight, Key::ArrowUp}), kRightBlocked);
  EXPECT_FALSE(c.moving);
  EXPECT_EQ(c.orientation, OrientationRight);
  Tick(c, Keys({Key::ArrowUp}), kRightBlocked);
  EXPECT_TRUE(c.moving);
  EXPECT_EQ(c.orientation, OrientationUp);
  EXPECT_EQ(c.yInc, -1);
}

struct InitCase {
  std::int64_t width, height, x, y;
};

class InitTest : public CharacterTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitTest, CentreTileAndWalkFrame) {
  const InitCase& p = GetParam();
  Character c;
  c.orientation = OrientationLeft;
  c.shift = 3;
  c.Init(p.width, p.height);
  EXPECT_EQ(c.X, p.x);
  EXPECT_EQ(c.Y, p.y);
  EXPECT_EQ(c.animationStep, 1);
  // Init touches nothing else.
  EXPECT_EQ(c.orientation, OrientationLeft);
  EXPECT_EQ(c.shift, 3);
  EXPECT_FALSE(c.moving);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InitTest,
                         ::testing::Values(InitCase{0, 0, 0, 0}, InitCase{5, 3, 2, 1},
                                           InitCase{7, 5, 3, 2}, InitCase{1, 1, 0, 0},
                                           InitCase{-5, -3, -2, -1}));

}  // namespace
}  // namespace qtree::character
