/*
 * Tests CDeviceClassBase through TestDevice, a subclass that writes the opened, claimed, enabled
 * and power fields directly and answers IsClaimedByOther from a public flag. Each test builds a
 * fresh device. Most tests seed ResultCode with 42 through SetResultCode, make one checker or
 * setter call, then compare both the return and the stored ResultCode, so a 42 that is still there
 * proves the call stored nothing. The parameterised suites fix the order of the state tests:
 * opened, then claim, then a claim held by another, then enabled. The first test that fails
 * decides the code.
 */
#include "framework/service/core/DeviceClassBase.h"

#include <gtest/gtest.h>

namespace {

// A device class whose state the tests set directly.
class TestDevice : public CDeviceClassBase {
  public:
    // Writes the protected fields without any claim or enable logic, so a row can set any mix,
    // including claimed here while another also holds the claim.
    void SetState(bool claimed, bool enabled) {
        claimed_ = claimed;
        deviceEnabled_ = enabled;
    }
    void SetOpened(bool opened) { opened_ = opened; }
    // The capability lives in the power member and is set only by its Reset; the tests see its
    // effect through SetPowerNotify and GetPowerNotify.
    void SetCapPowerReporting(int32_t value) { power_.Reset(value); }
    bool otherHoldsClaim = false;
    // Replaces the base answer, which is false for a plain CDeviceClassBase, as the first test
    // checks.
    bool IsClaimedByOther() const override { return otherHoldsClaim; }
};

TEST(DeviceClassBaseTest, StartsClosedWithNothingSet) {
    const TestDevice device;
    // Before any call has stored a code, a new device answers 101, the same code the closed rows
    // below expect.
    EXPECT_EQ(device.GetResultCode(), 101);
    EXPECT_EQ(device.GetResultCodeExtended(), 0);
    EXPECT_EQ(device.GetCheckHealthText(), "");
    EXPECT_FALSE(device.IsOpened());
    EXPECT_FALSE(device.GetClaimed());
    EXPECT_FALSE(device.GetDeviceEnabled());
    EXPECT_EQ(device.GetBinaryConversion(), 0);
    EXPECT_EQ(device.GetPowerNotify(), 0);
    // Builds a bare base object so that the base class's own IsClaimedByOther is checked rather
    // than TestDevice's override.
    EXPECT_FALSE(CDeviceClassBase().IsClaimedByOther());
}

TEST(DeviceClassBaseTest, SetResultCodeStoresAndAnswers) {
    TestDevice device;
    // SetResultCode returns the code it stores, so the returned and stored values agree; the text
    // argument does not change either one.
    EXPECT_EQ(device.SetResultCode(114, "Claim"), 114);
    EXPECT_EQ(device.GetResultCode(), 114);
}

struct ClaimCase {
    const char* name;
    bool claimed;
    bool otherHoldsClaim;
    bool enabled;
    bool passes;
    int32_t resultCode;  // 42 = left as it was
};

class CheckClaimedEnabledTest : public testing::TestWithParam<ClaimCase> {};

TEST_P(CheckClaimedEnabledTest, TestsClaimThenOtherThenEnabled) {
    const ClaimCase& c = GetParam();
    TestDevice device;
    device.SetState(c.claimed, c.enabled);
    device.otherHoldsClaim = c.otherHoldsClaim;
    // The 42 seed lets the passing row show that CheckClaimedEnabled leaves ResultCode alone when
    // it returns true.
    device.SetResultCode(42, "Before");
    EXPECT_EQ(device.CheckClaimedEnabled("RecLineChars"), c.passes);
    EXPECT_EQ(device.GetResultCode(), c.resultCode);
}

// The WinsOver rows fail two tests at once, and the expected code names whichever test runs first.
// NotClaimedWinsOverDisabled has claimed false, another holder true and enabled false, yet expects
// 103 as in the NotClaimed row, so the claim test comes first. Rows are named by their name field,
// so names must be unique and valid test names.
INSTANTIATE_TEST_SUITE_P(
    States, CheckClaimedEnabledTest,
    testing::Values(ClaimCase{"NotClaimed", false, false, true, false, 103},
                    ClaimCase{"NotClaimedWinsOverDisabled", false, true, false, false, 103},
                    ClaimCase{"ClaimedByOther", true, true, true, false, 102},
                    ClaimCase{"OtherWinsOverDisabled", true, true, false, false, 102},
                    ClaimCase{"Disabled", true, false, false, false, 105},
                    ClaimCase{"ClaimedEnabledStoresNothing", true, false, true, true, 42}),
    [](const testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

struct StateCase {
    const char* name;
    bool opened;
    bool claimed;
    bool otherHoldsClaim;
    bool enabled;
    bool passes;
    int32_t resultCode;  // 42 = left as it was
};

class CheckStateTest : public testing::TestWithParam<StateCase> {};

TEST_P(CheckStateTest, TestsOpenedThenClaimThenOtherThenEnabled) {
    const StateCase& c = GetParam();
    TestDevice device;
    device.SetOpened(c.opened);
    device.SetState(c.claimed, c.enabled);
    device.otherHoldsClaim = c.otherHoldsClaim;
    device.SetResultCode(42, "Before");
    EXPECT_EQ(device.CheckState("PrintNormal"), c.passes);
    EXPECT_EQ(device.GetResultCode(), c.resultCode);
}

// CheckState puts the opened test ahead of the claim checks. The ClaimedByOther row leaves enabled
// false and expects 102, so the other-holder test still comes before the enabled test.
INSTANTIATE_TEST_SUITE_P(
    States, CheckStateTest,
    testing::Values(StateCase{"Closed", false, false, false, false, false, 101},
                    // A stale claim or enable left over from before Close does not pass a closed device.
                    StateCase{"ClosedWinsOverEverything", false, true, false, true, false, 101},
                    StateCase{"NotClaimed", true, false, false, true, false, 103},
                    StateCase{"ClaimedByOther", true, true, true, false, false, 102},
                    StateCase{"Disabled", true, true, false, false, false, 105},
                    StateCase{"ReadyStoresNothing", true, true, false, true, true, 42}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST(DeviceClassBaseTest, SetBinaryConversionAcceptsTheThreeModes) {
    TestDevice device;
    // Each of 2, 1 and 0 is accepted in turn, and ending on 0 shows a return to the default mode.
    for (const int32_t mode : {2, 1, 0}) {
        EXPECT_EQ(device.SetBinaryConversion(mode), 0);
        EXPECT_EQ(device.GetResultCode(), 0);
        EXPECT_EQ(device.GetBinaryConversion(), mode);
        // The mode is also passed to the converter, so the getter and Converter() must agree after
        // each set.
        EXPECT_EQ(device.Converter().GetMode(), mode);
    }
}

TEST(DeviceClassBaseTest, SetBinaryConversionRejectsOthersAndKeepsMode) {
    TestDevice device;
    // Starting from 1 rather than the default 0 would catch a rejection that reset the mode to the
    // default.
    device.SetBinaryConversion(1);
    for (const int32_t mode : {3, -1, 100}) {
        // A rejected mode is both returned and stored as 106; streaming the mode names the failing
        // value in the output.
        EXPECT_EQ(device.SetBinaryConversion(mode), 106) << mode;
        EXPECT_EQ(device.GetResultCode(), 106);
        EXPECT_EQ(device.GetBinaryConversion(), 1);
        EXPECT_EQ(device.Converter().GetMode(), 1);
    }
}

struct PowerCase {
    int32_t capPowerReporting;
    int32_t value;
    int32_t result;
    int32_t storedPowerNotify;  // PowerNotify starts at 1 where the class can report, else 0
};

TEST(DeviceClassBaseTest, SetPowerNotifyFollowsCapPowerReporting) {
    const PowerCase cases[] = {
        {1, 0, 0, 0},    {1, 1, 0, 1},   {1, 2, 106, 1},
        {1, -1, 106, 1}, {2, 0, 0, 0},  // any non-zero capability counts (advanced reporting)
        {0, 0, 0, 0},    {0, 1, 106, 0},
    };
    for (const PowerCase& c : cases) {
        TestDevice device;
        device.SetCapPowerReporting(c.capPowerReporting);
        // A capable device starts the row at PowerNotify 1, so row {1, 2, 106, 1} shows that a
        // rejected 2 leaves 1 in place. With capability 0 this step is skipped and PowerNotify
        // stays 0.
        if (c.capPowerReporting != 0) device.SetPowerNotify(1);
        device.SetResultCode(42, "Before");
        // The setter stores its result in every row, whether 0 or 106, so the 42 seed never
        // survives here, unlike in the checker tests.
        EXPECT_EQ(device.SetPowerNotify(c.value), c.result) << c.capPowerReporting << "/" << c.value;
        EXPECT_EQ(device.GetResultCode(), c.result);
        EXPECT_EQ(device.GetPowerNotify(), c.storedPowerNotify) << c.capPowerReporting << "/" << c.value;
    }
}

TEST(DeviceClassBaseTest, CheckHealthLevelsSetTextAndLeaveResultCode) {
    TestDevice device;
    device.SetResultCode(42, "Before");
    // Each health level returns 106 and replaces the health text, yet ResultCode still reads the
    // seeded 42, so these calls report only through their return and the text.
    EXPECT_EQ(device.CheckHealthInternal(), 106);
    EXPECT_EQ(device.GetCheckHealthText(), "Internal HCheck: Not Supported");
    EXPECT_EQ(device.CheckHealthExternal(), 106);
    EXPECT_EQ(device.GetCheckHealthText(), "External HCheck: Not Supported");
    EXPECT_EQ(device.CheckHealthInteractive(), 106);
    EXPECT_EQ(device.GetCheckHealthText(), "Interactive HCheck: Not Supported");
    EXPECT_EQ(device.GetResultCode(), 42);
}

}  // namespace

namespace {

// A shared device has no claim: only opened and enabled count.
TEST(DeviceClassBaseTest, CheckOpenedEnabledIgnoresTheClaim) {
    struct Case {
        bool opened, enabled;
        bool passes;
        int32_t resultCode;  // 42 = left as it was
    };
    // A closed device gives 101 even when enabled, an open but disabled one gives 105, and open
    // and enabled passes with 42 kept.
    for (const Case c : {Case{false, true, false, 101}, Case{true, false, false, 105}, Case{true, true, true, 42}}) {
        TestDevice device;
        device.SetOpened(c.opened);
        // Claimed is false in every row and otherHoldsClaim keeps its false default, so the
        // passing row proves that CheckOpenedEnabled makes no claim test.
        device.SetState(false, c.enabled);
        device.SetResultCode(42, "Before");
        EXPECT_EQ(device.CheckOpenedEnabled("CheckHealth"), c.passes) << c.opened << c.enabled;
        EXPECT_EQ(device.GetResultCode(), c.resultCode) << c.opened << c.enabled;
    }
}

}  // namespace
