#include <gtest/gtest.h>

#include "portservers/printer/core/EscpOutputQueue.h"
#include "tests/portservers/printer/FakePrinterLine.h"

namespace {

using escp::kFlagConfirmAppended;
using escp::kFlagLastOfTransaction;
using escp::kFlagStopOnError;
using escp_test::Bytes;
using escp_test::FakePrinterLine;
using Results = std::vector<std::pair<int32_t, int32_t>>;

constexpr uint32_t kAsync = 0x0010;
constexpr uint32_t kConfirmed = kAsync | kFlagConfirmAppended;
constexpr int32_t kChunkPending = 997;

// A line whose printer has sent its first (online) status block.
struct OnlineLine : FakePrinterLine {
    OnlineLine() { Receive({0x10, 0, 0, 0}); }
    // Queues a record and runs the send step.
    void Send(escp::RequestPtr record, uint32_t now = 0) {
        queue.QueueRequest(std::move(record));
        queue.SendStep(now);
    }
};

TEST(EscpOutputQueue, NonConfirmingModelCompletesOnWrite) {
    OnlineLine line;
    line.decoder.SetConfirmingModel(false);
    line.Send(FakePrinterLine::Print(kConfirmed));
    EXPECT_EQ(line.Results(), (Results{{0, 0}}));
    EXPECT_EQ(line.queue.PendingSize(), 0u);
}

TEST(EscpOutputQueue, ConfirmedRecordWaitsForItsAnswer) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed), 100);
    EXPECT_TRUE(line.routed.empty());
    EXPECT_EQ(line.queue.PendingConfirmations(), 1);
    // Written while a confirmation is pending: kept behind it.
    line.Send(FakePrinterLine::Print(kAsync, 2), 110);
    EXPECT_EQ(line.queue.PendingSize(), 2u);
    line.Receive({0x00});
    ASSERT_EQ(line.routed.size(), 2u);
    EXPECT_EQ(line.routed[0]->sequence, 1);
    EXPECT_EQ(line.routed[1]->sequence, 2);
    EXPECT_EQ(line.Results(), (Results{{0, 0}, {0, 0}}));
    EXPECT_EQ(line.queue.PendingConfirmations(), 0);
}

TEST(EscpOutputQueue, PaperEndAnswerDoesNotConfirmAndTheRecordExpires) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed), 1000);
    line.Receive({0x0C});
    EXPECT_TRUE(line.routed.empty());
    line.queue.Expire(1000 + 12000);
    EXPECT_TRUE(line.routed.empty());
    line.queue.Expire(1000 + 12001);
    EXPECT_EQ(line.Results(), (Results{{112, 0}}));
    EXPECT_EQ(line.queue.PendingConfirmations(), 0);
}

TEST(EscpOutputQueue, ExpiryAcrossTheTickWrapUsesCommandTimeout) {
    OnlineLine line;
    line.queue.SetCommandTimeoutMs(3000);
    line.Send(FakePrinterLine::Print(kConfirmed), 0xFFFFFF00u);
    line.Send(FakePrinterLine::Print(kAsync, 2), 0xFFFFFF10u);
    line.queue.Expire(2000);  // wrapped, not yet due
    EXPECT_TRUE(line.routed.empty());
    line.queue.Expire(0xFFFFFF00u + 3001u);
    EXPECT_EQ(line.Results(), (Results{{112, 0}, {112, 0}}));
}

TEST(EscpOutputQueue, EarlyConfirmationIsUsedWhenTheWriteEnds) {
    OnlineLine line;
    line.chunkResult = kChunkPending;
    line.Send(FakePrinterLine::Print(kConfirmed));
    EXPECT_TRUE(line.queue.HasInFlight());
    line.Receive({0x00});
    EXPECT_EQ(line.queue.EarlyConfirmations(), 1);
    EXPECT_TRUE(line.queue.WriteCompleted(true, 3, 0, 10)) << "written out: the line traces it";
    EXPECT_EQ(line.Results(), (Results{{0, 0}}));
    EXPECT_EQ(line.queue.EarlyConfirmations(), 0);
    EXPECT_EQ(line.queue.PendingSize(), 0u);
}

