/*
 * Tests the ESC/POS status decoder through a fake printer line. It covers four-byte status blocks
 * turning into state bits, outcomes and busy, change and drawer events, and DLE EOT answers
 * updating block and state without change events. It also covers zero-ended answer frames being
 * forwarded or dropped, single-byte answers being matched in order against written queries, and
 * the receive buffer staying bounded. Each case builds a fresh FakePrinterLine, whose Receive
 * holds both output-queue locks while it feeds the decoder, so the line's recorded fields can be
 * read straight afterwards.
 */
#include <gtest/gtest.h>

#include "portservers/printer/core/EscpProtocol.h"
#include "tests/portservers/printer/FakePrinterLine.h"

namespace {

using escp::AnswerKind;
using escp_test::Bytes;
using escp_test::FakePrinterLine;

// One status block and what it must yield once an online block has set the baseline. state and
// newBits are checked against the decoder, result and extended against MapNewStateBits(newBits),
// and busy against the line.
struct BlockCase {
    const char* name;
    Bytes block;
    uint32_t state;    // printer state afterwards (from an online printer)
    uint32_t newBits;  // newly set bits
    int32_t result;
    int32_t extended;
    bool busy;
};

TEST(EscpStatusBlock, BlocksGiveStateBitsAndResults) {
    constexpr uint32_t kOffline = escp::kStateOffline;
    const BlockCase cases[] = {
        {"online", {0x10, 0, 0, 0}, 0, 0, 0, 0, false},
        {"offline", {0x18, 0, 0, 0}, kOffline, kOffline, 108, 0, true},
        {"cover open",
         {0x38, 0, 0, 0},
         kOffline | escp::kStateCoverOpen,
         kOffline | escp::kStateCoverOpen,
         114,
         201,
         true},
        {"unrecoverable",
         {0x18, 0x20, 0, 0},
         kOffline | escp::kStateUnrecoverable,
         kOffline | escp::kStateUnrecoverable,
         111,
         100003,
         true},
        {"recoverable",
         {0x10, 0x40, 0, 0},
         escp::kStateRecoverable,
         escp::kStateRecoverable,
         111,
         100006,
         false},
        {"paper end",
         {0x18, 0, 0x08, 0},
         kOffline | escp::kStateReceiptEmpty,
         kOffline | escp::kStateReceiptEmpty,
         114,
         203,
         true},
        {"near end", {0x10, 0, 0x02, 0}, escp::kStateReceiptNearEnd, escp::kStateReceiptNearEnd, 0, 0, false},
        {"feed button", {0x50, 0, 0, 0}, escp::kStateFeeding, escp::kStateFeeding, 0, 0, false},
        // Fixed bits wrong (bit 7 of byte 2): no pattern bit, though the offline bit still counts.
        {"malformed cover open", {0x38, 0x80, 0, 0}, kOffline, kOffline, 108, 0, true},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinterLine line;
        // The online block comes first so the case's block starts from state 0. Receive's return
        // then holds only the bits that block adds.
        line.Receive({0x10, 0, 0, 0});
        ASSERT_EQ(line.decoder.PrinterState(), 0u);
        const uint32_t newBits = line.Receive(c.block);
        EXPECT_EQ(line.decoder.PrinterState(), c.state);
        EXPECT_EQ(newBits, c.newBits);
        // The outcome comes from the new bits alone, so a block that sets a bit can still map to
        // 0/0, as "near end" and "feed button" do.
        const escp::Outcome outcome = escp::MapNewStateBits(newBits);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.extended, c.extended);
        EXPECT_EQ(line.busy, c.busy);
        // Each received block counts once here, even in the "online" case that repeats the
        // baseline exactly, so two blocks always give 2.
        EXPECT_EQ(line.printerChanged, 2);
        // A whole four-byte block leaves nothing behind in the buffer.
        EXPECT_EQ(line.decoder.Buffer().Size(), 0u);
    }
}

TEST(EscpStatusBlock, OfflineThenOnlineSetsAndClearsBusy) {
    FakePrinterLine line;
    line.Receive({0x10, 0, 0, 0});
    EXPECT_EQ(line.Receive({0x18, 0, 0, 0}), escp::kStateOffline);
    EXPECT_TRUE(line.busy);
    // The offline bit alone maps to 108, the same as the table's "offline" row.
    EXPECT_EQ(escp::MapNewStateBits(escp::kStateOffline).result, 108);
    // Going back online sets no new bits, so Receive returns 0, yet busy is still cleared.
    EXPECT_EQ(line.Receive({0x10, 0, 0, 0}), 0u);
    EXPECT_FALSE(line.busy);
    EXPECT_EQ(line.decoder.PrinterState(), 0u);
}

