/*
 * Checks that the board command builders each produce a three-byte frame of ESC, command and
 * argument, and that only drawers 0 and 1 yield a drawer command. Escape requests are eight bytes,
 * four 0xFF followed by the code in little-endian order. EscapeCode reads that code back and
 * yields nothing for any other length, marker or a null pointer.
 */
#include "services/drawerpower/core/BoardCommands.h"

#include <gtest/gtest.h>

#include <vector>

namespace drawerpower {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies a command into a vector so EXPECT_EQ can compare it with the expected bytes and print
// both.
Bytes Of(const BoardCommand& command) { return Bytes(command.begin(), command.end()); }

TEST(BoardCommands, EachCommandIsEscCommandArgument) {
    struct Case {
        const char* name;
        BoardCommand command;
        Bytes bytes;
    };
    // Drawer indices are zero-based, so OpenDrawerCommand(1) is drawer 2. Flags combine by OR into
    // a single argument byte, as backup on with power-save 2 gives 0x41.
    const Case cases[] = {
        {"drawer 2", *OpenDrawerCommand(1), {0x1B, 0x09, 0x01}},
        {"drawer 1", *OpenDrawerCommand(0), {0x1B, 0x09, 0x00}},
        {"power off in 30 s", DelayedPowerOffCommand(3), {0x1B, 0x01, 0x03}},
        {"backup on, save 2", BatteryBackupCommand(kBackupOn | kBackupPowerSave2), {0x1B, 0x02, 0x41}},
        {"off now", BatteryBackupCommand(kBackupPowerOffNow), {0x1B, 0x02, 0x02}},
        {"mask all", InterruptMaskCommand(kMaskAll), {0x1B, 0x04, 0x7E}},
        {"mask drawers", InterruptMaskCommand(kMaskDrawersOnly), {0x1B, 0x04, 0x04}},
        {"ASB starting", ASBModeCommand(kASBModeStarting), {0x1B, 0x08, 0x02}},
        {"ASB running", ASBModeCommand(kASBModeRunning), {0x1B, 0x08, 0x01}},
        {"three fans", FanModeCommand(kFanModeThreeFans), {0x1B, 0x0E, 0x03}},
        {"software reset", SoftwareResetCommand(), {0x1B, 0x06, 0x03}},
        {"execute mode", ExecuteModeCommand(), {0x1B, 0x07, 0x02}},
        {"firmware query", FirmwareQueryCommand(), {0x1B, 0x0A, 0x01}},
        {"status query", StatusQueryCommand(), {0x1B, 0x0B, 0x01}},
    };
    for (const Case& c : cases) EXPECT_EQ(Of(c.command), c.bytes) << c.name;
}

TEST(BoardCommands, OnlyTheTwoDrawersCanBePulsed) {
    // Any index from 2 up returns an empty optional rather than a command.
    EXPECT_FALSE(OpenDrawerCommand(2).has_value());
    EXPECT_FALSE(OpenDrawerCommand(0xFF).has_value());
}

TEST(EscapeRequest, CarriesTheCodeLittleEndianAndReadsBack) {
    const EscapeRequest raise = MakeEscapeRequest(kEscapeSetDtr);
    EXPECT_EQ(Bytes(raise.begin(), raise.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00}));
    // A code whose four bytes all differ shows the order: the low byte 0x01 comes first after the
    // marker.
    const EscapeRequest wide = MakeEscapeRequest(0x04030201u);
    EXPECT_EQ(Bytes(wide.begin(), wide.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(EscapeCode(wide.data(), wide.size()), 0x04030201u);
    EXPECT_EQ(EscapeCode(raise.data(), raise.size()), kEscapeSetDtr);
}

TEST(EscapeRequest, OtherBytesAreWrittenNotEscaped) {
    const Bytes nine = {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x00};
    const Bytes marker = {0xFF, 0xFF, 0xFF, 0xFE, 0x05, 0x00, 0x00, 0x00};
    const BoardCommand command = StatusQueryCommand();
    // Too long (nine bytes), too short (seven), a marker with 0xFE, a plain three-byte command and
    // a null pointer all yield no code, so such bytes are written as they are.
    EXPECT_FALSE(EscapeCode(nine.data(), nine.size()));
    EXPECT_FALSE(EscapeCode(nine.data(), 7));
    EXPECT_FALSE(EscapeCode(marker.data(), marker.size()));
    EXPECT_FALSE(EscapeCode(command.data(), command.size()));
    EXPECT_FALSE(EscapeCode(nullptr, 8));
}

}  // namespace
}  // namespace drawerpower
