// Timed waits on kernel objects whose time-out runs on a clock: a manual clock's time-out passes only
// when the test moves the clock, while a handle set by another thread ends the wait at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/win32/ClockWait.h"
#include "platform/win32/Handles.h"

namespace {

constexpr DWORD kPatienceMs = 5000;  // only reached when a test fails
constexpr DWORD kLongTimeoutMs = 600000;

platform::UniqueHandle NewEvent() {
    return platform::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

TEST(ClockWait, AHandleSetByAnotherThreadEndsAManualClocksWaitWithoutMovingIt) {
    struct Case {
        const char* name;
        DWORD timeoutMs;
    };
    for (const Case& c : {Case{"timed", kLongTimeoutMs}, Case{"INFINITE", INFINITE}}) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock(0xFFFFFFF0u);  // the wait spans a wrap of the tick count
        platform::UniqueHandle first = NewEvent(), second = NewEvent();
        std::thread setter([&] { ::SetEvent(second.Get()); });
        EXPECT_EQ(platform::WaitForAny(clock, {first.Get(), second.Get()}, c.timeoutMs), WAIT_OBJECT_0 + 1);
        setter.join();
        EXPECT_EQ(clock.TickCount(), 0xFFFFFFF0u);
    }
}

TEST(ClockWait, AManualClocksTimeOutPassesWhenTheTestMovesTheClock) {
    platform::ManualClock clock(0xFFFFFFF0u);
    platform::UniqueHandle never = NewEvent();
    std::atomic<bool> waiting{true};
    // Moves the clock on until the wait is over, whenever the wait began.
    std::thread driver([&] {
        const DWORD start = ::GetTickCount();
        while (waiting && ::GetTickCount() - start < kPatienceMs) {
            clock.Advance(kLongTimeoutMs);
            ::SwitchToThread();
        }
    });
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(platform::WaitForAny(clock, {never.Get()}, kLongTimeoutMs), static_cast<DWORD>(WAIT_TIMEOUT));
    waiting = false;
    driver.join();
    EXPECT_LT(::GetTickCount() - start, kPatienceMs);
}

}  // namespace