// A driver port starts online; the printer's first blocks still count as they come.
TEST(EscpStatusBlock, ADriverPortStartsOnlineUntilThePrinterReports) {
    FakePrinterLine line;
    // A fresh decoder's block carries the offline bit. AssumeDriverPortOnline replaces the whole
    // block with the plain online value 0x10 and leaves the state at 0.
    EXPECT_EQ(line.decoder.StatusBlock() & escp::kBlockOffline, escp::kBlockOffline);
    line.decoder.AssumeDriverPortOnline();
    EXPECT_EQ(line.decoder.StatusBlock(), 0x10u);
    EXPECT_EQ(line.decoder.PrinterState(), 0u);
    // The printer's first real block still counts against the assumed online block, so offline
    // arrives as a new bit.
    EXPECT_EQ(line.Receive({0x18, 0, 0, 0}), escp::kStateOffline);
    EXPECT_EQ(line.decoder.PrinterState(), escp::kStateOffline);
}

TEST(EscpStatusBlock, SplitAcrossReadsAndXoffInside) {
    FakePrinterLine line;
    // 0x38 starts a block and the XOFF byte 0x13 is skipped without counting toward its four
    // bytes. Traced over the three reads, the data bytes are 0x38, 0, 0, 0, so the block completes
    // only with the last read.
    EXPECT_EQ(line.Receive({0x38, 0x13}), 0u);
    EXPECT_EQ(line.decoder.Buffer().Size(), 2u);
    EXPECT_FALSE(line.decoder.StatusSeen());
    EXPECT_EQ(line.Receive({0x00, 0x13, 0x00}), 0u);
    EXPECT_FALSE(line.decoder.StatusSeen());
    // Only the cover-open bit is reported new here, while the state checked below holds the
    // offline bit as well.
    EXPECT_EQ(line.Receive({0x00}), escp::kStateCoverOpen);
    // The completed block keeps the raw first byte 0x38 in its lowest byte.
    EXPECT_EQ(line.decoder.StatusBlock(), 0x00000038u);
    EXPECT_EQ(line.decoder.Buffer().Size(), 0u);
    // The first block frees the line, offline or not; the state keeps the offline bit.
    EXPECT_FALSE(line.busy);
    // The first block calls Resume exactly once.
    EXPECT_EQ(line.resumes, 1);
    EXPECT_EQ(line.decoder.PrinterState(), escp::kStateOffline | escp::kStateCoverOpen);
}

TEST(EscpStatusBlock, FirstBlockSetsDrawerOneAndChangesPulse) {
    struct Case {
        bool normalSense;
        bool firstLevel;
    };
    // Normal sense reports the pin-high block 0x14 as level true, reversed sense as false. Both
    // start from the initial block, whose pin differs, so the first block pulses once.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.normalSense);
        FakePrinterLine line;
        line.decoder.SetDrawer1Sense(c.normalSense);
        line.Receive({0x14, 0, 0, 0});  // drawer pin high, online
        EXPECT_EQ(line.drawerStatus[escp::kUnitDrawer1], c.firstLevel);
        EXPECT_EQ(line.drawerChanges[escp::kUnitDrawer1], 1);  // the pin changed from the initial block
        line.Receive({0x14, 0, 0, 0});
        // A repeated block with the same pin pulses nothing. Dropping the pin with 0x10 pulses a
        // second time and flips the reported level.
        EXPECT_EQ(line.drawerChanges[escp::kUnitDrawer1], 1);
        line.Receive({0x10, 0, 0, 0});
        EXPECT_EQ(line.drawerChanges[escp::kUnitDrawer1], 2);
        EXPECT_EQ(line.drawerStatus[escp::kUnitDrawer1], !c.firstLevel);
    }
}

