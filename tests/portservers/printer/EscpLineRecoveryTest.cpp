/*
 * Exercises the printer line's recovery logic through its public calls: a table of single looks at
 * CTS, a scripted restart on a hand-fed tick, the power-on notice's effect on trouble, and the
 * idle check's timing. Each test builds its own LineRecovery, so nothing is shared between them.
 * ReaderStarted and AwaitPrinter take a tick, and the later deadlines are measured from it: for
 * example, the reader started at 0 first makes the idle check due at 1500.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portservers/printer/core/EscpLineRecovery.h"

namespace {

using escp::CtsChange;
using escp::LineRecovery;

// Each row gives CTS before and now, whether the port reported a change, whether the printer is
// already marked absent, whether the ready wait is over and whether power failed. The "back" rows
// show that kBack needs both the ready wait over and no power failure.
TEST(EscpLineRecovery, WhatALookAtCtsMakesOfThePrinter) {
    struct Case {
        const char* name;
        bool before, now, reported, absent, readyWaitOver, powerFailed;
        CtsChange change;
    };
    const Case cases[] = {
        {"steady", true, true, false, false, true, false, CtsChange::kNone},
        {"dropped", true, false, true, false, true, false, CtsChange::kLost},
        {"off, seen without a report", true, false, false, false, true, false, CtsChange::kLost},
        {"still off", false, false, false, true, true, false, CtsChange::kNone},
        // Off and on again before the line looked: only the port's report shows it.
        {"went and came back", true, true, true, false, true, false, CtsChange::kLost},
        {"went and came back during a power failure", true, true, true, false, true, true, CtsChange::kLost},
        // The report of the return, behind the one already taken for the restart.
        {"second report of a restart", true, true, true, true, true, false, CtsChange::kBack},
        {"back", false, true, true, true, true, false, CtsChange::kBack},
        {"back, ready time still running", false, true, true, true, false, false, CtsChange::kNone},
        {"back during a power failure", false, true, true, true, true, true, CtsChange::kNone},
        {"on, present, nothing reported", false, true, false, false, true, false, CtsChange::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braced list follows Case's field order, so reordering those bools would pass the
        // wrong values without any compile error.
        EXPECT_EQ(escp::LookAtCts({c.before, c.now, c.reported, c.absent, c.readyWaitOver, c.powerFailed}),
                  c.change);
    }
}

// A restart seen by the reader, turn by turn on a manual tick: lost once however often it is seen,
// troubled while the line stays troubled, then the ready time, then the resume.
TEST(EscpLineRecovery, ARestartWaitsTheReadyTimeBeforeThePrinterIsSetUpAgain) {
    struct Step {
        const char* what;
        uint32_t at;
        int32_t troubleNow;  // the line's trouble at this turn (-1: no turn with trouble)
        bool lost;           // the printer went at this turn
        bool firstLoss;      // expected: the line marks itself offline
        bool cleared;        // expected: the trouble cleared now
        bool resumeDue;      // expected
    };
    // Trouble clears at 1500, the resume is not due at 1500+5499 and is due at 1500+5501, so the
    // ready time must run out fully before the resume.
    const Step steps[] = {
        {"CTS went", 1000, -1, true, true, false, false},
        {"seen again", 1010, -1, true, false, false, false},
        {"still away", 1020, 107, false, false, false, false},
        {"back", 1500, 0, false, false, true, false},
        {"ready time running", 1500 + 5499, -1, false, false, false, false},
        {"ready time over", 1500 + 5501, -1, false, false, false, true},
    };
    // ReaderStarted and StartedOnline put the line online before the loss, which is why only the
    // first Lost() reports a first loss.
    LineRecovery recovery;
    recovery.ReaderStarted(0, 0);
    recovery.StartedOnline();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.lost) {
            EXPECT_EQ(recovery.Lost(), s.firstLoss);
        }
        if (s.troubleNow >= 0) {
            EXPECT_EQ(recovery.TroubleCleared(s.troubleNow, s.at), s.cleared);
        }
        EXPECT_EQ(recovery.ResumeDue(false, s.at), s.resumeDue);
        // The expected ready answer is 0 while trouble stands and 1 otherwise; after "still away"
        // Trouble() is 107, so the answer is 0.
        EXPECT_EQ(recovery.ReadyAnswer(recovery.Trouble() != 0, true), recovery.Trouble() != 0 ? 0 : 1);
    }
    // Clearing the trouble leaves the line waiting for the ready time, and it is not yet confirmed
    // online.
    EXPECT_EQ(recovery.Trouble(), 0);
    EXPECT_TRUE(recovery.WaitingReady());
    EXPECT_FALSE(recovery.OnlineConfirmed()) << "confirmed only by the resume's initialisation";
    EXPECT_FALSE(recovery.ResumeDue(true, 9000)) << "not while a status query runs";
    // Resuming then Confirmed ends the wait, so a resume is no longer due even 5000 ticks later.
    recovery.Resuming(9000);
    recovery.Confirmed();
    EXPECT_FALSE(recovery.ResumeDue(false, 9000 + 5000));
}

// Only the row with no AwaitPrinter, no StartedOnline, no DLE EOT query and no power failure ends
// with trouble 107.
TEST(EscpLineRecovery, APowerOnNoticeTroublesOnlyALineThatNeitherWaitsNorIsOnline) {
    struct Case {
        const char* name;
        bool started, online, dleEot, powerFailed;
        int32_t trouble;
    };
    const Case cases[] = {
        {"idle and forgotten", false, false, false, false, 107},
        {"awaiting the printer", true, false, false, false, 0},
        {"online", true, true, false, false, 0},
        {"asking the printer", false, false, true, false, 0},
        {"power failed", false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recovery per row keeps the rows from affecting one another.
        LineRecovery recovery;
        if (c.started) recovery.AwaitPrinter(100);
        if (c.online) recovery.StartedOnline();
        recovery.PowerOnNotice(c.dleEot, c.powerFailed);
        EXPECT_EQ(recovery.Trouble(), c.trouble);
    }
}

// The check is due at 1500 after the reader started, but not at 1499 and not again at 2999, so the
// next chance is 3000.
TEST(EscpLineRecovery, TheIdleCheckActsEveryOneAndAHalfSecondsWhenNothingHoldsTheLine) {
    LineRecovery recovery;
    recovery.ReaderStarted(0, 0);
    LineRecovery::IdleLook idle;
    EXPECT_FALSE(recovery.IdleCheckDue(idle, 1499));
    EXPECT_TRUE(recovery.IdleCheckDue(idle, 1500));
    EXPECT_FALSE(recovery.IdleCheckDue(idle, 2999));
    struct Hold {
        const char* name;
        LineRecovery::IdleLook look;
    };
    // Each hold sets one field on a default IdleLook, so each reason is shown to block the check
    // by itself at 3000.
    std::vector<Hold> holds(4);
    holds[0] = {"status seen", {}};
    holds[0].look.statusSeen = true;
    holds[1] = {"in flight", {}};
    holds[1].look.inFlight = true;
    holds[2] = {"a client's output error", {}};
    holds[2].look.outputError = true;
    holds[3] = {"power failed", {}};
    holds[3].look.powerFailed = true;
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        EXPECT_FALSE(recovery.IdleCheckDue(h.look, 3000));
    }
    // AwaitPrinter starts the ready time, which holds the check until 5500 ticks have passed and
    // releases it at 5501.
    recovery.AwaitPrinter(3000);
    EXPECT_FALSE(recovery.IdleCheckDue(idle, 3000 + 5500)) << "the ready time runs";
    EXPECT_TRUE(recovery.IdleCheckDue(idle, 3000 + 5501));
    // Across the tick's wrap.
    LineRecovery wrapped;
    // From 0xFFFFFF00, tick 0x100 is only 0x200 ticks later, so the check is not due;
    // 0xFFFFFF00+1500 wraps to 0x4DC and it is due.
    wrapped.ReaderStarted(0, 0xFFFFFF00u);
    EXPECT_FALSE(wrapped.IdleCheckDue(idle, 0x100));
    EXPECT_TRUE(wrapped.IdleCheckDue(idle, 0xFFFFFF00u + 1500));
}

}  // namespace
