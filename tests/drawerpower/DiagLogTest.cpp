/*
 * DiagLogLine turns a local time and a text into one log line of the form "MM/DD/YYYY
 * hh:mm:ss.mmm: text" ending in a line feed. Fields are zero-padded to their width but never cut,
 * while the text is cut to kMaxDiagText characters.
 */
#include "services/drawerpower/core/DiagLog.h"

#include <gtest/gtest.h>

#include <string>

namespace drawerpower {
namespace {

TEST(DiagLogLine, StampsMonthDayYearThenTextAndLineFeed) {
    EXPECT_EQ(DiagLogLine({2001, 12, 31, 23, 59, 59, 123}, kOutOfSyncText),
              "12/31/2001 23:59:59.123: ProcessInput incoming packet out of sync\n");
    EXPECT_EQ(DiagLogLine({2024, 1, 2, 3, 4, 5, 6}, "x"), "01/02/2024 03:04:05.006: x\n");
}

// Values of 65535 overflow the padding widths and print in full. A 10000-character text is cut to
// kMaxDiagText, and the line feed still follows it.
TEST(DiagLogLine, StaysBoundedForAnyInput) {
    const LocalTime widest{65535, 65535, 65535, 65535, 65535, 65535, 65535};
    EXPECT_EQ(DiagLogLine(widest, ""), "65535/65535/65535 65535:65535:65535.65535: \n");
    const std::string line = DiagLogLine({2001, 12, 31, 0, 0, 0, 0}, std::string(10000, 'a'));
    EXPECT_EQ(line.size(), std::string("12/31/2001 00:00:00.000: ").size() + kMaxDiagText + 1);
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace drawerpower
