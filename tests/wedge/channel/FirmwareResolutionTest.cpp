/*
 * Checks ResolveFirmware against fake sources. It tries the profile, the shared block, the cache
 * and then the keyboard, and takes the first one that has both values nonzero. It then writes the
 * result into both block and cache. Each parameterized case gives the four inputs, the expected
 * origin and whether the keyboard must be asked. A failed resolution must leave the block and the
 * cache unchanged. The file also checks the trace tag for each origin and the clamping of the
 * detect timeout.
 */
#include "services/wedge/channel/core/FirmwareResolution.h"

#include <gtest/gtest.h>

#include <string>

namespace wedge {
namespace {

// The block, the cache and the keyboard as plain values; records whether the keyboard was asked.
class FakeSources : public FirmwareSources {
  public:
    KeyboardFirmware block;
    KeyboardFirmware cache;
    std::optional<KeyboardFirmware> answer;
    // Counts AskKeyboard calls, so the test can tell whether resolution went as far as the
    // keyboard.
    int asked = 0;

    KeyboardFirmware ReadBlock() override { return block; }
    void WriteBlock(const KeyboardFirmware& firmware) override { block = firmware; }
    KeyboardFirmware ReadCache() override { return cache; }
    void WriteCache(const KeyboardFirmware& firmware) override { cache = firmware; }
    // Returning nullopt stands for a keyboard that never answered.
    std::optional<KeyboardFirmware> AskKeyboard() override {
        ++asked;
        return answer;
    }
};

struct ResolutionCase {
    const char* name;
    // Profile values of -1 or 0 both mean that no value was set.
    ProfileFirmware profile;
    KeyboardFirmware block;
    KeyboardFirmware cache;
    std::optional<KeyboardFirmware> answer;
    FirmwareOrigin origin;
    KeyboardFirmware resolved;  // and then in both block and cache, unless unknown
    // True when the three earlier sources all fail, so that the keyboard must be asked exactly
    // once.
    bool asks;
};

class FirmwareResolutionTest : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(FirmwareResolutionTest, FirstPlaceThatKnowsDecidesAndFillsTheOthers) {
    const ResolutionCase& c = GetParam();
    FakeSources sources;
    sources.block = c.block;
    sources.cache = c.cache;
    sources.answer = c.answer;

    const FirmwareResolution result = ResolveFirmware(c.profile, sources);

    EXPECT_EQ(result.origin, c.origin);
    // Asking is all or nothing: a known earlier source must stop the search before the keyboard.
    EXPECT_EQ(sources.asked, c.asks ? 1 : 0);
    // Nothing was learned, so neither writable source may have changed.
    if (c.origin == FirmwareOrigin::kUnknown) {
        EXPECT_FALSE(result.Known());
        EXPECT_EQ(sources.block, c.block) << "nothing learned, nothing written";
        EXPECT_EQ(sources.cache, c.cache);
        return;
    }
    EXPECT_EQ(result.firmware, c.resolved);
    EXPECT_EQ(sources.block, c.resolved);
    EXPECT_EQ(sources.cache, c.resolved);
}

// Both values are zero, which is the unknown state.
constexpr KeyboardFirmware kNone{};

// In CacheWhenBlockHalfKnown, profile {3,0} and block {5,0} each lack a value, so cache {4,7} wins
// and is copied into the block. In AnswerWithAZeroTellsNothing, the answer {5,0} is not accepted,
// so the result is unknown. The last argument names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(
    Order, FirmwareResolutionTest,
    ::testing::Values(
        ResolutionCase{"ProfileOverridesBlockAndCache",
                       {5, 15},
                       {3, 2},
                       {4, 7},
                       {},
                       FirmwareOrigin::kProfile,
                       {5, 15},
                       false},
        ResolutionCase{
            "BlockWhenProfileMissing", {-1, -1}, {3, 2}, {4, 7}, {}, FirmwareOrigin::kBlock, {3, 2}, false},
        // A profile value of 0 is no value: KeyboardType 3 with FirmwareVersion 0 leaves it to the block.
        ResolutionCase{"ProfileWithVersionZeroSkipped",
                       {3, 0},
                       {5, 15},
                       kNone,
                       {},
                       FirmwareOrigin::kBlock,
                       {5, 15},
                       false},
        ResolutionCase{
            "CacheWhenBlockHalfKnown", {3, 0}, {5, 0}, {4, 7}, {}, FirmwareOrigin::kCache, {4, 7}, false},
        ResolutionCase{"KeyboardAskedWhenNobodyKnows",
                       {-1, -1},
                       kNone,
                       {0, 7},
                       KeyboardFirmware{5, 15},
                       FirmwareOrigin::kKeyboard,
                       {5, 15},
                       true},
        ResolutionCase{"NoAnswerLeavesAllUnknown",
                       {-1, -1},
                       kNone,
                       kNone,
                       std::nullopt,
                       FirmwareOrigin::kUnknown,
                       kNone,
                       true},
        ResolutionCase{"AnswerWithAZeroTellsNothing",
                       {-1, -1},
                       kNone,
                       kNone,
                       KeyboardFirmware{5, 0},
                       FirmwareOrigin::kUnknown,
                       kNone,
                       true}),
    [](const ::testing::TestParamInfo<ResolutionCase>& info) { return std::string(info.param.name); });

// Keyboard and unknown share one tag, so the trace tag alone does not tell whether the keyboard
// answered.
TEST(FirmwareResolutionTagTest, EachStepHasItsTag) {
    EXPECT_STREQ(FirmwareOriginTag(FirmwareOrigin::kProfile), "IReg");
    EXPECT_STREQ(FirmwareOriginTag(FirmwareOrigin::kBlock), "IShM");
    EXPECT_STREQ(FirmwareOriginTag(FirmwareOrigin::kCache), "IShL");
    EXPECT_STREQ(FirmwareOriginTag(FirmwareOrigin::kKeyboard), "FWVr");
    EXPECT_STREQ(FirmwareOriginTag(FirmwareOrigin::kUnknown), "FWVr");
}

// A profile value between 5000 and 60000 inclusive is kept. Anything else, such as -1, 4999 or
// 60001, becomes 60000.
TEST(DetectTimeoutTest, OutsideFiveToSixtySecondsIsSixtySeconds) {
    const struct {
        int32_t profile;
        uint32_t ms;
    } cases[] = {{-1, 60000},    {0, 60000},     {4999, 60000},  {5000, 5000},
                 {30000, 30000}, {60000, 60000}, {60001, 60000}, {70000, 60000}};
    for (const auto& c : cases) EXPECT_EQ(DetectTimeoutMs(c.profile), c.ms) << c.profile;
}

}  // namespace
}  // namespace wedge