TEST(EscpDleEot, FourAnswersUpdateBlockAndState) {
    FakePrinterLine line;
    line.decoder.StartDleEotQuery();
    // Online with the drawer pin; cover open; unrecoverable; paper end and near end.
    line.Receive({0x16, 0x16 | 0x04, 0x12 | 0x20});
    // Three of the four answers are in, so one is still awaited. Online is confirmed only when the
    // fourth arrives.
    EXPECT_TRUE(line.decoder.DleEotRunning());
    EXPECT_EQ(line.decoder.AnswersAwaited(), 1);
    EXPECT_FALSE(line.onlineConfirmed);
    line.Receive({0x12 | 0x08 | 0x40});
    EXPECT_FALSE(line.decoder.DleEotRunning());
    EXPECT_TRUE(line.onlineConfirmed);
    EXPECT_EQ(line.decoder.PrinterState(), escp::kStateCoverOpen | escp::kStateUnrecoverable |
                                               escp::kStateReceiptNearEnd | escp::kStateReceiptEmpty);
    // The expected block merges the bits of all four answers, each answer placed in its own part
    // of the block.
    EXPECT_EQ(line.decoder.StatusBlock(), 0x04u | 0x10u | 0x20u | 0x2000u | 0x20000u | 0x80000u);
    // No change events and no status-seen from DLE EOT answers.
    EXPECT_EQ(line.printerChanged, 0);
    EXPECT_EQ(line.drawerChanges[escp::kUnitDrawer1], 0);
    EXPECT_FALSE(line.decoder.StatusSeen());
}

TEST(EscpDleEot, AbandonedQueryKeepsItsBitsAndTakesNoMoreAnswers) {
    FakePrinterLine line;
    line.decoder.StartDleEotQuery();
    line.Receive({0x12 | 0x08, 0x12 | 0x04});  // offline; cover open
    // Bits already taken stay in the state after abandoning. The next byte, which would have set
    // the unrecoverable bit, is ignored, and since the fourth answer is never counted, online is
    // never confirmed.
    line.decoder.AbandonDleEotAnswers();
    EXPECT_EQ(line.decoder.PrinterState(), escp::kStateOffline | escp::kStateCoverOpen);
    line.Receive({0x12 | 0x20});
    EXPECT_EQ(line.decoder.PrinterState(), escp::kStateOffline | escp::kStateCoverOpen);
    EXPECT_FALSE(line.onlineConfirmed);
}

// An input run and whether the decoder passes it to AnswerFrame, in which form, and how many
// WriteAcknowledge calls it causes.
struct FrameCase {
    const char* name;
    Bytes input;
    bool forwarded;
    Bytes frame;  // as forwarded
    int acknowledges;
};