// A record that completes at once (0x0001) was answered before its write ended: that answer must
// not confirm the next record.
TEST(EscpOutputQueue, EarlyAnswerOfAFinalRecordConfirmsNothingElse) {
    OnlineLine line;
    line.chunkResult = kChunkPending;
    line.Send(FakePrinterLine::Print(kConfirmed | 0x0001, 1));
    line.Receive({0x00});
    line.queue.WriteCompleted(true, 3, 0, 0);
    EXPECT_EQ(line.Results(), (Results{{0, 0}}));
    line.chunkResult = 0;
    line.Send(FakePrinterLine::Print(kConfirmed, 2));
    EXPECT_EQ(line.routed.size(), 1u);
    EXPECT_EQ(line.queue.PendingSize(), 1u);
    EXPECT_EQ(line.queue.EarlyConfirmations(), 0);
}

// The drawer-2 query goes out while a print waits for its confirmation; both answers are 0x00 or
// 0x01, and they come in the order the queries went out.
TEST(EscpOutputQueue, DrawerQueryWhilePrintWaitsForConfirmation) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed));
    ASSERT_TRUE(line.queue.PollDrawer2(true));
    line.queue.SendStep(5);
    ASSERT_EQ(line.chunks.size(), 2u);
    EXPECT_EQ(line.chunks[1], Bytes(escp::kDrawer2Query.begin(), escp::kDrawer2Query.end()));
    // The drawer-2 query record belongs to unit 0: routed (to be dropped by the line).
    ASSERT_EQ(line.routed.size(), 1u);
    EXPECT_EQ(line.routed[0]->unit, escp::kUnitLine);
    line.Receive({0x01, 0x00});  // print confirmation (paper near end), then the drawer's answer
    EXPECT_EQ(line.drawer2Answers, Bytes{0x00});
    ASSERT_EQ(line.routed.size(), 2u);
    EXPECT_EQ(line.routed[1]->unit, escp::kUnitPrinter);
    EXPECT_EQ(line.routed[1]->result, 0);
    EXPECT_TRUE(line.stray.empty());
    line.queue.Expire(20000);
    EXPECT_EQ(line.routed.size(), 2u);
}

TEST(EscpOutputQueue, UrgentRecordPreemptsWriteWhilePrinterOffline) {
    OnlineLine line;
    line.chunkResult = kChunkPending;
    line.Send(FakePrinterLine::Print(kConfirmed | kFlagStopOnError));
    line.Receive({0x18, 0, 0, 0});  // offline: busy
    ASSERT_TRUE(line.busy);
    line.queue.QueueRequest(FakePrinterLine::Print(0x0001, 10), true);
    line.queue.QueueRequest(FakePrinterLine::Print(0x0008, 9), true);
    line.sendSignals = 0;
    line.queue.SendStep(50);
    EXPECT_EQ(line.sendSignals, 1);  // the second urgent record gets the next turn
    EXPECT_EQ(line.queue.QueueSize(), 1u);
    EXPECT_EQ(line.purges, 1);
    ASSERT_EQ(line.raw.size(), 1u);
    EXPECT_EQ(line.raw[0], (Bytes{0x41, 0x42, 0x0A}));
    ASSERT_EQ(line.routed.size(), 2u);
    EXPECT_EQ(line.routed[0]->sequence, 1);
    EXPECT_EQ(line.Results(), (Results{{111, escp::kExtPreempted}, {0, 0}}));
    EXPECT_FALSE(line.queue.HasInFlight());
    // The pre-empted record's confirmation request never went out whole: nothing waits for it.
    EXPECT_EQ(line.decoder.Queries().Size(), 0u);
}

TEST(EscpOutputQueue, NothingIsTakenWhileBusyOrWithoutCtsAndDsr) {
    struct Case {
        const char* name;
        bool busy;
        uint32_t modem;
    };
    for (const Case c : {Case{"busy", true, escp::kModemCts | escp::kModemDsr},
                         Case{"no CTS", false, escp::kModemDsr}, Case{"no DSR", false, escp::kModemCts}}) {
        SCOPED_TRACE(c.name);
        OnlineLine line;
        line.busy = c.busy;
        line.modem = c.modem;
        line.Send(FakePrinterLine::Print(kAsync));
        EXPECT_FALSE(line.queue.HasInFlight());
        EXPECT_EQ(line.queue.QueueSize(), 1u);
        EXPECT_TRUE(line.chunks.empty());
    }
}

