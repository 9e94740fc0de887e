// The binding's portable rules: line-state object names, exception texts, and the enable's wait for
// a line that is not ready, on a manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/portclient/core/BindingRules.h"

namespace {

using portclient::LineReadiness;

TEST(BindingRules, LineObjectsAreNamedAfterThePortWithSlashes) {
    EXPECT_EQ(portclient::PortObjectName("NotExist", "COM7"), "OlePosPO_NotExist_COM7");
    EXPECT_EQ(portclient::PortObjectName("CTS", "\\\\.\\pipe\\rk"), "OlePosPO_CTS_//./PIPE/RK");
}

// Every spelling of one port gives one name: the port server's line and each service object meet
// at the same objects whichever profile opened the line first.
TEST(BindingRules, APortHasOneCanonicalSpelling) {
    const struct {
        const char* port;
        const char* canonical;
    } cases[] = {
        {"COM7", "COM7"},
        {"com7", "COM7"},
        {"\\\\.\\COM7", "COM7"},
        {"\\\\.\\com10", "COM10"},
        {"\\\\.\\pipe\\Unit", "\\\\.\\PIPE\\UNIT"},  // a pipe path keeps its namespace
        {"\\\\.\\", "\\\\.\\"},
        {"//./com7", "//./COM7"},
        {"", ""},
        {"\x82\x61-com", "\x82\x61-COM"},  // a double-byte character stays as it is
        {"com\x82", "COM\x82"},            // a lead byte cut off at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portclient::CanonicalPortName(c.port), c.canonical) << c.port;
        EXPECT_EQ(portclient::PortObjectName("KeyLock", c.port),
                  portclient::PortObjectName("KeyLock", c.canonical))
            << c.port;
    }
}

TEST(BindingRules, EachExceptionKindHasItsText) {
    EXPECT_STREQ(portclient::ExceptionKindText(1).english, "OLE Exception");
    EXPECT_STREQ(portclient::ExceptionKindText(2).english, "OLE Dispatch Exception");
    EXPECT_STREQ(portclient::ExceptionKindText(3).english, "Memory Exception");
    EXPECT_STREQ(portclient::ExceptionKindText(4).english, "MFC Exception");
    EXPECT_STREQ(portclient::ExceptionKindText(5).english, "Exception");
    EXPECT_STREQ(portclient::ExceptionKindText(99).japaneseUtf8, "例外");
}

TEST(BindingRules, TheLineIsWaitedForAtMost4500MillisecondsOfTheClock) {
    struct Case {
        const char* what;
        uint32_t start;
        int readyAfterLooks;  // -1: never
        int powerFailsAfterLooks;
        LineReadiness result;
        uint32_t elapsed;
    } cases[] = {
        {"ready at once", 0, 0, -1, LineReadiness::kReady, 0},
        {"ready after three pauses", 0, 3, -1, LineReadiness::kReady, 30},
        {"never ready", 0, -1, -1, LineReadiness::kTimedOut, 4500},
        {"never ready across the tick count's wrap", 0xFFFFFF00u, -1, -1, LineReadiness::kTimedOut, 4500},
        {"power fails meanwhile", 0, -1, 2, LineReadiness::kPowerFailed, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock(c.start);
        int looks = 0, powerLooks = 0;
        const LineReadiness result = portclient::WaitForLineReady(
            clock, [&] { return c.powerFailsAfterLooks >= 0 && powerLooks++ >= c.powerFailsAfterLooks; },
            [&] { return c.readyAfterLooks >= 0 && looks++ >= c.readyAfterLooks; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(platform::TicksElapsed(c.start, clock.TickCount()), c.elapsed);
    }
}

}  // namespace
