/*
 * Tests the setter rules. CheckPrecondition turns a Precondition and a SetterState into a result
 * code, while FindCommonSetter and IsInputOnlySetter describe each common property by its index.
 * The precondition rows fix what each kind demands and the order of its tests. The property list
 * checks that read-only properties find no setter row and that each settable one carries its own
 * precondition and input-only flag.
 */
#include "framework/service/core/SetterRules.h"

#include <gtest/gtest.h>

#include "framework/service/core/CommonProperties.h"

namespace {

struct PreconditionCase {
    const char* name;
    Precondition precondition;
    SetterState state;
    int32_t result;
};

class PreconditionTest : public testing::TestWithParam<PreconditionCase> {};

// EnabledNotClaimed has claimedByOther true yet expects 103, and EnabledOther has deviceEnabled
// false yet expects 102, so the claim test comes before the other-holder test and that one before
// the enabled test. kClaimed passes on a disabled device, and kDisabled fails with 106 in its row
// where the device is enabled.
TEST_P(PreconditionTest, AnswersInTheOrderClaimOtherEnabled) {
    const PreconditionCase& c = GetParam();
    EXPECT_EQ(CheckPrecondition(c.precondition, c.state), c.result);
}

// state: {claimed, claimedByOther, deviceEnabled}
INSTANTIATE_TEST_SUITE_P(
    Rows, PreconditionTest,
    testing::Values(PreconditionCase{"NoneAlwaysPasses", Precondition::kNone, {false, false, false}, 0},
                    PreconditionCase{"ClaimedNotClaimed", Precondition::kClaimed, {false, false, false}, 103},
                    PreconditionCase{"ClaimedPassesDisabled", Precondition::kClaimed, {true, false, false}, 0},
                    PreconditionCase{"EnabledNotClaimed", Precondition::kClaimedEnabled, {false, true, false}, 103},
                    PreconditionCase{"EnabledOther", Precondition::kClaimedEnabled, {true, true, false}, 102},
                    PreconditionCase{"EnabledDisabled", Precondition::kClaimedEnabled, {true, false, false}, 105},
                    PreconditionCase{"EnabledPasses", Precondition::kClaimedEnabled, {true, false, true}, 0},
                    PreconditionCase{"DisabledWhileEnabled", Precondition::kDisabled, {true, false, true}, 106},
                    PreconditionCase{"DisabledPasses", Precondition::kDisabled, {false, false, false}, 0}),
    [](const testing::TestParamInfo<PreconditionCase>& info) { return info.param.name; });

TEST(CommonSetterTest, OnlyTheSettableCommonPropertiesHaveRows) {
    namespace prop = opos::property;
    struct Row {
        int32_t index;
        bool settable;
        Precondition precondition;
        bool inputOnly;
    };
    // Rows marked settable must find a SetterRow; the rest, such as ResultCode and PowerState,
    // must get nullptr.
    const Row rows[] = {
        {prop::kClaimed, false, Precondition::kNone, false},
        {prop::kDataEventEnabled, true, Precondition::kNone, true},
        {prop::kDeviceEnabled, true, Precondition::kClaimed, false},
        {prop::kFreezeEvents, true, Precondition::kNone, false},
        {prop::kResultCode, false, Precondition::kNone, false},
        {prop::kState, false, Precondition::kNone, false},
        {prop::kAutoDisable, true, Precondition::kNone, true},
        {prop::kBinaryConversion, true, Precondition::kNone, false},
        {prop::kDataCount, false, Precondition::kNone, false},
        {prop::kPowerNotify, true, Precondition::kDisabled, false},
        {prop::kPowerState, false, Precondition::kNone, false},
        {prop::kCapPowerReporting, false, Precondition::kNone, false},
    };
    for (const Row& row : rows) {
        const SetterRow* found = FindCommonSetter(row.index);
        // ASSERT ends the test at the first mismatch, so the precondition below is read only from
        // a row that was found.
        ASSERT_EQ(found != nullptr, row.settable) << row.index;
        // In this list only DataEventEnabled and AutoDisable are input-only.
        EXPECT_EQ(IsInputOnlySetter(row.index), row.inputOnly) << row.index;
        if (found != nullptr) {
            // DeviceEnabled needs a claim and PowerNotify needs the device disabled; every other
            // settable row has no precondition.
            EXPECT_EQ(found->precondition, row.precondition) << row.index;
        }
    }
}

}  // namespace
