// The port-server thread's watch over its port server on a manual clock: how long it waits, when
// the class peeks, when it looks for the port server, and when a device its line took away may be
// reported back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/portclient/core/ServerWatch.h"

namespace {

using portclient::kServerLookIntervalMs;
using portclient::ServerWatch;
constexpr uint32_t kNone = platform::kNoTimeout;

TEST(ServerWatch, AWaitEndsForThePeekAndForTheNextLook) {
    struct Case {
        const char* what;
        uint32_t peekMs;
        bool canLook;
        uint32_t elapsed;  // since the thread began
        uint32_t waitMs;
    } cases[] = {
        {"the look comes first", 1000, true, 0, kServerLookIntervalMs},
        {"the rest until the look", 1000, true, 100, kServerLookIntervalMs - 100},
        {"a short PeekInterval comes first", 100, true, 0, 100},
        {"the rest of PeekInterval comes first", 200, true, 100, 100},
        {"no peeks: the look", kNone, true, 0, kServerLookIntervalMs},
        {"the look overdue: none", kNone, true, kServerLookIntervalMs + 5, 0},
        {"unable to look: PeekInterval", 1000, false, 0, 1000},
        {"unable to look: the rest of PeekInterval", 1000, false, 300, 700},
        {"unable to look, no peeks: no end", kNone, false, 0, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock(0xFFFFFF80u);  // across the tick count's wrap
        ServerWatch watch(clock, c.canLook);
        watch.Start(c.peekMs);
        clock.Advance(c.elapsed);
        EXPECT_EQ(watch.WaitMs(), c.waitMs);
    }
}

// The class peeks when PeekInterval passes without a wake, as if it had waited that long in one go:
// a wake starts the quiet time again, and a wait that ended for a look does not count as a peek.
TEST(ServerWatch, TheClassPeeksOnlyAfterAQuietPeekInterval) {
    platform::ManualClock clock(500);
    ServerWatch watch(clock, true);
    watch.Start(1000);
    clock.Advance(kServerLookIntervalMs);
    EXPECT_FALSE(watch.PeekDue(false)) << "the look's time-out";
    clock.Advance(1000 - kServerLookIntervalMs);
    EXPECT_TRUE(watch.PeekDue(false));
    clock.Advance(600);
    EXPECT_FALSE(watch.PeekDue(true)) << "a wake";
    clock.Advance(600);
    EXPECT_FALSE(watch.PeekDue(false)) << "600 ms since the wake";
    clock.Advance(400);
    EXPECT_TRUE(watch.PeekDue(false));
    EXPECT_FALSE(watch.PeekDue(false)) << "the quiet time began again";
}

TEST(ServerWatch, TheServerIsLookedForEveryLookIntervalWhileWatching) {
    platform::ManualClock clock(0);
    ServerWatch watch(clock, true);
    watch.Start(100);
    std::vector<uint32_t> looks;
    for (uint32_t t = 0; t <= 1000; t += 50) {
        // Watching from 0 to 550 ms, and again from 900 ms.
        if (watch.BeginLook(t <= 550 || t >= 900)) looks.push_back(t);
        clock.Advance(50);
    }
    // The look's time at 750 ms passed unwatched: the next comes a look interval later.
    EXPECT_EQ(looks, (std::vector<uint32_t>{250, 500, 1000}));

    ServerWatch blind(clock, false);
    blind.Start(100);
    clock.Advance(10 * kServerLookIntervalMs);
    EXPECT_FALSE(blind.BeginLook(true)) << "no way to look";
}

// Steps: L the line took the device away, B a look begins, F it found the port server, G it found
// the port server gone, A a back asked for, a one asked with the binding lost, N a new binding.
// Each F, G, A and a answers as `answers` says, in turn (1 true, 0 false).
TEST(ServerWatch, ADeviceTheLineTookAwayIsBackOnlyWhenItsPortServerWasFoundSince) {
    struct Case {
        const char* what;
        bool canLook;
        std::string steps;
        std::string answers;
    } cases[] = {
        {"back before any loss", true, "A", "1"},
        {"a look since the loss found the server", true, "LBFA", "01"},
        {"asked before the look: kept, and granted by it", true, "LABFA", "011"},
        {"a look begun before the loss confirms nothing", true, "BLFABF", "001"},
        {"a loss after the asking drops the wish", true, "LALBFA", "001"},
        {"a second loss after the look", true, "LBFLA", "00"},
        {"the server gone: never back", true, "LABGa", "000"},
        {"a new binding starts trusted", true, "LANA", "01"},
        {"the binding lost without the line", true, "a", "0"},
        {"unable to look: the line is trusted", false, "LA", "1"},
        {"unable to look: a lost binding still counts", false, "La", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ManualClock clock(0);
        ServerWatch watch(clock, c.canLook);
        watch.Start(100);
        std::string answers;
        for (char step : c.steps) {
            switch (step) {
                case 'L':
                    watch.LineLost();
                    break;
                case 'B':
                    clock.Advance(kServerLookIntervalMs);
                    ASSERT_TRUE(watch.BeginLook(true));
                    break;
                case 'F':
                case 'G':
                    answers += watch.Looked(step == 'F') ? '1' : '0';
                    break;
                case 'A':
                case 'a':
                    answers += watch.AskBack(step == 'a') ? '1' : '0';
                    break;
                case 'N':
                    watch.Bound();
                    break;
            }
        }
        EXPECT_EQ(answers, c.answers);
    }
}

}  // namespace
