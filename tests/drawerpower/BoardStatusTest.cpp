/*
 * Tests the host's BoardStatus, which turns status packets into power events, a power-fail signal,
 * warning timers and drawer changes. It also tests ownership hand-over, the PowerEventQueue ring
 * and ReportedPowerStatus. The helpers build a BoardView, pull the event codes out of an outcome,
 * and feed a run of power bytes in which only the last outcome counts. A platform::ManualClock
 * drives the warning timers, so deadlines are checked to the millisecond, across a wrap of the
 * tick count as well.
 */
#include "services/drawerpower/core/BoardStatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace drawerpower {
namespace {

using ::testing::ElementsAreArray;
using Signal = StatusOutcome::Signal;

// The drawer byte with only the PSU bit set: the PSU is present and both drawers are closed.
constexpr uint8_t kPsu = 0x80;

// Warning times are in seconds, in this order: power failure, battery low, fan alarm. The timer
// cases expect {300, 20, 45} to arm a battery-low warning due in 20000 ms.
BoardView Board(uint8_t type = 1, WarningTimes warnings = {300, 45, 45}) {
    BoardView view;
    view.boardType = type;
    view.powerProcessing = true;
    view.warnings = warnings;
    return view;
}

// Only the event codes are compared here; the tests check the raw bytes of an event separately.
std::vector<int32_t> Codes(const StatusOutcome& out) {
    std::vector<int32_t> codes;
    for (const PowerEvent& e : out.events) codes.push_back(e.code);
    return codes;
}

// Feeds power bytes in turn (PSU present, drawers closed) and answers the last packet's outcome.
StatusOutcome Feed(BoardStatus& status, const std::vector<uint8_t>& powers, const BoardView& board) {
    StatusOutcome last;
    // The earlier packets only set up the state, so an event they raised is not in the result.
    for (uint8_t p : powers) last = status.ProcessASB(StatusPacket{p, kPsu, 0, 0}, board);
    return last;
}

struct PowerCase {
    std::string name;
    uint8_t boardType;
    std::vector<uint8_t> powers;
    // Expected codes in order; an empty list means the last packet raised none.
    std::vector<int32_t> events;  // of the last packet
    Signal signal;
    WarningKind armed;
    bool dump;
};

TEST(BoardStatusTest, PowerTransitionsGiveEventsSignalAndWarning) {
    // Each case ends its powers with the packet under test. For example, "AC returns" feeds 0x00,
    // 0x08, 0x00 and expects code -9 with the signal reset. With the fan alarm on, AC return
    // leaves the signal alone and keeps the fan warning armed. On board type 3, bit 0x02 gives
    // code 1024 instead of 2.
    const PowerCase cases[] = {
        {"AC fails", 1, {0x00, 0x08}, {8}, Signal::kSet, WarningKind::kPowerFail, false},
        {"AC returns", 1, {0x00, 0x08, 0x00}, {-9}, Signal::kReset, WarningKind::kNone, false},
        {"AC returns while the fan alarm is on", 1, {0x02, 0x0A, 0x02}, {-9}, Signal::kLeave,
         WarningKind::kFanAlarm, false},
        {"AC fails with the battery low", 1, {0x00, 0x18}, {8, 16}, Signal::kSet, WarningKind::kBatteryLow, false},
        {"battery low, then AC fails", 1, {0x10, 0x18}, {8}, Signal::kSet, WarningKind::kBatteryLow, false},
        {"battery low on AC", 1, {0x00, 0x10}, {16}, Signal::kLeave, WarningKind::kNone, false},
        {"battery low stays reported", 1, {0x10, 0x00}, {}, Signal::kLeave, WarningKind::kNone, false},
        {"charge error during AC failure reads as the failure", 1, {0x08, 0x40}, {}, Signal::kLeave,
         WarningKind::kPowerFail, false},
        {"fan alarm", 1, {0x00, 0x02}, {2}, Signal::kLeave, WarningKind::kFanAlarm, false},
        {"fan alarm clears", 1, {0x02, 0x00}, {}, Signal::kLeave, WarningKind::kNone, false},
        {"power fan, three fans", 3, {0x00, 0x02}, {1024}, Signal::kLeave, WarningKind::kFanAlarm, false},
        {"CPU fan", 3, {0x00, 0x01}, {1}, Signal::kLeave, WarningKind::kFanAlarm, false},
        {"chassis fan", 3, {0x00, 0x80}, {128}, Signal::kLeave, WarningKind::kFanAlarm, false},
        {"one of two fans clears, three fans", 3, {0x81, 0x80}, {}, Signal::kLeave, WarningKind::kFanAlarm, false},
        {"last fan clears, three fans", 3, {0x81, 0x80, 0x00}, {}, Signal::kLeave, WarningKind::kNone, false},
        {"dump switch", 1, {0x00, 0x04}, {4}, Signal::kLeave, WarningKind::kNone, true},
        {"lithium battery", 1, {0x00, 0x20}, {32}, Signal::kLeave, WarningKind::kNone, false},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock and status for each case, so no state carries over between cases.
        platform::ManualClock clock;
        BoardStatus status(clock);
        const StatusOutcome out = Feed(status, c.powers, Board(c.boardType));
        EXPECT_THAT(Codes(out), ElementsAreArray(c.events));
        EXPECT_EQ(out.powerFail, c.signal);
        EXPECT_EQ(status.ArmedWarning(), c.armed);
        // Only the dump-switch case expects a post-dump request.
        EXPECT_EQ(out.postDumpRequest, c.dump);
    }
}

TEST(BoardStatusTest, EventsCarryTheRawBytesAndTheWordKeepsItsOtherBits) {
    platform::ManualClock clock;
    BoardStatus status(clock);
    // The drawer byte 0x81 and the third byte 0x5A must reach the event unchanged.
    const StatusOutcome out = status.ProcessASB(StatusPacket{0x08, 0x81, 0x5A, 0}, Board());
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_THAT(out.events[0].status, ElementsAreArray({0x08, 0x81, 0x5A, 0x00}));
    EXPECT_TRUE(out.powerChanged);
    // A soft dump running elsewhere keeps its bit.
    EXPECT_EQ(out.ApplyTo(kPowerSoftDump | 0x10), kPowerSoftDump | 0x08);
}

TEST(BoardStatusTest, ChargeErrorCountsOnlyOnTheThirdPacketInARow) {
    platform::ManualClock clock;
    BoardStatus status(clock);
    // A charge error raises code 64 only on the third packet in a row; a fourth packet raises
    // nothing again.
    EXPECT_TRUE(Codes(Feed(status, {0x40}, Board())).empty());
    EXPECT_TRUE(Codes(Feed(status, {0x40}, Board())).empty());
    EXPECT_THAT(Codes(Feed(status, {0x40}, Board())), ElementsAreArray({64}));
    EXPECT_TRUE(Codes(Feed(status, {0x40}, Board())).empty());

    BoardStatus suppressed(clock);
    BoardView pulse = Board();
    pulse.chargeErrorSuppressed = true;
    // With charge errors suppressed in the view, three packets in a row still raise nothing.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Codes(Feed(suppressed, {0x40}, pulse)).empty());
}

TEST(BoardStatusTest, PsuAbsentOrBoardNotStartedLeavesPowerAlone) {
    platform::ManualClock clock;
    BoardStatus status(clock);
    // A drawer byte of 0 means no PSU: the AC-fail bit is then neither published nor signalled.
    StatusOutcome out = status.ProcessASB(StatusPacket{0x08, 0x00, 0, 0}, Board());
    EXPECT_TRUE(out.psuAbsent);
    EXPECT_FALSE(out.powerChanged);
    EXPECT_EQ(out.powerFail, Signal::kLeave);

    BoardView notStarted = Board();
    notStarted.powerProcessing = false;
    // With power processing off, the same packet with the PSU present changes no power state and
    // raises no events.
    out = status.ProcessASB(StatusPacket{0x08, kPsu, 0, 0}, notStarted);
    EXPECT_FALSE(out.psuAbsent);
    EXPECT_FALSE(out.powerChanged);
    EXPECT_TRUE(out.events.empty());
}

struct TimerCase {
    std::string name;
    WarningTimes warnings;
    std::vector<uint8_t> powers;
    WarningKind kind;
    uint32_t ms;
};

TEST(BoardStatusTest, WarningTimersRunOutOnTheClock) {
    const TimerCase cases[] = {
        {"power failure", {300, 45, 45}, {0x08}, WarningKind::kPowerFail, 300000},
        {"battery low during a power failure", {300, 20, 45}, {0x18}, WarningKind::kBatteryLow, 20000},
        {"fan alarm", {300, 45, 30}, {0x02}, WarningKind::kFanAlarm, 30000},
        {"nothing stored yet", {0, 0, 0}, {0x08}, WarningKind::kPowerFail, 0},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // That start lies 4096 ms before the wrap, so every nonzero deadline in these cases falls
        // after it.
        platform::ManualClock clock(0xFFFFF000u);  // across the wrap of the tick count
        BoardStatus status(clock);
        Feed(status, c.powers, Board(1, c.warnings));
        ASSERT_EQ(status.ArmedWarning(), c.kind);
        // The due time is the warning's seconds times 1000.
        EXPECT_EQ(status.WarningDue(), c.ms);
        // A warning time of 0 expires on the very first check, so there is no earlier check to
        // make.
        if (c.ms > 0) {
            clock.Advance(c.ms - 1);
            // One millisecond early, the check raises nothing.
            EXPECT_TRUE(status.CheckWarningTimer().events.empty());
            clock.Advance(1);
        }
        const StatusOutcome out = status.CheckWarningTimer();
        EXPECT_THAT(Codes(out), ElementsAreArray({256}));
        EXPECT_EQ(out.powerFail, Signal::kSet);
        // Expiry adds kPowerWarningExpired to the last power byte.
        EXPECT_EQ(out.ApplyTo(c.powers.back()), c.powers.back() | kPowerWarningExpired);
        EXPECT_EQ(status.ExpiredWarning(), c.kind);
        // Once expired, the warning has no deadline and cannot raise code 256 a second time.
        EXPECT_EQ(status.WarningDue(), std::nullopt);
        EXPECT_TRUE(status.CheckWarningTimer().events.empty());
    }
}

TEST(BoardStatusTest, ShorterWarningReplacesTheRunningOne) {
    struct Case {
        std::string name;
        int32_t powerFail;
        uint32_t advance;
        WarningKind armed;
        uint32_t due;
    } const cases[] = {
        {"longer power-fail warning keeps the fan's", 300, 0, WarningKind::kFanAlarm, 45000},
        {"shorter one replaces it", 10, 0, WarningKind::kPowerFail, 10000},
        {"the fan's rest counts, not its length", 10, 40000, WarningKind::kFanAlarm, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock;
        BoardStatus status(clock);
        // The fan warning is 45 s, and the power-fail warning is each case's first value.
        const BoardView board = Board(1, {c.powerFail, 45, 45});
        // Fan alarm first, then AC failure on top. The running warning is replaced only when the
        // new one would end sooner. In the third case the fan has 45000 - 40000 = 5000 ms left,
        // which beats 10000, so the fan warning stays.
        Feed(status, {0x02}, board);
        clock.Advance(c.advance);
        Feed(status, {0x0A}, board);
        EXPECT_EQ(status.ArmedWarning(), c.armed);
        EXPECT_EQ(status.WarningDue(), c.due);
    }
}

TEST(BoardStatusTest, ExpiredWarningHoldsUntilItsConditionClears) {
    platform::ManualClock clock;
    BoardStatus status(clock);
    const BoardView board = Board(1, {10, 45, 45});
    Feed(status, {0x08}, board);
    // Exactly the 10 s power-fail warning has passed, but no check has run yet.
    clock.Advance(10000);
    // The expiry is settled before the next packet, which then arms nothing new.
    StatusOutcome out = Feed(status, {0x18}, board);
    // Code 256 comes before 16: the battery-low warning is not armed because an expired warning
    // still holds.
    EXPECT_THAT(Codes(out), ElementsAreArray({256, 16}));
    EXPECT_EQ(status.ArmedWarning(), WarningKind::kNone);

    // AC returning clears the failure, and with it the expired warning.
    out = Feed(status, {0x00}, board);
    EXPECT_THAT(Codes(out), ElementsAreArray({-9}));
    EXPECT_EQ(out.powerFail, Signal::kReset);
    // The whole of 0x118 becomes 0 once AC is back with no alarm bits set.
    EXPECT_EQ(out.ApplyTo(0x118), 0x000u);
    EXPECT_EQ(status.ExpiredWarning(), WarningKind::kNone);

    Feed(status, {0x08}, board);
    // With the expiry cleared, a new failure arms a power-fail warning again.
    EXPECT_EQ(status.ArmedWarning(), WarningKind::kPowerFail);
}

TEST(BoardStatusTest, AcReturnCancelsThePowerFailWarning) {
    platform::ManualClock clock;
    BoardStatus status(clock);
    Feed(status, {0x08, 0x00}, Board());
    // 400000 ms is longer than the 300 s warning, so only the cancellation can explain the
    // silence.
    clock.Advance(400000);
    EXPECT_TRUE(status.CheckWarningTimer().events.empty());
}

// A new owner goes on from the state the last one handed over (or none) and from what the machine
// shows: the shared power byte and the power-fail signal. Its first answer is a difference from that.
TEST(BoardStatusTest, ANewOwnersFirstAnswerIsADifferenceFromWhatTheMachineKnows) {
    struct Case {
        std::string name;
        // The cases set apart what the last owner saw, what the shared word holds, and whether the
        // signal was left set. For example, "failure nobody saw begin" has nothing handed over and
        // a clear word, so the first 0x08 raises code 8 and sets the signal.
        std::vector<uint8_t> lastOwnerSaw;  // empty: no owner state handed over (none left open)
        uint8_t sharedPower;
        bool signalSet;
        uint8_t answer;
        Signal signal;
        std::vector<int32_t> events;
        WarningKind armed;
    } const cases[] = {
        {"owner left, AC back", {0x08}, 0x08, true, 0x00, Signal::kReset, {-9}, WarningKind::kNone},
        {"owner left, failure on", {0x08}, 0x08, true, 0x08, Signal::kSet, {}, WarningKind::kPowerFail},
        {"signal left set, AC back", {}, 0x00, true, 0x00, Signal::kReset, {-9}, WarningKind::kNone},
        {"failure in the word, AC back", {}, 0x08, true, 0x00, Signal::kReset, {-9}, WarningKind::kNone},
        {"failure in the word, on", {}, 0x08, true, 0x08, Signal::kSet, {}, WarningKind::kPowerFail},
        {"failure nobody saw begin", {}, 0x00, false, 0x08, Signal::kSet, {8}, WarningKind::kPowerFail},
        {"fan alarm known, on", {0x02}, 0x02, false, 0x02, Signal::kLeave, {}, WarningKind::kFanAlarm},
        {"AC back, fan alarm on", {0x0A}, 0x0A, true, 0x02, Signal::kLeave, {-9}, WarningKind::kFanAlarm},
        {"nothing changed", {0x00}, 0x00, false, 0x00, Signal::kLeave, {}, WarningKind::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock;
        BoardStatus last(clock);
        Feed(last, c.lastOwnerSaw, Board());
        // An empty history hands over a default OwnerState instead of what the last owner left.
        BoardStatus next(clock, c.lastOwnerSaw.empty() ? OwnerState{} : last.State());
        next.TakeOwnership(c.sharedPower, c.signalSet);
        const StatusOutcome out = Feed(next, {c.answer}, Board());
        EXPECT_EQ(out.powerFail, c.signal);
        EXPECT_THAT(Codes(out), ElementsAreArray(c.events));
        EXPECT_EQ(next.ArmedWarning(), c.armed);
        // Published whole, whatever the shared word held.
        EXPECT_TRUE(out.powerChanged);
        // The first answer replaces the power bits whatever the shared word held, and keeps
        // kPowerSoftDump.
        EXPECT_EQ(out.ApplyTo(c.sharedPower | kPowerSoftDump), c.answer | kPowerSoftDump);
        // Later answers are differences from this one again.
        EXPECT_FALSE(Feed(next, {c.answer}, Board()).powerChanged);
    }
}

TEST(BoardStatusTest, AWarningRunningAtAHandOverKeepsItsDeadline) {
    platform::ManualClock clock;
    BoardStatus last(clock);
    const BoardView board = Board(1, {3, 45, 45});
    // A 3 s power-fail warning; 1000 ms pass before the hand-over.
    Feed(last, {0x08}, board);
    clock.Advance(1000);
    BoardStatus next(clock, last.State());
    next.TakeOwnership(0x08, true);
    Feed(next, {0x08}, board);
    EXPECT_EQ(next.ArmedWarning(), WarningKind::kPowerFail);
    // The new owner keeps the old deadline, so 3000 - 1000 = 2000 ms are left instead of a fresh
    // 3000.
    EXPECT_EQ(next.WarningDue(), 2000u);
    clock.Advance(2000);
    const StatusOutcome out = next.CheckWarningTimer();
    EXPECT_THAT(Codes(out), ElementsAreArray({256}));
    EXPECT_EQ(out.powerFail, Signal::kSet);
    // The owner state stores the expired kind as its integer value.
    EXPECT_EQ(next.State().expired, static_cast<int32_t>(WarningKind::kPowerFail));

    // Its run-out warning goes on to the next owner, and bit 8 with it; with no owner state left, the
    // next owner's first answer clears the bit, which nothing would clear otherwise.
    BoardStatus after(clock, next.State());
    after.TakeOwnership(0x08, true);
    // With the handed-over state the expiry bit survives the answer.
    EXPECT_EQ(Feed(after, {0x08}, board).ApplyTo(kPowerWarningExpired | 0x08), kPowerWarningExpired | 0x08);
    BoardStatus fresh(clock);
    fresh.TakeOwnership(0x08, true);
    // A fresh owner with no state clears the expiry bit from the word.
    EXPECT_EQ(Feed(fresh, {0x08}, board).ApplyTo(kPowerWarningExpired | 0x08), 0x08u);

    // Another process may have written anything there: kinds it does not know are none.
    OwnerState wild;
    // These values are out of range for the fields; the expectations below read both kinds as none
    // and no deadline as pending.
    wild.armed = 77;
    wild.expired = -3;
    wild.chargeErrorReads = 1000;
    BoardStatus fromWild(clock, wild);
    EXPECT_EQ(fromWild.ArmedWarning(), WarningKind::kNone);
    EXPECT_EQ(fromWild.ExpiredWarning(), WarningKind::kNone);
    EXPECT_EQ(fromWild.WarningDue(), std::nullopt);
}

TEST(BoardStatusTest, PowerEventRingWrapsAndLosesTheOldest) {
    struct Case {
        int32_t queued;
        int32_t firstRead;
    } const cases[] = {{0, 0}, {5, 0}, {32, 0}, {33, 1}, {70, 38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        PowerEventQueue queue;
        for (int32_t i = 0; i < c.queued; ++i) queue.QueuePowerEvent(PowerEvent{i, {}});
        std::vector<int32_t> read;
        // DequeuePowerEvent returns a slot index, or -1 when the ring is empty; At reads the event
        // in that slot.
        for (int32_t at; (at = queue.DequeuePowerEvent()) != -1;) read.push_back(queue.At(at).code);
        std::vector<int32_t> expected;
        for (int32_t i = c.firstRead; i < c.queued; ++i) expected.push_back(i);
        EXPECT_EQ(read, expected);
    }
}

TEST(BoardStatusTest, PowerEventRingBoundsIndexesFromSharedMemory) {
    PowerEventQueue queue;
    // The comment names these as the write, read and full values; 1000 and -7 are out of range for
    // any slot.
    const int32_t wild[3] = {1000, -7, 0};  // write, read, full as another process left them
    // The raw copy puts those values into the queue object at byte offset 256, as the test lays it
    // out.
    std::memcpy(reinterpret_cast<unsigned char*>(&queue) + 256, wild, sizeof wild);
    queue.QueuePowerEvent(PowerEvent{8, {}});
    int32_t at = queue.DequeuePowerEvent();
    // Every index handed out must stay within capacity until the newly queued event 8 is found.
    while (at != -1 && queue.At(at).code != 8) {
        ASSERT_GE(at, 0);
        ASSERT_LT(at, PowerEventQueue::kCapacity);
        at = queue.DequeuePowerEvent();
    }
    EXPECT_NE(at, -1);
}

TEST(BoardStatusTest, DrawerChangesReportEachDrawer) {
    struct Expect {
        bool open, changed, opened;
    };
    struct Case {
        std::string name;
        std::vector<uint8_t> drawers;
        Expect first, second;
    } const cases[] = {
        {"first packet", {0x81}, {true, true, false}, {false, true, false}},
        {"drawer 1 opens", {0x80, 0x81}, {true, true, true}, {false, false, false}},
        {"drawer 2 opens beside an open drawer 1", {0x81, 0x83}, {true, false, false}, {true, true, true}},
        {"both close", {0x83, 0x80}, {false, true, false}, {false, true, false}},
        {"only the PSU bit changes", {0x81, 0x01}, {true, false, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock;
        BoardStatus status(clock);
        StatusOutcome out;
        for (uint8_t d : c.drawers) out = status.ProcessASB(StatusPacket{0, d, 0, 0}, Board());
        ASSERT_TRUE(out.drawers.has_value());
        const Expect expect[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((*out.drawers)[i].open, expect[i].open);
            EXPECT_EQ((*out.drawers)[i].changed, expect[i].changed);
            EXPECT_EQ((*out.drawers)[i].opened, expect[i].opened);
        }
    }
    platform::ManualClock clock;
    BoardStatus status(clock);
    status.ProcessASB(StatusPacket{0, 0x81, 0, 0}, Board());
    // The same drawer byte as before gives no drawer result, even though the power byte changes.
    EXPECT_FALSE(status.ProcessASB(StatusPacket{0x08, 0x81, 0, 0}, Board()).drawers.has_value());
}

TEST(BoardStatusTest, ReportedWordShowsFansOnThreeFanBoards) {
    struct Case {
        uint32_t word;
        uint8_t type;
        uint32_t reported;
    } const cases[] = {
        {0x001, 1, 0x001}, {0x002, 1, 0x002}, {0x002, 3, 0x402}, {0x001, 3, 0x003},
        {0x080, 3, 0x082}, {0x003, 3, 0x403}, {0x108, 3, 0x108},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportedPowerStatus(c.word, c.type), c.reported) << c.word;
}

}  // namespace
}  // namespace drawerpower