TEST(EscpOutputQueue, WriteFailuresAndBackgroundCompletion) {
    {
        OnlineLine line;
        line.chunkResult = 5;  // the chunk write failed at once
        line.Send(FakePrinterLine::Print(kAsync));
        EXPECT_EQ(line.Results(), (Results{{111, escp::kExtChunkWriteFailed}}));
    }
    {
        OnlineLine line;
        line.chunkResult = kChunkPending;
        line.Send(FakePrinterLine::Print(kAsync));
        // Only a write that ends the record with 0 is its completion (the line's "pWtO").
        EXPECT_FALSE(line.queue.WriteCompleted(false, 0, 996, 0));  // incomplete: still waiting
        EXPECT_TRUE(line.queue.HasInFlight());
        // A short background write: the rest goes next turn.
        EXPECT_FALSE(line.queue.WriteCompleted(true, 2, 0, 0));
        EXPECT_TRUE(line.queue.InFlightHasMore());
        EXPECT_FALSE(line.queue.WriteCompleted(false, 0, 31, 0));
        EXPECT_EQ(line.Results(), (Results{{111, 0}}));
        EXPECT_FALSE(line.queue.WriteCompleted(true, 3, 0, 0)) << "nothing in flight";
    }
}

TEST(EscpOutputQueue, FailureOnConfirmingModelFailsPendingFirst) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed, 1));
    line.chunkResult = 5;
    line.Send(FakePrinterLine::Print(kAsync | kFlagStopOnError, 2));
    ASSERT_EQ(line.routed.size(), 2u);
    EXPECT_EQ(line.routed[0]->sequence, 1);
    EXPECT_EQ(line.Results(),
              (Results{{111, escp::kExtChunkWriteFailed}, {111, escp::kExtChunkWriteFailed}}));
}

TEST(EscpOutputQueue, StatusFailures) {
    {  // in flight: purged and failed with the mapped result
        OnlineLine line;
        line.chunkResult = kChunkPending;
        line.Send(FakePrinterLine::Print(kAsync));
        line.queue.FailOnStatus(escp::MapNewStateBits(line.Receive({0x38, 0, 0, 0})));
        EXPECT_EQ(line.purges, 1);
        EXPECT_EQ(line.Results(), (Results{{114, 201}}));
    }
    {  // nothing in flight and offline alone: nothing fails
        OnlineLine line;
        line.Send(FakePrinterLine::Print(kConfirmed));
        line.queue.FailOnStatus({108, 0});
        EXPECT_TRUE(line.routed.empty());
        EXPECT_EQ(line.purges, 0);
    }
}

// A record written whole before the printer reported a failure (paper end after its text printed,
// while its confirmation was still to come): the printer's answer to its confirmation request tells
// whether it printed. Records behind it that ask for no confirmation cannot be told about and fail
// with the status, as they would at once.
TEST(EscpOutputQueue, AStatusFailureLeavesWrittenRecordsToThePrintersAnswer) {
    constexpr uint32_t kWritten = 1000;
    struct Case {
        const char* name;
        bool recordBehind;  // a record without confirmation written behind the confirmed one
        Bytes answer;       // the printer's answer after the status (none: silent)
        uint32_t expireAt;  // 0: no expiry looked at
        Results results;
    };
    const Results none;
    const Case cases[] = {
        {"confirmed after the status", false, {0x00}, 0, {{0, 0}}},
        {"near end is no end", false, {0x03}, 0, {{0, 0}}},
        {"answered with paper end", false, {0x0C}, 0, {{114, 203}}},
        {"no answer before the deadline", false, {}, kWritten + 12000, none},
        {"no answer by the deadline", false, {}, kWritten + 12001, {{114, 203}}},
        {"confirmed, one behind it untold", true, {0x00}, 0, {{0, 0}, {114, 203}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineLine line;
        line.Send(FakePrinterLine::Print(kConfirmed, 1), kWritten);
        if (c.recordBehind) line.Send(FakePrinterLine::Print(kAsync, 2, 1), kWritten);
        line.queue.FailOnStatus({114, 203});
        EXPECT_TRUE(line.routed.empty()) << "waits for the printer's answer";
        if (!c.answer.empty()) line.Receive(c.answer);
        if (c.expireAt != 0) line.queue.Expire(c.expireAt);
        EXPECT_EQ(line.Results(), c.results);
        EXPECT_EQ(line.purges, 0);
    }
    // Written behind the failure, a record completes as ever: the failure held only those before.
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed, 1), kWritten);
    line.queue.FailOnStatus({114, 203});
    line.Receive({0x00});
    line.Send(FakePrinterLine::Print(kConfirmed, 2), kWritten + 10);
    line.queue.Expire(kWritten + 10 + 12001);
    EXPECT_EQ(line.Results(), (Results{{0, 0}, {112, 0}}));

    // The failed record's transaction cleared meanwhile: its records written before the failure are
    // no rest of it, and stay for the printer's answer.
    OnlineLine cleared;
    const uint32_t flags = kConfirmed | kFlagStopOnError;
    cleared.Send(FakePrinterLine::Print(flags, 5), kWritten);
    cleared.queue.FailOnStatus({114, 201});
    escp::RequestList target;
    int32_t count = -1;
    EXPECT_EQ(cleared.queue.RemoveTransaction(target, flags, 5, 2, escp::kUnitPrinter, 0, &count), flags);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(target.empty());
    cleared.Receive({0x00});
    EXPECT_EQ(cleared.Results(), (Results{{0, 0}}));
}

