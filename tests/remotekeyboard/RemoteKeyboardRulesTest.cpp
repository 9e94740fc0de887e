// The remote keyboard services' portable rules: the device type from Model, the profile's bounds
// and the key positions of a keylock frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/remotekeyboard/core/RemoteKeyboardRules.h"

namespace {

using remotekbd::KeyPositionsInFrame;
using Bytes = std::vector<uint8_t>;

// Each row is a Model, whether RLX-EK is known, and the type expected. "RLX-EK" gives 16 only when
// it is known, a T460KB11 model gives 12 even beside RLX-EK, a Brel53R model gives 128 even beside
// T460KB11, and an empty model gives 13.
TEST(RemoteKeyboardRules, TheModelNamesTheDeviceType) {
    struct Case {
        const char* model;
        bool knowsRlxEk;
        int32_t type;
    } cases[] = {
        {"53RKeyLock", false, 13},     {"Brel53RMSR", false, 128},
        {"xT460KB11y", false, 12},     {"Brel53R T460KB11", false, 128},
        {"RLX-EK", false, 13},         {"RLX-EK", true, 16},
        {"T460KB11 RLX-EK", true, 12}, {"", true, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remotekbd::DeviceTypeFromModel(c.model, c.knowsRlxEk), c.type) << c.model;
}

// The keylock has no claim mutex, so its name is empty; for every other device the port's
// backslashes are written as forward slashes.
TEST(RemoteKeyboardRules, ClaimMutexesAreSpelledAsEveryProcessSpellsThem) {
    using remotekbd::RemoteDevice;
    const std::string port = "\\\\.\\COM3";
    struct Case {
        RemoteDevice device;
        const char* name;
    } cases[] = {
        {RemoteDevice::kKeylock, ""},
        {RemoteDevice::kCustomerDisplay, "OlePosSO_//./COM3_LineDispaly"},
        {RemoteDevice::kOperatorDisplay, "OlePosSO_//./COM3_MainDispaly"},
        {RemoteDevice::kMsr, "OlePosSO_//./COM3_MSR"},
        {RemoteDevice::kPosKeyboard, "OlePosSO_//./COM3_POSKeyboard"},
        {RemoteDevice::kToneIndicator, "OlePosSO_//./COM3_ToneIndicator"},
    };
    for (const Case& c : cases) EXPECT_EQ(remotekbd::RemoteClaimMutexName(c.device, port), c.name);
    // A port with no backslashes goes into the name as it is.
    EXPECT_EQ(remotekbd::RemoteClaimMutexName(RemoteDevice::kMsr, "COM7"), "OlePosSO_COM7_MSR");
}

// Both bounds are inclusive: 1 and 1000 are kept, while 0 and 1001 take the default of 100; a
// negative value takes the default too.
TEST(RemoteKeyboardRules, ProfileValuesOutsideTheirBoundsTakeTheDefault) {
    EXPECT_EQ(remotekbd::PeekIntervalFromProfile(0, 1, 1000, 100), 100u);
    EXPECT_EQ(remotekbd::PeekIntervalFromProfile(1, 1, 1000, 100), 1u);
    EXPECT_EQ(remotekbd::PeekIntervalFromProfile(1000, 1, 1000, 100), 1000u);
    EXPECT_EQ(remotekbd::PeekIntervalFromProfile(1001, 1, 1000, 100), 100u);
    EXPECT_EQ(remotekbd::PeekIntervalFromProfile(-5, 10, 1000, 100), 100u);
    // 100 is the least timeout kept; 99 falls back to 3000.
    EXPECT_EQ(remotekbd::CommandTimeoutFromProfile(99), 3000);
    EXPECT_EQ(remotekbd::CommandTimeoutFromProfile(100), 100);
    // A count of 0 falls back to 5.
    EXPECT_EQ(remotekbd::PositionCountFromProfile(0), 5);
    EXPECT_EQ(remotekbd::PositionCountFromProfile(3), 3);
}

// The length in byte 1 counts the whole frame. The key positions are the bytes after the five
// header bytes and before the final byte, and never run past the bytes received: length 0xFF over
// 7 bytes gives bytes 5 and 6.
TEST(RemoteKeyboardRules, AKeylockFrameGivesItsDataBytesAndNothingPastItsEnd) {
    struct Case {
        const char* what;
        Bytes frame;
        Bytes positions;
    } cases[] = {
        {"one position", {0x02, 0x07, 0x02, 0x00, 0x00, 0x03, 0xF0}, {3}},
        {"two positions", {0x02, 0x08, 0x02, 0x00, 0x00, 0x03, 0x01, 0xF0}, {3, 1}},
        {"no data", {0x02, 0x06, 0x02, 0x00, 0x00, 0xF0}, {}},
        {"length below the header", {0x02, 0x03, 0x02, 0x00, 0x00, 0x03}, {}},
        {"length past the bytes received", {0x02, 0xFF, 0x02, 0x00, 0x00, 0x04, 0x02}, {4, 2}},
        {"header only", {0x02, 0x07, 0x02, 0x00, 0x00}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyPositionsInFrame(c.frame.data(), c.frame.size()), c.positions) << c.what;
    }
    // A null frame gives no positions, whatever size is passed.
    EXPECT_TRUE(KeyPositionsInFrame(nullptr, 8).empty());
}

}  // namespace
