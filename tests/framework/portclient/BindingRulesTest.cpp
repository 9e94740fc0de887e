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
// another attempt; so is one whose server process ended, or withdrew its class, before serving it.
// Failures of the call itself are none of these.
TEST(BindingRules, APortServerGoneIsToldFromOtherFailures) {
    struct Case {
        uint32_t result;
        bool gone;
        bool onItsWayOut;
        bool endedBeforeServing;
    } cases[] = {
        {0x800706BAu, true, true, false},    // RPC_S_SERVER_UNAVAILABLE
        {0x800706BEu, true, true, false},    // RPC_S_CALL_FAILED
        {0x800706BFu, true, true, false},    // RPC_S_CALL_FAILED_DNE
        {0x800706B5u, true, true, false},    // RPC_S_UNKNOWN_IF
        {0x80010108u, true, true, false},    // RPC_E_DISCONNECTED
        {0x80010007u, true, true, false},    // RPC_E_SERVER_DIED
        {0x80010012u, true, true, false},    // RPC_E_SERVER_DIED_DNE
        {0x800401FDu, true, true, false},    // CO_E_OBJNOTCONNECTED
        {0x80004028u, false, true, false},   // CO_E_SERVER_STOPPING
        {0x80080005u, false, false, true},   // CO_E_SERVER_EXEC_FAILURE: the started process ended
        {0x80004002u, false, false, true},   // E_NOINTERFACE: Wine's answer for the same
        {0x80004005u, false, false, true},   // E_FAIL: Wine's, the class withdrawn meanwhile
        {0x8000FFFFu, false, false, true},   // E_UNEXPECTED: Wine's, the server's apartment gone
        {0x80040154u, false, false, false},  // REGDB_E_CLASSNOTREG (also Wine's for a missing program)
        {0x800401F3u, false, false, false},  // CO_E_CLASSSTRING: no such ProgID
        {0x80070002u, false, false, false},  // ERROR_FILE_NOT_FOUND
        {0x80020009u, false, false, false},  // DISP_E_EXCEPTION: raised inside the method
        {0x80010001u, false, false, false},  // RPC_E_CALL_REJECTED: busy, still there
        {0u, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portclient::IsServerGone(c.result), c.gone) << std::hex << c.result;
        EXPECT_EQ(portclient::IsServerOnItsWayOut(c.result), c.onItsWayOut) << std::hex << c.result;
        EXPECT_EQ(portclient::IsServerEndedBeforeServing(c.result), c.endedBeforeServing)
            << std::hex << c.result;
    }
}

// A server on its way out is waited for through every attempt; a server that ended before serving
// is given kServerStartAttempts starts in all, so that a program that never serves is answered soon.
TEST(BindingRules, AnActivationIsTriedAgainWhileItMeetsAServerOnItsWayOut) {
    constexpr uint32_t kCallFailed = 0x800706BEu, kStopping = 0x80004028u, kNotRegistered = 0x80040154u;
    constexpr uint32_t kEndedAtStart = 0x80004002u, kExecFailure = 0x80080005u, kWithdrawn = 0x80004005u;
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
        {"a start that ended before serving, then a server", {kEndedAtStart, 0}, 0, 2},
        {"the class withdrawn by a server ending, then a new one", {kWithdrawn, kWithdrawn, 0}, 0, 3},
        {"a program that never serves: a few starts only",
         {kExecFailure},
         kExecFailure,
         static_cast<size_t>(portclient::kServerStartAttempts)},
        {"starts that ended count across a server on its way out",
         {kCallFailed, kEndedAtStart, kCallFailed, kEndedAtStart, kEndedAtStart, 0},
         kEndedAtStart,
         5},
        {"a start that ended, then not registered", {kEndedAtStart, kNotRegistered}, kNotRegistered, 2},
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
