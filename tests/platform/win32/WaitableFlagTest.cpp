// The waitable flag: a wait ends as soon as the flag is what it waits for, set by another thread,
// and a wait for a value that never comes ends at its limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/WaitableFlag.h"

namespace {

constexpr DWORD kFlagPatienceMs = 5000;  // only reached when a test fails

TEST(WaitableFlag, AWaitEndsWhenAnotherThreadSetsTheValueOrAtItsLimit) {
    platform::WaitableFlag flag(false);
    EXPECT_FALSE(flag.Get());
    EXPECT_TRUE(flag.WaitFor(false, 0));
    EXPECT_FALSE(flag.WaitFor(true, 0));
    EXPECT_FALSE(flag.WaitFor(true, 20));

    std::thread setter([&] { flag.Set(true); });
    EXPECT_TRUE(flag.WaitFor(true, kFlagPatienceMs));
    setter.join();
    EXPECT_TRUE(flag.Get());

    std::thread clearer([&] { flag.Set(false); });
    EXPECT_TRUE(flag.WaitFor(false, INFINITE));
    clearer.join();
}

}  // namespace
