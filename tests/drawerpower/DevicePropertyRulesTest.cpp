// The drawer and power classes' profile rules and the power supply unit's property and command
// rules.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "services/drawerpower/core/DeviceProfileRules.h"
#include "services/drawerpower/core/PowerSupplyRules.h"

namespace drawerpower {
namespace {

using Bytes = std::vector<uint8_t>;

// Each case gives one read value and what each of the four timeout rules should turn it into. A
// value under 100 takes the rule's default, so 99 gives 6000, 3000, 6000 and 3000. 100 is kept by
// the first three rules, but OpenDrawerTimeoutRule keeps only values from 101 up. INT_MAX passes
// through all four rules unchanged, into their unsigned results.
TEST(DeviceProfileRules, TimeoutsBelowTheirMinimumTakeTheDefault) {
    struct Case {
        int32_t read;
        uint32_t command, sendReady, sendDone, openDrawer;
    };
    const Case cases[] = {
        {0, 6000, 3000, 6000, 3000},  // missing
        {-5, 6000, 3000, 6000, 3000}, {99, 6000, 3000, 6000, 3000},
        {100, 100, 100, 100, 3000},  // OpenDrawer_Timeout needs more than 100
        {101, 101, 101, 101, 101},    {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    // Streaming c.read after each check names the failing case, since the table rows carry no
    // labels of their own.
    for (const Case& c : cases) {
        EXPECT_EQ(CommandTimeoutRule(c.read), c.command) << c.read;
        EXPECT_EQ(SendReadyTimeoutRule(c.read), c.sendReady) << c.read;
        EXPECT_EQ(SendDoneTimeoutRule(c.read), c.sendDone) << c.read;
        EXPECT_EQ(OpenDrawerTimeoutRule(c.read), c.openDrawer) << c.read;
    }
}

// HardResetRule keeps all three inputs only when time is not negative and total is at least 100;
// otherwise it returns zero time, zero total and DTR reset off. So {0, 100} survives and {500, 99}
// does not.
TEST(DeviceProfileRules, ANegativeTimeOrShortTotalTurnsResetsOff) {
    struct Case {
        int32_t time, total;
        bool dtr;
        HardResetValues want;
    };
    const Case cases[] = {
        {500, 3000, true, {500, 3000, true}}, {0, 100, false, {0, 100, false}},
        {-1, 3000, true, {0, 0, false}},      {500, 99, true, {0, 0, false}},
        {0, 0, true, {0, 0, false}},  // both missing
    };
    for (const Case& c : cases) {
        const HardResetValues got = HardResetRule(c.time, c.total, c.dtr);
        EXPECT_EQ(got.time, c.want.time) << c.time << "/" << c.total;
        EXPECT_EQ(got.total, c.want.total) << c.time << "/" << c.total;
        EXPECT_EQ(got.dtrReset, c.want.dtrReset) << c.time << "/" << c.total;
    }
}

// The match ignores case but must cover the whole string: a trailing space, a prefix, an empty
// string and no value at all are each refused.
TEST(DeviceProfileRules, ExecuteModeCramInAnyCase) {
    EXPECT_TRUE(IsCramExecuteMode(std::string("CRAM")));
    EXPECT_TRUE(IsCramExecuteMode(std::string("cRaM")));
    EXPECT_FALSE(IsCramExecuteMode(std::string("CRAM ")));
    EXPECT_FALSE(IsCramExecuteMode(std::string("CRA")));
    EXPECT_FALSE(IsCramExecuteMode(std::string("")));
    EXPECT_FALSE(IsCramExecuteMode(std::nullopt));
}

// The fan and battery rules keep 0 to 285 and give 45 for anything else. The power-fail rule keeps
// 0 to 720 and gives 300 for anything else. So 286 stays 286 only for power fail, and 721 becomes
// 300.
TEST(DeviceProfileRules, WarningTimesAboveTheirMaximumOrNegativeTakeTheDefault) {
    struct Case {
        int32_t read, fan, battery, powerFail;
    };
    const Case cases[] = {
        {0, 0, 0, 0},  // missing: a warning that runs out at once
        {285, 285, 285, 285}, {286, 45, 45, 286}, {720, 45, 45, 720},
        {721, 45, 45, 300},   {-1, 45, 45, 300},  {INT_MIN, 45, 45, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FanAlarmWarningRule(c.read), c.fan) << c.read;
        EXPECT_EQ(BatteryLowWarningRule(c.read), c.battery) << c.read;
        EXPECT_EQ(PowerFailWarningRule(c.read), c.powerFail) << c.read;
    }
}

// Enabled is checked before claimed, so a disabled device answers OPOS_E_DISABLED whatever its
// claim. EventMask needs only enabling. PowerSaveMode and all three warning timeouts also need the
// claim.
TEST(PowerSupplyRules, SetterPreconditionsEnabledFirstThenClaim) {
    struct Case {
        int32_t index;
        bool enabled, claimed;
        int32_t want;
    };
    using namespace psu_property;
    const Case cases[] = {
        {kEventMask, false, true, OPOS_E_DISABLED},
        {kEventMask, true, false, OPOS_SUCCESS},
        {kPowerSaveMode, false, false, OPOS_E_DISABLED},
        {kPowerSaveMode, true, false, OPOS_E_NOTCLAIMED},
        {kPowerSaveMode, true, true, OPOS_SUCCESS},
        {kWarningTimeoutPF, true, false, OPOS_E_NOTCLAIMED},
        {kWarningTimeoutBL, false, true, OPOS_E_DISABLED},
        {kWarningTimeoutFA, true, true, OPOS_SUCCESS},
    };
    for (const Case& c : cases) {
        // A null setter means the index has no setter, so the assert stops the case before it is
        // dereferenced.
        const PowerSetter* setter = FindPowerSetter(c.index);
        ASSERT_NE(setter, nullptr) << c.index;
        EXPECT_EQ(CheckPowerSetter(*setter, c.enabled, c.claimed), c.want) << c.index;
    }
    // PowerStatus is read-only; the common properties are not the class's.
    EXPECT_EQ(FindPowerSetter(kPowerStatus), nullptr);
    // Index 3 lies among the common properties, which this lookup does not serve.
    EXPECT_EQ(FindPowerSetter(3), nullptr);
}

// Which mask bits are legal depends on the board type. Type 1 takes 0x37E and its subsets, but
// refuses bit 0x001 and anything above, such as 0x080 or 0x400. Type 3 takes every bit up to
// 0x7FF. Any negative value is refused.
TEST(PowerSupplyRules, EventMaskWithinTheBoardsBits) {
    struct Case {
        int32_t value;
        uint8_t boardType;
        int32_t want;
    };
    const Case cases[] = {
        {0x37E, 1, OPOS_SUCCESS},     {0x000, 1, OPOS_SUCCESS},   {0x008, 1, OPOS_SUCCESS},
        {0x001, 1, OPOS_E_ILLEGAL},  // the CPU fan is a bit of the three-fan board
        {0x080, 1, OPOS_E_ILLEGAL},   {0x400, 1, OPOS_E_ILLEGAL}, {0x001, 3, OPOS_SUCCESS},
        {0x7FF, 3, OPOS_SUCCESS},     {0x800, 3, OPOS_E_ILLEGAL}, {-1, 3, OPOS_E_ILLEGAL},
        {INT_MIN, 1, OPOS_E_ILLEGAL},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckEventMask(c.value, c.boardType), c.want) << c.value;
}

// Only 0 to 7 are legal modes. PowerSaveSetting ORs one bit per mode bit into the setting: 0x04
// for mode bit 1, 0x20 for 2 and 0x40 for 4, and it keeps the setting's own bits. So mode 7 on
// 0x01 gives 0x01 | 0x64 = 0x65, and mode 0 leaves the setting as it is.
TEST(PowerSupplyRules, PowerSaveModeZeroToSevenAndItsSettingBits) {
    for (int32_t mode : {-8, -1, 8, INT_MAX, INT_MIN})
        EXPECT_EQ(CheckPowerSaveMode(mode), OPOS_E_ILLEGAL) << mode;
    struct Case {
        int32_t mode;
        uint8_t setting, want;
    };
    const Case cases[] = {
        {0, 0x01, 0x01}, {1, 0x01, 0x05}, {2, 0x01, 0x21}, {4, 0x01, 0x41}, {7, 0x00, 0x64}, {7, 0x01, 0x65},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckPowerSaveMode(c.mode), OPOS_SUCCESS) << c.mode;
        EXPECT_EQ(PowerSaveSetting(c.setting, c.mode), c.want) << c.mode;
    }
}

TEST(PowerSupplyRules, WarningTimeoutsRefuseOnlyNegatives) {
    EXPECT_EQ(CheckWarningTimeout(0), OPOS_SUCCESS);
    EXPECT_EQ(CheckWarningTimeout(INT_MAX), OPOS_SUCCESS);
    EXPECT_EQ(CheckWarningTimeout(-1), OPOS_E_ILLEGAL);
}

// The current and shared states are ORed, then masked: 0x208 | 0x100 = 0x308, and 0x308 & 0x008 =
// 0x008. The default mask drops bit 0x001, so the first call gives 0.
TEST(PowerSupplyRules, PowerStatusJoinsCurrentAndSharedUnderTheMask) {
    EXPECT_EQ(PowerStatusProperty(0x001, 0x000, kDefaultEventMask), 0u);
    EXPECT_EQ(PowerStatusProperty(0x008, 0x002, kDefaultEventMask), 0x00Au);
    EXPECT_EQ(PowerStatusProperty(0x208, 0x100, 0x008), 0x008u);
}

// A delay of 0 sends 0x1B 0x02 with the setting ORed with 0x02. Any other delay sends 0x1B 0x01
// with the delay in tens of seconds, rounded up: 25 becomes 3. A delay above 2550 would need more
// than 255 and is refused, as is a negative one.
TEST(PowerSupplyRules, SoftPowerOffBytes) {
    struct Case {
        int32_t delay;
        uint8_t setting;
        int32_t result;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, 0x01, OPOS_SUCCESS, {0x1B, 0x02, 0x03}},  // at once, backup kept
        {0, 0x41, OPOS_SUCCESS, {0x1B, 0x02, 0x43}},
        {1, 0x01, OPOS_SUCCESS, {0x1B, 0x01, 0x01}},  // rounded up
        {25, 0x01, OPOS_SUCCESS, {0x1B, 0x01, 0x03}},
        {30, 0x01, OPOS_SUCCESS, {0x1B, 0x01, 0x03}},
        {2550, 0x01, OPOS_SUCCESS, {0x1B, 0x01, 0xFF}},  // the most the byte carries
        {2551, 0x01, OPOS_E_ILLEGAL, {}},                // would wrap to 0: off at once
        {2600, 0x01, OPOS_E_ILLEGAL, {}},                // would wrap to 40 s
        {INT_MAX, 0x01, OPOS_E_ILLEGAL, {}},
        {-1, 0x01, OPOS_E_ILLEGAL, {}},
    };
    for (const Case& c : cases) {
        const PowerOffRequest request = SoftPowerOffRequest(c.delay, c.setting);
        EXPECT_EQ(request.result, c.result) << c.delay;
        // A refused request's bytes are not checked, so the empty vectors in the table only fill
        // the rows.
        if (c.result == OPOS_SUCCESS) {
            EXPECT_EQ(Bytes(request.command.begin(), request.command.end()), c.bytes) << c.delay;
        }
    }
}

}  // namespace
}  // namespace drawerpower
