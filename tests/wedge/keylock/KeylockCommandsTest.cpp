/*
 * Tests the pure helpers in KeylockCommands: how a DirectIO command number is routed, how a
 * firmware type and version combine into one number, and how a profile value becomes the peek
 * interval.
 */
#include <gtest/gtest.h>

#include <optional>

#include "services/wedge/keylock/core/KeylockCommands.h"

namespace keylock {
namespace {

using Kind = DirectIORoute::Kind;

TEST(KeylockCommands, DirectIORoutes) {
    struct Case {
        int32_t command;
        Kind kind;
        uint8_t byte;
    } cases[] = {
        {1, Kind::kFirmwareVersion, 0},  {2, Kind::kKeyboardCommand, 0x2F}, {6, Kind::kKeyboardCommand, 0x1F},
        {15, Kind::kKeyboardCommand, 0x2A}, {16, Kind::kKeyboardCommand, 0x01}, {0, Kind::kIllegal, 0},
        {17, Kind::kIllegal, 0},         {-1, Kind::kIllegal, 0},            {112, Kind::kIllegal, 0},
    };
    // Command 1 routes to the firmware query itself, commands 2 to 16 become keyboard command
    // bytes, and 0, 17 and every other value are illegal.
    for (const Case& c : cases) {
        const DirectIORoute route = RouteDirectIO(c.command);
        EXPECT_EQ(route.kind, c.kind) << c.command;
        if (c.kind == Kind::kKeyboardCommand) {
            EXPECT_EQ(route.commandByte, c.byte) << c.command;
        }
    }
}

TEST(KeylockCommands, FirmwareVersionNumber) {
    // The result is major * 1000 + minor, and a zero in either part means no version.
    EXPECT_EQ(FirmwareVersionNumber({3, 5}), 3005);
    EXPECT_EQ(FirmwareVersionNumber({1, 23}), 1023);
    EXPECT_EQ(FirmwareVersionNumber({0, 5}), std::nullopt);
    EXPECT_EQ(FirmwareVersionNumber({3, 0}), std::nullopt);
    // 2147483 * 1000 + 647 is exactly INT32_MAX, so one more overflows and gives nullopt.
    EXPECT_EQ(FirmwareVersionNumber({2147483, 647}), 2147483647);
    EXPECT_EQ(FirmwareVersionNumber({2147483, 648}), std::nullopt);
    EXPECT_EQ(FirmwareVersionNumber({0xFFFFFFFFu, 0xFFFFFFFFu}), std::nullopt);
}

TEST(KeylockCommands, PeekInterval) {
    struct Case {
        int32_t value;
        uint32_t peek;
    } cases[] = {{0, 300}, {100, 300}, {101, 101}, {5000, 5000}, {5001, 300}, {-1, 300}};
    // Values from 101 to 5000 are taken as they are, and anything else falls back to 300.
    for (const Case& c : cases) EXPECT_EQ(PeekIntervalFromProfile(c.value), c.peek) << c.value;
}

}  // namespace
}  // namespace keylock