// Once another client holds the printer's claim, what the client that lost it still had queued is
// refused (111 / 100021), never written; the holder's output goes out. Its own record being written
// when the claim passed finishes.
TEST(EscpOutputQueue, OutputOfAClientThatLostTheClaimIsRefused) {
    OnlineLine line;
    int32_t dead = 0, next = 0;
    line.clients.AddClient(escp::kUnitPrinter, &dead, nullptr);
    line.clients.AddClient(escp::kUnitPrinter, &next, nullptr);
    ASSERT_EQ(line.clients.Claim(dead), 0);
    line.chunkResult = kChunkPending;
    line.Send(FakePrinterLine::Print(kAsync, 1, 0));  // being written
    line.queue.QueueRequest(FakePrinterLine::Print(kAsync, 2, 0));
    line.queue.QueueRequest(FakePrinterLine::Print(0x0001, 3, 0));  // urgent, too
    ASSERT_EQ(line.clients.Claim(next), 0);
    line.queue.QueueRequest(FakePrinterLine::Print(kAsync, 10, 1));
    line.chunkResult = 0;
    EXPECT_TRUE(line.queue.WriteCompleted(true, 3, 0, 0));
    line.queue.SendStep(0);
    std::vector<std::vector<int32_t>> seen;
    for (const auto& record : line.routed)
        seen.push_back({record->sequence, record->result, record->extended});
    EXPECT_EQ(seen,
              (std::vector<std::vector<int32_t>>{
                  {1, 0, 0}, {2, 111, escp::kExtPreempted}, {3, 111, escp::kExtPreempted}, {10, 0, 0}}));
    ASSERT_EQ(line.chunks.size(), 2u) << "the one being written and the holder's";
    EXPECT_TRUE(line.raw.empty());
}

TEST(EscpOutputQueue, PowerFailureFailsEverythingWith107) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed, 1));
    line.chunkResult = kChunkPending;
    line.Send(FakePrinterLine::Print(kConfirmed, 2));
    line.queue.QueueRequest(FakePrinterLine::Print(kAsync, 3));
    ASSERT_EQ(line.decoder.Queries().Size(), 2u);
    line.queue.FailEverything();
    // The record in flight fails and takes the pending one before it along; then the queue.
    ASSERT_EQ(line.routed.size(), 3u);
    EXPECT_EQ(line.routed[0]->sequence, 1);
    EXPECT_EQ(line.routed[1]->sequence, 2);
    EXPECT_EQ(line.routed[2]->sequence, 3);
    EXPECT_EQ(line.Results(), (Results{{107, 0}, {107, 0}, {107, 0}}));
    EXPECT_EQ(line.queue.QueueSize(), 0u);
    EXPECT_EQ(line.decoder.Queries().Size(), 0u);
}

// The cancelled records come back to the document in send order, so that it can report each one;
// the record being written stays.
TEST(EscpOutputQueue, CancelOutputHandsBackAllButTheRecordInFlight) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed, 1, 0));  // pending
    line.Send(FakePrinterLine::Print(kAsync, 2, 1));      // another client's, kept behind it
    line.chunkResult = kChunkPending;
    line.Send(FakePrinterLine::Print(kAsync, 3, 0));  // in flight
    line.queue.QueueRequest(FakePrinterLine::Print(kAsync, 4, 0));
    line.queue.QueueRequest(FakePrinterLine::Print(kAsync, 5, 1));
    escp::RequestList cancelled;
    line.queue.CancelOutput(escp::kUnitPrinter, 0, &cancelled);
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled[0]->sequence, 1);
    EXPECT_EQ(cancelled[1]->sequence, 4);
    EXPECT_EQ(line.queue.QueueSize(), 1u) << "the other client's";
    EXPECT_EQ(line.queue.PendingConfirmations(), 0);
    // The other client's record has no confirmation left to wait for.
    ASSERT_EQ(line.routed.size(), 1u);
    EXPECT_EQ(line.routed[0]->sequence, 2);
    EXPECT_EQ(line.queue.PendingSize(), 0u);
    // The cancelled record's answer still comes and confirms nothing else.
    line.queue.WriteCompleted(true, 3, 0, 0);
    line.Receive({0x00});
    EXPECT_EQ(line.routed.size(), 2u);
}

