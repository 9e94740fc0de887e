// The binding's portable rules: line-state object names, exception texts, the enable's wait for a
// line that is not ready, which failures mean a port server gone, and the retried activation, on a
// manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// A call that fails because the process behind the binding ended, or the binding was cut, is a port
// server gone; an activation that meets one, or a server refusing because it stops, is worth
// another attempt. Failures of the call itself are neither.
TEST(BindingRules, APortServerGoneIsToldFromOtherFailures) {
    struct Case {
        uint32_t result;
        bool gone;
        bool onItsWayOut;
    } cases[] = {
        {0x800706BAu, true, true},    // RPC_S_SERVER_UNAVAILABLE
        {0x800706BEu, true, true},    // RPC_S_CALL_FAILED
        {0x800706BFu, true, true},    // RPC_S_CALL_FAILED_DNE
        {0x800706B5u, true, true},    // RPC_S_UNKNOWN_IF
        {0x80010108u, true, true},    // RPC_E_DISCONNECTED
        {0x80010007u, true, true},    // RPC_E_SERVER_DIED
        {0x80010012u, true, true},    // RPC_E_SERVER_DIED_DNE
        {0x800401FDu, true, true},    // CO_E_OBJNOTCONNECTED
        {0x80004028u, false, true},   // CO_E_SERVER_STOPPING
        {0x80040154u, false, false},  // REGDB_E_CLASSNOTREG
        {0x80020009u, false, false},  // DISP_E_EXCEPTION: raised inside the method
        {0x80010001u, false, false},  // RPC_E_CALL_REJECTED: busy, still there
        {0x80004005u, false, false},  // E_FAIL
        {0u, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portclient::IsServerGone(c.result), c.gone) << std::hex << c.result;
        EXPECT_EQ(portclient::IsServerOnItsWayOut(c.result), c.onItsWayOut) << std::hex << c.result;
    }
}

TEST(BindingRules, AnActivationIsTriedAgainWhileItMeetsAServerOnItsWayOut) {
    constexpr uint32_t kCallFailed = 0x800706BEu, kStopping = 0x80004028u, kNotRegistered = 0x80040154u;
    struct Case {
        const char* what;
        std::vector<uint32_t> answers;  // of the attempts in turn; the last one repeats
        uint32_t result;
        size_t attempts;
    } cases[] = {
        {"created at once", {0}, 0, 1},
        {"not registered: no second attempt", {kNotRegistered}, kNotRegistered, 1},
        {"a server on its way out, then a new one", {kCallFailed, kStopping, 0}, 0, 3},
        {"a server on its way out, then another failure", {kCallFailed, kNotRegistered}, kNotRegistered, 2},
        {"never anything but a server on its way out",
         {kCallFailed},
         kCallFailed,
         static_cast<size_t>(portclient::kActivationAttempts)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock(7);
        size_t attempts = 0;
        const uint32_t result = portclient::ActivateRetryingServerOnItsWayOut(clock, [&] {
            const uint32_t answer = c.answers[std::min(attempts, c.answers.size() - 1)];
            ++attempts;
            return answer;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(clock.TickCount() - 7, (c.attempts - 1) * portclient::kActivationPauseMs)
            << "a pause between two";
    }
}

}  // namespace
