#include "services/wedge/channel/core/KeyboardCommands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "services/wedge/channel/core/TypematicCode.h"

namespace wedge {
namespace {

constexpr uint32_t kReaders[] = {kReaderIso12Jis2, kReaderIso123, kReaderIso12, kReaderIso23, kReaderIso2Jis2};
constexpr uint32_t kFirmwareVersions[] = {0, 2, 3, 48, 100};

// The enable byte for TracksToRead 1 to 7, per reader (and, for ISO2/JIS-II, per firmware version).
TEST(KeyboardCommandsTest, ReaderEnableByteByReaderAndTracks) {
    struct Row {
        const char* name;
        uint32_t reader;
        uint32_t firmwareVersion;
        std::array<uint8_t, 7> bytes;  // TracksToRead 1..7
    };
    const Row rows[] = {
        {"ISO12JIS2", kReaderIso12Jis2, 48, {0x61, 0x62, 0x63, 0x68, 0x69, 0x6A, 0x6B}},
        {"ISO123", kReaderIso123, 48, {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}},
        {"ISO12", kReaderIso12, 48, {0x61, 0x62, 0x63, 0x60, 0x61, 0x62, 0x63}},
        {"ISO23", kReaderIso23, 48, {0x60, 0x62, 0x62, 0x64, 0x64, 0x66, 0x66}},
        {"ISO2JIS2 version 3", kReaderIso2Jis2, 3, {0x68, 0x62, 0x6A, 0x60, 0x68, 0x62, 0x6A}},
        {"ISO2JIS2 version 2", kReaderIso2Jis2, 2, {0x68, 0x6A, 0x6A, 0x68, 0x68, 0x6A, 0x6A}},
        {"ISO2JIS2 version unknown", kReaderIso2Jis2, 0, {0x68, 0x6A, 0x6A, 0x68, 0x68, 0x6A, 0x6A}},
        {"no known reader", 0, 48, {0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60}},
    };
    for (const Row& row : rows) {
        for (int32_t tracks = 1; tracks <= 7; ++tracks) {
            EXPECT_EQ(ReaderEnableByte(row.reader, tracks, row.firmwareVersion), row.bytes[tracks - 1])
                << row.name << ", TracksToRead " << tracks;
        }
    }
}

// Every byte that any of the three libraries sends reaches the keyboard on NT as the mark and that
// byte, read back from the two requests, and on 9x as the four controller bytes.
TEST(KeyboardCommandsTest, EveryCommandByteTravelsOnBothPlatforms) {
    std::set<uint8_t> commands = {kFirmwareRequest, kTypematicOn,  kTypematicOff, kKeyboardOptionOff,
                                  kKeyboardOptionOn, kKeyClickOff, kReaderDisable};
    for (int32_t hertz : {600, 1200, 2400}) commands.insert(*KeyClickToneByte(hertz));
    for (int32_t number = 1; number <= 16; ++number) commands.insert(*KeylockCommandByte(number));
    for (uint32_t reader : kReaders) {
        for (uint32_t version : kFirmwareVersions) {
            for (int32_t tracks = 1; tracks <= 7; ++tracks) {
                commands.insert(ReaderEnableByte(reader, tracks, version));
            }
        }
    }
    ASSERT_EQ(commands.count(0x69), 1u);  // ISO12JIS2 reading tracks 1 and 3

    for (uint8_t command : commands) {
        SCOPED_TRACE(static_cast<int>(command));
        const auto requests = TypematicRequests(command);
        ASSERT_TRUE(requests.has_value());
        EXPECT_EQ(TypematicByteFor((*requests)[0]), std::optional<uint8_t>(kCommandMark));
        EXPECT_EQ(TypematicByteFor((*requests)[1]), std::optional<uint8_t>(command));
        EXPECT_EQ(ControllerBytes(command), (std::array<uint8_t, 4>{0xF3, 0x7F, 0xF3, command}));
    }
}

// Keylock command 1 is the firmware request, whose answer the parser reads; 16 asks for the key
// position. Numbers outside 1..16 and other frequencies send nothing.
TEST(KeyboardCommandsTest, KeylockNumbersAndClickTonesOutsideTheirSetsSendNothing) {
    EXPECT_EQ(KeylockCommandByte(1), std::optional<uint8_t>(kFirmwareRequest));
    EXPECT_EQ(KeylockCommandByte(16), std::optional<uint8_t>(0x01));
    for (int32_t number : {-1, 0, 17, 110}) EXPECT_FALSE(KeylockCommandByte(number).has_value()) << number;
    for (int32_t hertz : {0, 601, -600}) EXPECT_FALSE(KeyClickToneByte(hertz).has_value()) << hertz;
}

}  // namespace
}  // namespace wedge
