// Which waiting request a PrinterPort document hands to the line, and when a head the printer cannot
// take fails: at once, or, retried, once the printer had its time to come back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "portservers/printer/core/RequestHandOver.h"

namespace {

using escp::HandOverAction;
using escp::RequestList;

constexpr uint32_t kAsyncPrint = 0x8004;
constexpr uint32_t kSyncPrint = 0x8002;
constexpr uint32_t kImmediate = 0x8008;
constexpr uint32_t kSetting = 0x8040;
constexpr uint32_t kBound = 17500;
// 0xFFFFF000 is 4096 below the 32-bit wrap, so kRetriedAt + 100 stays unwrapped while kRetriedAt +
// kBound wraps to 13404; the "bound over" cases only fail if elapsed time is measured modulo 2^32.
constexpr uint32_t kRetriedAt = 0xFFFFF000u;  // near the tick count's wrap

// One request to place in the waiting list: its flags, and whether it should look as if it was
// already retried once.
struct Waiting {
    uint32_t flags;
    bool retried = false;
};

// Every record is print data, kept in the given order, so a case's index refers to its position in
// `waiting`; retried ones are marked at kRetriedAt with kBound, which is why each case sets
// conditions.now relative to kRetriedAt.
RequestList WaitingList(const std::vector<Waiting>& waiting) {
    RequestList list;
    for (const Waiting& w : waiting) {
        auto record = std::make_unique<escp::Request>();
        record->kind = escp::kKindPrintData;
        record->flags = w.flags;
        if (w.retried) escp::MarkRetried(*record, kRetriedAt, kBound);
        list.push_back(std::move(record));
    }
    return list;
}

// The printer error check as the printer stands: `code` for ordinary requests; the power-notice
// rule lets the exempt ones through when the code is only the notice's 113.
std::function<int32_t(const escp::Request&)> PrinterAnswers(int32_t code) {
    return [code](const escp::Request& r) {
        // Only OPOS_E_BUSY is softened, and only for records carrying kFlagPowerNoticeExempt; any
        // other code reaches every request unchanged.
        if (code == OPOS_E_BUSY && (r.flags & escp::kFlagPowerNoticeExempt) != 0) return 0;
        return code;
    };
}

TEST(RequestHandOverTest, TheHeadGoesWaitsOrFails) {
    // `index` is checked only when the action is kHand and `code` only when it is kFail, where the
    // failure must carry the printer's own answer.
    struct Case {
        const char* name;
        std::vector<Waiting> waiting;
        int32_t code;
        uint32_t elapsed;  // since the retry
        escp::HandOverConditions conditions;
        HandOverAction action;
        size_t index;
    };
    // Each named condition set is a copy of `free` with one field changed, so a case isolates a
    // single reason to hold or pass the head.
    escp::HandOverConditions free;
    free.printerReceives = true;
    escp::HandOverConditions busyLine = free;
    busyLine.inFlight = 1;
    escp::HandOverConditions stopped = free;
    stopped.errorStop = true;
    escp::HandOverConditions ownError = free;
    ownError.clientOutputError = true;
    // From the rows, a retried head waits out printer-away and printer-starting answers within the
    // bound. Under the notice code, a later waiting set-up or setting is handed in its place
    // (index 2 or 1). A request in flight or the printer-away answer holds that set-up back.
    const Case cases[] = {
        {"nothing waits", {}, 0, 0, free, HandOverAction::kNothing, 0},
        {"ready and free", {{kAsyncPrint}}, 0, 0, free, HandOverAction::kHand, 0},
        {"one in flight", {{kAsyncPrint}}, 0, 0, busyLine, HandOverAction::kWait, 0},
        {"error stop holds a printer in error too",
         {{kAsyncPrint}},
         114,
         0,
         stopped,
         HandOverAction::kWait,
         0},
        {"urgent passes the error stop", {{kImmediate}}, 108, 0, stopped, HandOverAction::kHand, 0},
        {"own failed stop-on-error holds the next",
         {{kAsyncPrint}},
         0,
         0,
         ownError,
         HandOverAction::kWait,
         0},
        {"not stop-on-error passes it", {{kSyncPrint}}, 0, 0, ownError, HandOverAction::kHand, 0},
        {"new request, printer away: fails", {{kAsyncPrint}}, 107, 0, free, HandOverAction::kFail, 0},
        {"new request, notice held: fails", {{kAsyncPrint}}, 113, 0, free, HandOverAction::kFail, 0},
        {"retried, printer away: waits", {{kAsyncPrint, true}}, 107, 100, free, HandOverAction::kWait, 0},
        {"retried, printer starting: waits", {{kAsyncPrint, true}}, 108, 100, free, HandOverAction::kWait, 0},
        {"retried, bound over: fails", {{kAsyncPrint, true}}, 107, kBound, free, HandOverAction::kFail, 0},
        {"retried, paper still out: fails", {{kAsyncPrint, true}}, 114, 100, free, HandOverAction::kFail, 0},
        {"retried, notice held: the set-up goes first",
         {{kAsyncPrint, true}, {kAsyncPrint, true}, {0x8204}},
         113,
         100,
         free,
         HandOverAction::kHand,
         2},
        {"retried, notice held: a setting goes first",
         {{kAsyncPrint, true}, {kSetting}},
         113,
         100,
         free,
         HandOverAction::kHand,
         1},
        {"retried, notice held, set-up but one in flight",
         {{kAsyncPrint, true}, {0x8204}},
         113,
         100,
         busyLine,
         HandOverAction::kWait,
         0},
        {"retried, printer away: the set-up cannot pass",
         {{kAsyncPrint, true}, {0x8204}},
         107,
         100,
         free,
         HandOverAction::kWait,
         0},
    };
    for (const Case& c : cases) {
        const RequestList list = WaitingList(c.waiting);
        escp::HandOverConditions conditions = c.conditions;
        // With elapsed = kBound this sum wraps past zero, so the retry bound is tested across the
        // tick counter's wrap.
        conditions.now = kRetriedAt + c.elapsed;
        const escp::HandOverDecision decision =
            escp::ChooseHandOver(list, conditions, PrinterAnswers(c.code));
        EXPECT_EQ(decision.action, c.action) << c.name;
        if (decision.action == HandOverAction::kHand) {
            EXPECT_EQ(decision.index, c.index) << c.name;
        }
        if (decision.action == HandOverAction::kFail) {
            EXPECT_EQ(decision.code, c.code) << c.name;
        }
    }
}

// FailsWhileAway is false for an empty list, for a retried head still inside its bound and under
// an error stop. It is true for a fresh head and for a retried head once kBound has passed.
TEST(RequestHandOverTest, AwayTheHeadFailsUnlessItWasRetriedOrTheOutputWaits) {
    escp::HandOverConditions free;
    free.printerReceives = true;
    free.now = kRetriedAt + 100;
    EXPECT_FALSE(escp::FailsWhileAway({}, free, OPOS_E_NOHARDWARE));
    EXPECT_TRUE(escp::FailsWhileAway(WaitingList({{kAsyncPrint}}), free, OPOS_E_NOHARDWARE));
    EXPECT_FALSE(escp::FailsWhileAway(WaitingList({{kAsyncPrint, true}}), free, OPOS_E_NOHARDWARE));
    escp::HandOverConditions later = free;
    later.now = kRetriedAt + kBound;
    EXPECT_TRUE(escp::FailsWhileAway(WaitingList({{kAsyncPrint, true}}), later, OPOS_E_NOHARDWARE));
    escp::HandOverConditions stopped = free;
    stopped.errorStop = true;
    EXPECT_FALSE(escp::FailsWhileAway(WaitingList({{kAsyncPrint}}), stopped, OPOS_E_NOHARDWARE));
}

// Only the print-data kind can be the owner's set-up: the same 0x8204 flags on an internal record
// give false.
TEST(RequestHandOverTest, TheOwnersSetUpIsKnownByItsFlags) {
    escp::Request record;
    record.kind = escp::kKindPrintData;
    for (const auto& [flags, setUp] : std::map<uint32_t, bool>{
             {0x8204, true}, {0xC204, true}, {0x8004, false}, {0x0204, false}, {0x8244, false}}) {
        record.flags = flags;
        EXPECT_EQ(escp::IsOwnersSetUp(record), setUp) << std::hex << flags;
    }
    record.kind = escp::kKindInternal;
    record.flags = 0x8204;
    EXPECT_FALSE(escp::IsOwnersSetUp(record));
    // The retry bound is the given time plus the fixed ready delay, so 12000 gives kReadyDelayMs +
    // 12000.
    EXPECT_EQ(escp::RetryBoundMs(12000), escp::kReadyDelayMs + 12000);
}

}  // namespace