TEST(EscpAnswerFrame, FramesAreForwardedOrDropped) {
    // Frames led by 0x37 with identifier 0x21, 0x25 or 0x27 must have one exact length counting
    // the closing zero (11, 3 and 6 bytes), otherwise they are dropped. Other 0x37 identifiers and
    // 0x5F frames pass at any length. 0x37 0x71 also triggers one acknowledge, and a 0x3B frame
    // other than a power notice is dropped.
    const FrameCase cases[] = {
        {"0x21 with 11 bytes",
         {0x37, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0},
         true,
         {0x37, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0},
         0},
        {"0x21 with 10 bytes", {0x37, 0x21, 1, 2, 3, 4, 5, 6, 7, 0}, false, {}, 0},
        {"0x25 with 3 bytes", {0x37, 0x25, 0}, true, {0x37, 0x25, 0}, 0},
        {"0x25 with 4 bytes", {0x37, 0x25, 1, 0}, false, {}, 0},
        {"0x27 with 6 bytes", {0x37, 0x27, 1, 2, 3, 0}, true, {0x37, 0x27, 1, 2, 3, 0}, 0},
        {"0x27 with 13 bytes", {0x37, 0x27, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, false, {}, 0},
        {"other identifier", {0x37, 0x44, 0}, true, {0x37, 0x44, 0}, 0},
        {"acknowledged", {0x37, 0x71, 0x41, 0}, true, {0x37, 0x71, 0x41, 0}, 1},
        {"0x5F any length", {0x5F, 0x41, 0x42, 0x43, 0}, true, {0x5F, 0x41, 0x42, 0x43, 0}, 0},
        {"XOFF inside skipped", {0x5F, 0x13, 0x41, 0x13, 0}, true, {0x5F, 0x41, 0}, 0},
        {"too short", {0x37, 0}, false, {}, 0},
        {"other 0x3B frame", {0x3B, 0x32, 0}, false, {}, 0},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinterLine line;
        // No status block precedes these frames, so frames decode even before the first block.
        line.Receive(c.input);
        ASSERT_EQ(line.frames.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            EXPECT_EQ(line.frames[0], c.frame);
        }
        EXPECT_EQ(line.acknowledges, c.acknowledges);
        // Every forwarded frame resets the not-exist state once, and a dropped frame never does.
        EXPECT_EQ(line.notExistResets, c.forwarded ? 1 : 0);
        // A dropped frame produces neither notices nor stray bytes: its bytes are consumed as a
        // frame.
        EXPECT_TRUE(line.notices.empty());
        EXPECT_TRUE(line.stray.empty());
        EXPECT_EQ(line.decoder.Buffer().Size(), 0u);
    }
}

TEST(EscpAnswerFrame, UnendedFrameWaitsForItsEnd) {
    FakePrinterLine line;
    line.Receive({0x5F, 0x41});
    EXPECT_TRUE(line.frames.empty());
    EXPECT_EQ(line.decoder.Buffer().Size(), 2u);
    // The zero ends the frame, and the block after it in the same read is decoded too, setting
    // status-seen.
    line.Receive({0x42, 0x00, 0x10, 0, 0, 0});
    ASSERT_EQ(line.frames.size(), 1u);
    EXPECT_EQ(line.frames[0], (Bytes{0x5F, 0x41, 0x42, 0x00}));
    EXPECT_TRUE(line.decoder.StatusSeen());
}

TEST(EscpAnswerFrame, PowerNotices) {
    FakePrinterLine line;
    line.Receive({0x10, 0, 0, 0});
    // 0x3B 0x30 gives notice 197 and leaves the earlier status-seen set. 0x3B 0x31, with its XOFF
    // skipped, gives 198 and clears it.
    line.Receive({0x3B, 0x30, 0x00});
    EXPECT_TRUE(line.decoder.StatusSeen());
    line.Receive({0x3B, 0x31, 0x13, 0x00});
    EXPECT_EQ(line.notices, (std::vector<int32_t>{197, 198}));
    EXPECT_FALSE(line.decoder.StatusSeen());
    EXPECT_TRUE(line.frames.empty());
}

TEST(EscpStrayBytes, DroppedBeforeTheFirstBlockForwardedAfter) {
    FakePrinterLine line;
    // Before any block every byte is dropped. After one, 0x06, 0x41 and 0x00 reach StrayByte,
    // while 0x11 is left out.
    line.Receive({0x06, 0x11, 0x13, 0x41});
    EXPECT_TRUE(line.stray.empty());
    line.Receive({0x10, 0, 0, 0, 0x06, 0x11, 0x41, 0x00});
    EXPECT_EQ(line.stray, (Bytes{0x06, 0x41, 0x00}));
}

// The printer answers its single-byte queries in the order it got them; the same byte can answer
// either, so only that order tells a drawer-2 answer from a print confirmation.
TEST(EscpSingleByteAnswers, MatchedAgainstQueriesInOrder) {
    struct Case {
        const char* name;
        std::vector<AnswerKind> written;
        Bytes answers;
        Bytes drawer2;
        std::vector<uint64_t> confirmed;  // tags
        Bytes stray;
        size_t left;
    };
    // With queries Drawer2 then Confirmation, answers 0x01 then 0x00 give drawer byte 0x01 and
    // confirm tag 2. A byte that fails a drawer query, such as 0x08, becomes stray and leaves the
    // query waiting for 0x04. A 0x0C answer still reaches ConfirmationAnswer for tag 1 and is also
    // forwarded as stray.
    const Case cases[] = {
        {"confirmation then drawer",
         {AnswerKind::Confirmation, AnswerKind::Drawer2},
         {0x00, 0x04},
         {0x04},
         {1},
         {},
         0},
        {"drawer then confirmation",
         {AnswerKind::Drawer2, AnswerKind::Confirmation},
         {0x01, 0x00},
         {0x01},
         {2},
         {},
         0},
        {"same byte for both",
         {AnswerKind::Confirmation, AnswerKind::Drawer2},
         {0x00, 0x00},
         {0x00},
         {1},
         {},
         0},
        {"paper end does not confirm", {AnswerKind::Confirmation}, {0x0C}, {}, {1}, {0x0C}, 0},
        {"no query: a stray byte", {}, {0x00}, {}, {}, {0x00}, 0},
        {"not a drawer answer", {AnswerKind::Drawer2}, {0x08, 0x04}, {0x04}, {}, {0x08}, 0},
        {"one answer of two", {AnswerKind::Drawer2, AnswerKind::Confirmation}, {0x00}, {0x00}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinterLine line;
        // A baseline block first, so unmatched bytes reach StrayByte instead of being dropped.
        line.Receive({0x10, 0, 0, 0});
        uint64_t tag = 1;
        // Tags run 1, 2 and so on in write order, and each query is written at time 0 with a
        // deadline 12000 later.
        for (AnswerKind kind : c.written) line.decoder.Queries().Written(kind, tag++, 0, 12000);
        line.Receive(c.answers);
        EXPECT_EQ(line.drawer2Answers, c.drawer2);
        EXPECT_EQ(line.confirmations, c.confirmed);
        EXPECT_EQ(line.stray, c.stray);
        EXPECT_EQ(line.decoder.Queries().Size(), c.left);
    }
}

TEST(EscpSingleByteAnswers, QueriesExpireWithdrawAndStayBounded) {
    escp::AnswerQueue queries;
    queries.Written(AnswerKind::Drawer2, 1, 0xFFFFF000u, 12000);  // wraps
    queries.Written(AnswerKind::Confirmation, 2, 0xFFFFF000u, 20000);
    // Deadlines compare across the 32-bit wrap: 0xFFFFF000 plus 12000 overflows, yet at exactly
    // the deadline neither query has expired.
    queries.Expire(0xFFFFF000u + 12000u);  // past the wrap, at the deadline
    EXPECT_EQ(queries.Size(), 2u);
    // One tick past drops only the drawer query, since the confirmation's deadline is 20000 after
    // the same start.
    queries.Expire(0xFFFFF000u + 12001u);
    ASSERT_EQ(queries.Size(), 1u);
    EXPECT_EQ(queries.Oldest()->tag, 2u);
    queries.Withdraw(2);
    EXPECT_EQ(queries.Size(), 0u);
    // After 100 writes only the newest kMaxQueries are kept, so the oldest left has tag 100 -
    // kMaxQueries + 1.
    for (uint64_t tag = 1; tag <= 100; ++tag) queries.Written(AnswerKind::Drawer2, tag, 0, 1000);
    EXPECT_EQ(queries.Size(), escp::AnswerQueue::kMaxQueries);
    EXPECT_EQ(queries.Oldest()->tag, 100 - escp::AnswerQueue::kMaxQueries + 1);
}

TEST(EscpReceiveBuffer, ReadsAtMostTheFreeSpace) {
    escp::ReceiveBuffer buffer;
    // PrepareRead caps a request at the free space, which on an empty buffer is the whole
    // capacity.
    EXPECT_EQ(buffer.PrepareRead(1000), escp::ReceiveBuffer::kCapacity);
    const Bytes bytes(200, 0x37);
    EXPECT_EQ(buffer.Append(bytes.data(), bytes.size()), 200u);
    EXPECT_EQ(buffer.PrepareRead(1000), escp::ReceiveBuffer::kCapacity - 200);
    // Append takes only what fits, here the rest of the capacity, leaving no free space.
    EXPECT_EQ(buffer.Append(bytes.data(), bytes.size()), escp::ReceiveBuffer::kCapacity - 200);
    EXPECT_EQ(buffer.FreeSpace(), 0u);
    // Full: the oldest bytes make room for the read.
    EXPECT_EQ(buffer.PrepareRead(10), 10u);
    EXPECT_EQ(buffer.Size(), escp::ReceiveBuffer::kCapacity - 10);
    EXPECT_EQ(buffer.PrepareRead(0), 0u);
}

TEST(EscpReceiveBuffer, FrameThatNeverEndsStaysBoundedAndLaterInputDecodes) {
    FakePrinterLine line;
    line.Receive({0x10, 0, 0, 0});
    Bytes endless{0x5F};
    endless.insert(endless.end(), 1000, 0x41);
    // One frame start and 1000 more bytes without a closing zero exceed the capacity.
    line.Receive(endless);
    EXPECT_LE(line.decoder.Buffer().Size(), escp::ReceiveBuffer::kCapacity);
    // The oldest bytes went, so the frame start went with them: the rest reaches the owner.
    EXPECT_FALSE(line.stray.empty());
    // Later input still decodes: the offline block after the zero sets the state and busy.
    line.Receive({0x00, 0x18, 0, 0, 0});
    EXPECT_EQ(line.decoder.PrinterState(), escp::kStateOffline);
    EXPECT_TRUE(line.busy);

    // A block start followed only by XOFF bytes is bounded the same way.
    FakePrinterLine xoffs;
    // A block start followed by 600 XOFF bytes never completes the block, since XOFF does not
    // count toward it.
    Bytes stuck{0x10};
    stuck.insert(stuck.end(), 600, 0x13);
    xoffs.Receive(stuck);
    EXPECT_LE(xoffs.decoder.Buffer().Size(), escp::ReceiveBuffer::kCapacity);
    xoffs.Receive({0x18, 0, 0, 0});
    // The block that follows is decoded, so the stuck start did not block the decoder.
    EXPECT_TRUE(xoffs.decoder.StatusSeen());
}

}  // namespace
