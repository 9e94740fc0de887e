/*
 * Checks how each feature command changes the stored keyboard settings and what it yields to send.
 * Click, typematic on/off and keyboard option give a single command byte, while the typematic
 * setting gives a delay and rate pair. A fresh settings object is the starting state, and refused
 * values leave it unchanged.
 */
#include "services/wedge/keyboard/core/KeyboardFeatures.h"

#include <gtest/gtest.h>

#include "framework/core/ResultCodes.h"

namespace wedge {
namespace {

TEST(KeyboardFeatures, OnOffCommandsSendTheirBytes) {
    struct Case {
        int32_t command;
        int32_t value;
        uint8_t byte;
    };
    // Any nonzero value turns a switch on, so -7 acts as 1. Turning the click on sends the stored
    // click tone byte, which starts as 0x12.
    const Case cases[] = {
        {kDirectIOKeyClick, 1, 0x12},        {kDirectIOKeyClick, 0, 0x1F},
        {kDirectIOKeyClick, -7, 0x12},       {kDirectIOTypematicEnable, 1, 0x03},
        {kDirectIOTypematicEnable, 0, 0x04}, {kDirectIOKeyboardOption, 2, 0x06},
        {kDirectIOKeyboardOption, 0, 0x05},
    };
    for (const Case& c : cases) {
        KeyboardFeatureSettings settings;
        const FeatureCommand out = ApplyFeatureCommand(settings, c.command, c.value);
        EXPECT_EQ(out.result, OPOS_SUCCESS);
        EXPECT_EQ(out.commandByte, c.byte) << c.command << " " << c.value;
        EXPECT_FALSE(out.typematic);
    }
}

TEST(KeyboardFeatures, ClickToneIsSentOnlyWhileTheClickIsOn) {
    KeyboardFeatureSettings settings;
    // While the click is off, a tone change is only stored. Once the click is on, turning it on
    // sends the stored 0x14, and each later tone change is sent at once.
    FeatureCommand out = ApplyFeatureCommand(settings, kDirectIOKeyClickTone, 2400);
    EXPECT_EQ(out.result, OPOS_SUCCESS);
    EXPECT_FALSE(out.commandByte) << "click off: stored only";
    EXPECT_EQ(settings.clickTone, 0x14);
    EXPECT_EQ(ApplyFeatureCommand(settings, kDirectIOKeyClick, 1).commandByte, 0x14);
    EXPECT_EQ(ApplyFeatureCommand(settings, kDirectIOKeyClickTone, 600).commandByte, 0x11);

    out = ApplyFeatureCommand(settings, kDirectIOKeyClickTone, 1000);
    EXPECT_EQ(out.result, OPOS_E_ILLEGAL);
    EXPECT_FALSE(out.commandByte);
    EXPECT_EQ(settings.clickTone, 0x11) << "a refused tone changes nothing";
}

TEST(KeyboardFeatures, TypematicTakesRateAndDelayInRangeOnly) {
    struct Case {
        uint32_t value;
        int32_t result;
        uint16_t delayMs, rate;
    };
    // The value holds the rate in its high 16 bits and a delay index of 1 to 4 in its low 16 bits,
    // each step being 250 ms. For example, (10 << 16) | 2 is rate 10 after 500 ms. Rates 1 and 32,
    // indexes 0 and 5, and a high word of 0xFFFF are refused.
    const Case cases[] = {
        {(10u << 16) | 2, OPOS_SUCCESS, 500, 10},
        {(2u << 16) | 1, OPOS_SUCCESS, 250, 2},
        {(30u << 16) | 4, OPOS_SUCCESS, 1000, 30},
        {(32u << 16) | 2, OPOS_E_ILLEGAL, 0, 0},
        {(1u << 16) | 2, OPOS_E_ILLEGAL, 0, 0},
        {(10u << 16) | 0, OPOS_E_ILLEGAL, 0, 0},
        {(10u << 16) | 5, OPOS_E_ILLEGAL, 0, 0},
        {0xFFFF0002u, OPOS_E_ILLEGAL, 0, 0},
        {(2u << 16) | 3, OPOS_SUCCESS, 750, 2},
        // Rate 2 after 1000 ms is the typematic byte 7F, the firmware's command mark.
        {(2u << 16) | 4, OPOS_E_ILLEGAL, 0, 0},
    };
    for (const Case& c : cases) {
        KeyboardFeatureSettings settings;
        const FeatureCommand out =
            ApplyFeatureCommand(settings, kDirectIOTypematic, static_cast<int32_t>(c.value));
        EXPECT_EQ(out.result, c.result) << std::hex << c.value;
        EXPECT_FALSE(out.commandByte);
        // A taken setting is sent as a delay and rate pair rather than a command byte. The stored
        // delay is the index again, delayMs / 250.
        if (c.result == OPOS_SUCCESS) {
            ASSERT_TRUE(out.typematic);
            EXPECT_EQ(*out.typematic, (TypematicPair{c.delayMs, c.rate}));
            EXPECT_EQ(settings.typematicRate, c.rate);
            EXPECT_EQ(settings.typematicDelay, c.delayMs / 250);
        } else {
            EXPECT_FALSE(out.typematic);
            // 10 and 2 are the starting rate and delay index, so these checks show that a refused
            // value stored nothing.
            EXPECT_EQ(settings.typematicRate, 10) << "nothing stored";
            EXPECT_EQ(settings.typematicDelay, 2);
        }
    }
}

TEST(KeyboardFeatures, OtherCommandsAreRefused) {
    KeyboardFeatureSettings settings;
    // Numbers that are not feature commands are reported as such by IsFeatureCommand and also
    // refused by the apply call.
    for (int32_t command : {0, 3, 9, -1}) {
        EXPECT_FALSE(IsFeatureCommand(command));
        EXPECT_EQ(ApplyFeatureCommand(settings, command, 1).result, OPOS_E_ILLEGAL);
    }
}

}  // namespace
}  // namespace wedge
