/*
 * Checks the firmware block layout: keyboard type, then firmware version, each as a little-endian
 * 32-bit value at the start of the view. WriteFirmwareBlock and ReadFirmwareBlock both refuse a
 * null view or one smaller than kFirmwareBlockSize. KeyboardFirmware counts as known only with
 * both values nonzero.
 */
#include "services/wedge/channel/core/FirmwareBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace wedge {
namespace {

// Two little-endian dwords at the start of the view; a page-sized view keeps the rest untouched.
TEST(FirmwareBlockTest, LayoutIsTypeThenVersionAsLittleEndianDwords) {
    // The 0xEE fill shows that bytes past the first eight stay as they were.
    std::vector<uint8_t> view(4096, 0xEE);
    ASSERT_TRUE(WriteFirmwareBlock(view.data(), view.size(), {5, 0x01020304}));
    // Type 5 becomes 05 00 00 00 and version 0x01020304 becomes 04 03 02 01, and the ninth byte is
    // still 0xEE.
    EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.begin() + 9),
              (std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0xEE}));
    EXPECT_EQ(ReadFirmwareBlock(view.data(), kFirmwareBlockSize),
              (std::optional<KeyboardFirmware>{{5, 0x01020304}}));
}

TEST(FirmwareBlockTest, ViewTooSmallOrMissingIsNeitherReadNorWritten) {
    // One byte short of the block.
    std::vector<uint8_t> view(kFirmwareBlockSize - 1, 0xEE);
    EXPECT_FALSE(WriteFirmwareBlock(view.data(), view.size(), {5, 15}));
    // A refused write leaves every byte of the view unchanged.
    EXPECT_EQ(view, std::vector<uint8_t>(kFirmwareBlockSize - 1, 0xEE));
    EXPECT_FALSE(ReadFirmwareBlock(view.data(), view.size()).has_value());
    EXPECT_FALSE(WriteFirmwareBlock(nullptr, kFirmwareBlockSize, {5, 15}));
    EXPECT_FALSE(ReadFirmwareBlock(nullptr, kFirmwareBlockSize).has_value());
}

TEST(FirmwareBlockTest, KnownOnlyWithBothValues) {
    EXPECT_TRUE((KeyboardFirmware{5, 15}.Known()));
    EXPECT_FALSE((KeyboardFirmware{0, 15}.Known()));
    EXPECT_FALSE((KeyboardFirmware{5, 0}.Known()));
    EXPECT_FALSE(KeyboardFirmware{}.Known());
}

}  // namespace
}  // namespace wedge