// Pending list (all waiting behind the first record's confirmation request).
struct PendingLine : OnlineLine {
    void Add(uint32_t flags, int32_t sequence, int32_t client = 0) {
        auto record = FakePrinterLine::Print(flags, sequence, client);
        Send(std::move(record));
    }
};

// Cleared after an error, when nothing is cleared at the printer: what the printer has whole stays
// for its answer; what is still queued goes.
TEST(EscpOutputQueue, CancelOutputCanLeaveWrittenRecordsToThePrintersAnswer) {
    OnlineLine line;
    line.Send(FakePrinterLine::Print(kConfirmed, 1));  // written, waiting for its confirmation
    line.queue.QueueRequest(FakePrinterLine::Print(kAsync, 2));
    escp::RequestList cancelled;
    EXPECT_EQ(line.queue.CancelOutput(escp::kUnitPrinter, 0, &cancelled, true), 0);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0]->sequence, 2);
    line.Receive({0x00});
    EXPECT_EQ(line.Results(), (Results{{0, 0}}));
}

TEST(EscpOutputQueue, RemoveTransaction) {
    const uint32_t stop = kAsync | kFlagStopOnError;
    {
        PendingLine line;
        line.Add(stop | kFlagConfirmAppended, 1);
        line.Add(stop | kFlagLastOfTransaction, 1);
        line.Add(stop | kFlagConfirmAppended, 2);
        escp::RequestList target;
        int32_t count = 0;
        EXPECT_EQ(line.queue.RemoveTransaction(target, stop, 1, 2, escp::kUnitPrinter, 0, &count),
                  stop | kFlagLastOfTransaction);
        EXPECT_EQ(count, 3);
        ASSERT_EQ(target.size(), 1u);
        EXPECT_EQ(target[0]->sequence, 2);
        EXPECT_EQ(line.queue.PendingSize(), 0u);
        EXPECT_EQ(line.queue.PendingConfirmations(), 0);
    }
    {  // another client's record ends the walk and stays with the line
        PendingLine line;
        line.Add(stop | kFlagConfirmAppended, 1);
        line.Add(stop, 5, 1);
        line.Add(stop | kFlagLastOfTransaction, 1);
        escp::RequestList target;
        int32_t count = 0;
        EXPECT_EQ(line.queue.RemoveTransaction(target, stop, 1, 2, escp::kUnitPrinter, 0, &count),
                  stop | kFlagConfirmAppended);
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(target.empty());
        EXPECT_EQ(line.queue.PendingSize(), 2u);
    }
    {  // the client's records behind the transaction go back, another client's stay
        PendingLine line;
        line.Add(stop | kFlagConfirmAppended | kFlagLastOfTransaction, 1);
        line.Add(kAsync, 2);
        line.Add(kAsync, 3, 1);
        escp::RequestList target;
        int32_t count = 0;
        line.queue.RemoveTransaction(target, stop, 1, 2, escp::kUnitPrinter, 0, &count);
        EXPECT_EQ(count, 2);
        ASSERT_EQ(target.size(), 1u);
        EXPECT_EQ(target[0]->sequence, 2);
        EXPECT_EQ(line.queue.PendingSize(), 1u);
    }
}

TEST(EscpOutputQueue, TakeSyncRecord) {
    PendingLine line;
    line.Add(kConfirmed, 1);
    line.Add(0x0002 | kFlagConfirmAppended, 2);
    line.Add(0x0040, 3, 1);
    escp::RequestList target;
    int32_t count = 0;
    EXPECT_EQ(line.queue.TakeSyncRecord(target, 114, 203, escp::kUnitPrinter, 0, &count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0]->sequence, 2);
    EXPECT_EQ(target[0]->result, 114);
    EXPECT_EQ(target[0]->extended, 203);
    EXPECT_EQ(line.queue.PendingConfirmations(), 1);
    EXPECT_EQ(line.queue.TakeSyncRecord(target, 0, 0, escp::kUnitPrinter, 2, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST(EscpOutputQueue, DrawerTwoIsPolledOnlyWhenWantedAndNotBusy) {
    OnlineLine line;
    EXPECT_FALSE(line.queue.PollDrawer2(false));
    line.busy = true;
    EXPECT_FALSE(line.queue.PollDrawer2(true));
    line.busy = false;
    EXPECT_TRUE(line.queue.PollDrawer2(true));
    EXPECT_EQ(line.queue.QueueSize(), 1u);
}

}  // namespace
