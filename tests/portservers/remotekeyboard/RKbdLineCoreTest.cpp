/*
 * Drives RKbdLineCore through a FakeLineIo and a ManualClock, feeding it unit frames built by
 * UnitFrame and checking two kinds of output: what it writes at once (resets and status requests,
 * stamped with sequence and check byte) and what it queues (device commands, with those two bytes
 * still 0). Most tests start from BringUp. It raises CTS, lets the core send its reset,
 * acknowledges it and answers the status request with a configuration report. It then clears the
 * fake's recordings so only the test's own traffic is compared. Clients are registered per device,
 * optionally with a RecordingSink that captures delivered frames. The cases cover bring-up,
 * resynchronisation, busy and blocked lines, pending settings and their resend order, input
 * routing, power failure and the tick-wrapping TickWindow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/remotekeyboard/core/RKbdLineCore.h"
#include "tests/portservers/remotekeyboard/FakeLineIo.h"
#include "tests/portservers/remotekeyboard/UnitFrames.h"

namespace rkbd {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame the core queued: built, with sequence and check byte still 0 for WriteFrame.
Bytes Queued(Bytes body) {
    // The length byte counts the whole frame, which is the body plus the start, length, sequence
    // and check bytes. Example: body {0x01, 0x03, 0x00} gives L = 3 + 4 = 7.
    Bytes frame = {kFrameStart, static_cast<uint8_t>(body.size() + 4)};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(0);
    // The sequence goes in at index 3, after the device byte, once the body and check byte are in
    // place. The example body ends as {0x02, 0x07, 0x01, 0x00, 0x03, 0x00, 0x00}.
    frame.insert(frame.begin() + 3, 0);  // sequence
    return frame;
}

// A frame the core wrote at once, stamped.
Bytes Written(uint8_t sequence, uint8_t command) {
    // The shortest frame: start, L = 6, device 0, the sequence and the command. The appended check
    // byte makes all six bytes add up to zero, as a stamped write leaves them.
    Bytes frame = {kFrameStart, 0x06, 0x00, sequence, command};
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
}

// Keeps a copy of every frame delivered to its client, in arrival order, and accepts each one.
struct RecordingSink final : portline::InputSink {
    bool Deliver(const uint8_t* frame, size_t size) override {
        frames.emplace_back(frame, frame + size);
        return true;
    }
    std::vector<Bytes> frames;
};

// Configuration reports (answers to the status request, sequence 1, status 0).
const Bytes kReport12 = UnitFrame(0, 1, 0, {16, 0, 1, 1, 1, 1});  // MSR, keylock, displays
// The same report with its last two bytes 0xFF. BringUp with it leaves the main display without a
// slot, while a client can still be registered for it.
const Bytes kReport12NoDisplay = UnitFrame(0, 1, 0, {16, 0, 1, 1, 0xFF, 0xFF});

// CTS on, reset, the unit's acknowledgement, then its answer to the status request.
void Configure(RKbdLineCore& core, const Bytes& report) {
    // CTS must show in the modem status before HandleCtsOn, or no reset goes out: SendReset
    // without CTS answers OPOS_E_NOHARDWARE.
    core.SetModemStatus(kModemCts);
    core.HandleCtsOn();
    // The acknowledgement comes first because it makes the core ready and sends the status request
    // that the report then answers.
    for (const Bytes& frame : {UnitFrame(0, 0, 0), report}) core.Receive(frame.data(), frame.size());
}

// Each test gets its own clock, fake line and core. Helpers bring the unit up and register clients
// so every test starts from a known configured state.
class RKbdLineCoreTest : public ::testing::Test {
  protected:
    // Gives the fake line the core's SequenceCounter, so the written frames the tests compare with
    // Written carry the core's numbers.
    void SetUp() override { io.sequence = &core.Sequence(); }

    // Hands the bytes to the core as one read.
    void Feed(const Bytes& bytes) { core.Receive(bytes.data(), bytes.size()); }

    // CTS on, reset, acknowledgement: the unit is ready and has been asked for its configuration.
    void BringUpReady() {
        core.SetModemStatus(kModemCts);
        core.HandleCtsOn();
        // Only the reset so far: the status request waits for the acknowledgement.
        ASSERT_EQ(io.written.size(), 1u);
        Feed(UnitFrame(0, 0, 0));
        ASSERT_TRUE(core.Flags().ready.load());
    }
    void BringUp(const Bytes& report = kReport12) {
        Configure(core, report);
        // The reset and the status request. After the clears below, every write or queue a test
        // inspects is its own.
        ASSERT_EQ(io.written.size(), 2u);
        ASSERT_TRUE(core.Flags().configured.load());
        io.queued.clear();
        io.written.clear();
    }
    // Returns -1 when AddClient fails; the EXPECT records that failure without stopping the test.
    int32_t Add(int32_t device, RecordingSink* sink = nullptr) {
        int32_t id = -1;
        EXPECT_EQ(core.AddClient(device, &id, sink), OPOS_SUCCESS);
        return id;
    }

    // Starts at tick 1000. clock and io are declared before core, which is built from both:
    // members are initialised in declaration order.
    platform::ManualClock clock{1000};
    FakeLineIo io;
    RKbdLineCore core{io, clock};
};

// --- bringing the unit up

TEST_F(RKbdLineCoreTest, CtsSendsAResetAndTheUnitsAcknowledgementAsksForTheConfiguration) {
    core.SetModemStatus(kModemCts);
    core.HandleCtsOn();
    ASSERT_EQ(io.written, std::vector<Bytes>{Written(1, 0x00)});
    // Each reset goes through the line's preparation and clears any acknowledgement already
    // recorded, one of each here.
    EXPECT_EQ(io.prepareResets, 1);
    EXPECT_EQ(io.acknowledgementsCleared, 1);
    EXPECT_TRUE(core.Flags().resetSent.load());
    EXPECT_TRUE(core.ResetWindow().IsOpen());
    EXPECT_EQ(core.WaitReady(), 1);  // waited the window out: nothing acknowledged, but CTS is on
    // The wait ran the ManualClock on by at least the response time-out from tick 1000.
    EXPECT_GE(clock.TickCount(), 1000u + kResponseTimeoutMs);

    // A literal acknowledgement: device 0, sequence 0, status 0. 0xF8 makes the six bytes sum to
    // zero, since 0x02 + 0x06 + 0xF8 = 0x100.
    const Bytes ack = {0x02, 0x06, 0x00, 0x00, 0x00, 0xF8};
    Feed(ack);
    EXPECT_TRUE(core.Flags().ready.load());
    EXPECT_EQ(io.acknowledgements, 1);
    EXPECT_FALSE(core.ResetWindow().IsOpen());
    EXPECT_EQ(io.written.back(), Written(1, 0x07));  // sequence restarted at 1
    EXPECT_TRUE(core.Flags().statusRequestSent.load());
    // The acknowledgement of an unconfigured unit also marks these settings pending. The touch
    // click is not among them here.
    const PendingFlags pending = core.Pending();
    EXPECT_TRUE(pending.keyboardEnable && pending.msrEnable && pending.keylockEnable &&
                pending.keyPositionRequest);
    EXPECT_TRUE(pending.keyClick && pending.typematic && pending.msrTracks);
    EXPECT_FALSE(pending.touchClick);
}

TEST_F(RKbdLineCoreTest, AcknowledgementOfAConfiguredUnitRestoresInsteadOfAsking) {
    BringUp();
    RecordingSink sink;
    const int32_t keyboard = Add(1, &sink);
    ASSERT_EQ(core.Claim(keyboard), OPOS_SUCCESS);
    ASSERT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    io.queued.clear();
    io.written.clear();
    // The first reset took 1 and, after the restart, the status request took 1 again, so this
    // reset carries 2.
    ASSERT_EQ(core.SendReset(), OPOS_SUCCESS);
    Feed(UnitFrame(0, 0, 0));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(2, 0x00)});  // the reset, no status request
    // Keyboard response mode and enable; key click, typematic timing and typematic as remembered;
    // the MSR is off.
    ASSERT_EQ(io.queued.size(), 5u);
    // Bodies are device, command, data. Device 0x01 is the keyboard and 0x04 the buzzer, as in the
    // device frames elsewhere in this file.
    EXPECT_EQ(io.queued[0].frame, Queued({0x01, 0x03, 0x00}));
    EXPECT_EQ(io.queued[1].frame, Queued({0x01, 0x01, 0x01}));
    // Only the claimer's enable is checked for its client id; the other restored frames are
    // compared by content alone.
    EXPECT_EQ(io.queued[1].clientId, keyboard);
    EXPECT_EQ(io.queued[2].frame, Queued({0x04, 0x07, 0x00}));
    EXPECT_EQ(io.queued[3].frame, Queued({0x01, 0x06, 0x2B}));
    EXPECT_EQ(io.queued[4].frame, Queued({0x01, 0x05, 0x00}));
}

TEST_F(RKbdLineCoreTest, CtsRisingAcknowledgesAnOutstandingReset) {
    core.SetModemStatus(kModemCts);
    ASSERT_EQ(core.SendReset(), OPOS_SUCCESS);
    // A number the acknowledgement must discard: the status request after it still carries 1.
    core.Sequence().Adopt(9);
    // With a reset outstanding, CTS rising counts as its acknowledgement, and the core becomes
    // ready without any frame from the unit.
    core.HandleCtsOn();
    EXPECT_TRUE(core.Flags().ready.load());
    EXPECT_EQ(io.acknowledgements, 1);
    EXPECT_EQ(io.written.back(), Written(1, 0x07));
}

TEST_F(RKbdLineCoreTest, ResetWithoutCtsOrFailedWrite) {
    EXPECT_EQ(core.SendReset(), OPOS_E_NOHARDWARE);
    EXPECT_TRUE(io.written.empty());
    core.SetModemStatus(kModemCts);
    // CTS is on now but the fake's write fails. The failure is returned, and neither the reset
    // flag nor the reset window is set.
    io.writeResult = OPOS_E_FAILURE;
    EXPECT_EQ(core.SendReset(), OPOS_E_FAILURE);
    EXPECT_FALSE(core.Flags().resetSent.load());
    EXPECT_FALSE(core.ResetWindow().IsOpen());
    EXPECT_EQ(core.RequestStatus(), OPOS_E_NOHARDWARE);  // not ready: blocked
}

TEST_F(RKbdLineCoreTest, OtherUnsolicitedUnitStatusSendsAReset) {
    BringUp();
    // Device 0, sequence 0, status 0x05 from a ready unit. The core answers with a reset and is no
    // longer ready.
    Feed(UnitFrame(0, 0, 0x05));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(2, 0x00)});
    EXPECT_FALSE(core.Flags().ready.load());
}

// --- answers: busy, resynchronisation, absence

TEST_F(RKbdLineCoreTest, ResyncAnswersResetAndAdoptTheSequenceFromTheSecond) {
    BringUp();
    // The first resync answer on a type-16 unit: the reset still carries the core's own next
    // number, 2.
    Feed(UnitFrame(0, 0x30, kStatusResync));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(2, 0x00)});  // first: own number
    Feed(UnitFrame(0, 0x42, kStatusResync));
    ASSERT_EQ(io.written.size(), 2u);
    EXPECT_EQ(io.written[1], Written(0x42, 0x00));  // second: the unit's number
    EXPECT_EQ(core.ResyncCount(), 2);
    // Any OK answer ends the run of resyncs and sets the count back to 0.
    Feed(UnitFrame(0, 0x43, kStatusOk));
    EXPECT_EQ(core.ResyncCount(), 0);
}

TEST_F(RKbdLineCoreTest, OnAUnitOfType12TheFirstResyncAdopts) {
    // Unit type 12 with both display bytes 0xFF. Here the very first resync already adopts the
    // unit's number 0x30.
    BringUp(UnitFrame(0, 1, 0, {12, 0, 1, 1, 0xFF, 0xFF}));
    Feed(UnitFrame(0, 0x30, kStatusResync));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(0x30, 0x00)});
}

TEST_F(RKbdLineCoreTest, TheSixthResyncInARowSendsNoReset) {
    BringUp();
    // Eight resync answers numbered 0x50 to 0x57. Five resets go out, then no more. Each answer's
    // number is still adopted, so the next number is that of the last one.
    for (int i = 0; i < 8; ++i) Feed(UnitFrame(0, static_cast<uint8_t>(0x50 + i), kStatusResync));
    EXPECT_EQ(io.written.size(), 5u);
    EXPECT_EQ(core.Sequence().Peek(), 0x57);  // still adopted
}

TEST_F(RKbdLineCoreTest, AbsentDeviceAnswerMarksItsSlot) {
    BringUp();
    ASSERT_TRUE(core.SlotExists(kMsr));
    // An absent answer from the MSR removes its slot. The second absent status, from the unit
    // itself, removes the unit's slot.
    Feed(UnitFrame(kMsr, 4, kStatusAbsent));
    EXPECT_FALSE(core.SlotExists(kMsr));
    Feed(UnitFrame(kUnit, 5, kStatusAbsentToo));
    EXPECT_FALSE(core.SlotExists(kUnit));
    Feed(UnitFrame(0, 0, 0x05));  // unsolicited unit frames are now ignored
    EXPECT_TRUE(io.written.empty());
}

TEST_F(RKbdLineCoreTest, BusyBlocksAndItsEndResendsThePendingEnable) {
    BringUp();
    const int32_t keyboard = Add(1);
    ASSERT_EQ(core.Claim(keyboard), OPOS_SUCCESS);
    io.queued.clear();
    // A busy answer sets the fake line busy, and that blocks the line: commands are stored as
    // pending, not queued.
    Feed(UnitFrame(0, 3, kStatusBusy));
    EXPECT_TRUE(io.busy);
    EXPECT_TRUE(core.IsLineBlocked());
    // The enable succeeds, and the slot counts as enabled, though no frame has left.
    EXPECT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    EXPECT_TRUE(core.Pending().keyboardEnable);
    EXPECT_TRUE(core.HasSettingsToResend());
    EXPECT_TRUE(core.SlotEnabled(kKeyboard));

    // An OK answer frees the line and resends what is pending, here the claimer's keyboard enable
    // with the claimer's id.
    Feed(UnitFrame(0, 4, kStatusOk));
    EXPECT_FALSE(io.busy);
    ASSERT_EQ(io.queued.size(), 1u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x01, 0x01, 0x01}));
    EXPECT_EQ(io.queued[0].clientId, keyboard);
    EXPECT_FALSE(core.Pending().keyboardEnable);
}

// The reader thread asks at every frame whether to resend, and looks at the line only when a pending
// setting can go now: one that waits for more than a free line does not count until it can.
TEST_F(RKbdLineCoreTest, OnlyASettingThatCanGoNowCallsForAResend) {
    BringUp();
    // After bring-up the keylock and MSR settings are pending, yet neither device has an enabled
    // client to act for.
    PendingFlags pending = core.Pending();
    ASSERT_TRUE(pending.keylockEnable && pending.msrEnable && pending.msrTracks &&
                pending.keyPositionRequest);
    EXPECT_FALSE(core.HasSettingsToResend()) << "no client to switch the keylock or the MSR for, both off";

    const int32_t keylock = Add(kKeylock);
    EXPECT_FALSE(core.HasSettingsToResend()) << "a keylock client that is not enabled";
    // The keylock is enabled while busy, so its switch stays pending rather than queued.
    Feed(UnitFrame(0, 3, kStatusBusy));
    EXPECT_EQ(core.SetDeviceEnabled(keylock, true), OPOS_SUCCESS);
    EXPECT_TRUE(core.HasSettingsToResend()) << "the keylock's switch and then its key position";

    io.queued.clear();
    Feed(UnitFrame(0, 4, kStatusOk));
    // The MSR's enable and tracks stay pending because the MSR still has no enabled client.
    EXPECT_EQ(io.queued.size(), 2u) << "the keylock switched on, its key position asked for";
    pending = core.Pending();
    EXPECT_FALSE(pending.keylockEnable || pending.keyPositionRequest);
    EXPECT_TRUE(pending.msrEnable && pending.msrTracks);
    EXPECT_FALSE(core.HasSettingsToResend());
}

// The reader thread resends only while a setting waits: each one of them counts.
TEST(PendingFlagsTest, EverySettingStillToSendCounts) {
    EXPECT_FALSE(PendingFlags{}.Any());
    // Pointers to each bool member let one loop set them in turn. touchAreas is a mask and is
    // checked apart below.
    bool PendingFlags::*const flags[] = {
        &PendingFlags::keyboardEnable,     &PendingFlags::msrEnable,  &PendingFlags::keylockEnable,
        &PendingFlags::keyClick,           &PendingFlags::typematic,  &PendingFlags::msrTracks,
        &PendingFlags::keyPositionRequest, &PendingFlags::touchClick, &PendingFlags::enabledTouchAreas,
    };
    for (bool PendingFlags::*flag : flags) {
        PendingFlags pending;
        pending.*flag = true;
        EXPECT_TRUE(pending.Any());
    }
    PendingFlags areas;
    // Any nonzero touch-area mask counts, here just its top bit.
    areas.touchAreas = 0x80;
    EXPECT_TRUE(areas.Any());
}

// --- configuration reports

TEST_F(RKbdLineCoreTest, ConfigurationReports) {
    // Each case holds a report, the six values the core takes from it, and which of the seven
    // device slots exist, indexed by device number 0 to 6.
    struct Case {
        const char* name;
        Bytes report;
        uint32_t unitType, msr, keylock, mainDisplay, customerDisplay, touchPanel;
        bool slots[7];
    } cases[] = {
        {"L = 9", UnitFrame(0, 1, 0, {12, 7, 2}), 12, 2, 1, 255, 255, 255, {1, 1, 1, 1, 1, 0, 0}},
        {"L = 9 without MSR",
         UnitFrame(0, 1, 0, {12, 7, 0xFF}),
         12,
         255,
         1,
         255,
         255,
         255,
         {1, 1, 1, 0, 1, 0, 0}},
        {"L = 12", kReport12, 16, 1, 1, 1, 1, 255, {1, 1, 1, 1, 1, 1, 1}},
        {"touch panel", UnitFrame(0, 1, 0, {16, 0, 1, 1, 5, 2}), 16, 1, 1, 255, 2, 5, {1, 1, 1, 1, 1, 1, 0}},
        {"keylock absent",
         UnitFrame(0, 1, 0, {16, 0, 1, 0xFF, 0xFF, 0xFF}),
         16,
         1,
         255,
         255,
         255,
         255,
         {1, 1, 0, 1, 1, 0, 0}},
        {"L = 19",
         UnitFrame(0, 1, 0, {16, 0, 1, 1, 2, 0xFF, 9, 9, 9, 9, 9, 9, 9}),
         16,
         1,
         1,
         2,
         255,
         255,
         {1, 1, 1, 1, 1, 0, 1}},
        {"L = 27", UnitFrame(0, 1, 0, Bytes(21, 0x33)), 128, 128, 128, 255, 255, 255, {1, 1, 1, 1, 1, 0, 0}},
        {"L = 35", UnitFrame(0, 1, 0, Bytes(29, 0x33)), 128, 128, 128, 255, 128, 255, {1, 1, 1, 1, 1, 1, 0}},
    };
    // A fresh core and fake for each case so no report carries over; only the fixture's clock is
    // shared.
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        EXPECT_TRUE(core.Flags().configured.load()) << c.name;
        // The L = 27 and L = 35 reports, all bytes 0x33, are read as type 128 with every device
        // value 128. The L = 9 report has no keylock byte and still gets keylock 1.
        EXPECT_EQ(core.Unit().unitType.load(), c.unitType) << c.name;
        EXPECT_EQ(core.Unit().msr.load(), c.msr) << c.name;
        EXPECT_EQ(core.Unit().keylock.load(), c.keylock) << c.name;
        EXPECT_EQ(core.Unit().mainDisplay.load(), c.mainDisplay) << c.name;
        EXPECT_EQ(core.Unit().customerDisplay.load(), c.customerDisplay) << c.name;
        EXPECT_EQ(core.Unit().touchPanel.load(), c.touchPanel) << c.name;
        for (int32_t d = 0; d < kDeviceCount; ++d) EXPECT_EQ(core.SlotExists(d), c.slots[d]) << c.name << d;
        if (c.keylock != 255 && c.report.size() != 9) {  // L = 9 reports no key position
            EXPECT_EQ(core.KeyPosition(), 1u) << c.name;
            // After a report with a keylock, position 1 is passed to the line once, with the flag
            // false.
            EXPECT_EQ(io.positions.back(), std::make_pair(1u, false)) << c.name;  // no pulse
        }
    }
}

TEST_F(RKbdLineCoreTest, ReportSlotsCarryTheirConfigurationBytes) {
    BringUp(UnitFrame(0, 1, 0, {16, 0, 3, 1, 5, 2}));
    // The keyboard and buzzer carry the unit-type byte, 16. The MSR, keylock and customer display
    // carry their own report bytes. A device without a slot gives 255, whether it is the main
    // display here or number 9.
    EXPECT_EQ(core.SlotConfiguration(kKeyboard), 16u);
    EXPECT_EQ(core.SlotConfiguration(kBuzzer), 16u);
    EXPECT_EQ(core.SlotConfiguration(kMsr), 3u);
    EXPECT_EQ(core.SlotConfiguration(kKeylock), 1u);
    EXPECT_EQ(core.SlotConfiguration(kMainDisplay), 255u);
    EXPECT_EQ(core.SlotConfiguration(kCustomerDisplay), 2u);
    EXPECT_EQ(core.SlotConfiguration(9), 255u);
}

TEST_F(RKbdLineCoreTest, AReportClearsThePendingFlagsOfAbsentDevices) {
    // Ready but not yet configured, so the report fed next is the first one.
    BringUpReady();
    // MSR and keylock bytes are 0xFF: their pending flags are cleared, and the keyboard's is kept.
    Feed(UnitFrame(0, 1, 0, {16, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const PendingFlags pending = core.Pending();
    EXPECT_FALSE(pending.msrEnable || pending.msrTracks || pending.keylockEnable ||
                 pending.keyPositionRequest);
    EXPECT_TRUE(pending.keyboardEnable);
}

// A frame handed to the dispatcher without the receive buffer's framing: one that does not start
// with 0x02 is not a frame, and reaches no document.
TEST_F(RKbdLineCoreTest, DispatcherIgnoresAFrameWithoutItsStartByte) {
    BringUp();
    RecordingSink sink;
    Add(kKeylock, &sink);
    // A key position answer from the unit itself, position 3, with kReport12's keylock present.
    Bytes answer = UnitFrame(kUnit, 6, 0, {3});
    answer[0] = 0xA1;
    // A first byte other than 0x02 stops both the key position and the delivery to the keylock
    // client.
    core.DispatchFrame(answer.data(), answer.size());
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(core.KeyPosition(), 1u);
    answer[0] = kFrameStart;
    core.DispatchFrame(answer.data(), answer.size());
    EXPECT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(core.KeyPosition(), 3u);
}

// --- key positions

TEST_F(RKbdLineCoreTest, KeyPositionAnswers) {
    struct Case {
        Bytes report;
        uint8_t device;
        uint8_t position;
        uint32_t taken;  // 0: not taken
        bool delivered;
        uint8_t deliveredPosition;
    } cases[] = {
        {kReport12, kUnit, 3, 3, true, 3},
        {kReport12, kUnit, 5, 0, false, 0},  // position 5 on a keylock whose byte is 1: dropped
        {kReport12, kUnit, 0, 0, false, 0},
        {kReport12, kMsr, 3, 0, false, 0},                         // L = 7 from device 3: nothing
        {UnitFrame(0, 1, 0, Bytes(21, 0)), kUnit, 2, 3, true, 3},  // keylock byte 128: raised
        {UnitFrame(0, 1, 0, Bytes(21, 0)), kUnit, 5, 6, true, 6},
        {UnitFrame(0, 1, 0, Bytes(21, 0)), kUnit, 6, 0, false, 0},
    };
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        RecordingSink enabled, disabled;
        int32_t id = 0;
        // Two keylock clients. id ends up holding the second one, which alone is enabled.
        ASSERT_EQ(core.AddClient(kKeylock, &id, &disabled), OPOS_SUCCESS);
        ASSERT_EQ(core.AddClient(kKeylock, &id, &enabled), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
        // Drops the position reported during bring-up so only the answer's effect is compared.
        io.positions.clear();

        // An answer with sequence 9 and status 0. Its one data byte, the position, sits at frame
        // byte 5.
        const Bytes answer = UnitFrame(c.device, 9, 0, {c.position});
        core.Receive(answer.data(), answer.size());
        // The case's index, from pointer arithmetic, names the failing case.
        const int line = static_cast<int>(&c - cases);
        if (c.taken != 0) {
            EXPECT_EQ(core.KeyPosition(), c.taken) << line;
            // A taken position is passed to the line once, with the flag true.
            EXPECT_EQ(io.positions, (std::vector<std::pair<uint32_t, bool>>{{c.taken, true}})) << line;
        } else {
            EXPECT_EQ(core.KeyPosition(), 1u) << line;
            EXPECT_TRUE(io.positions.empty()) << line;
        }
        // Answers reach every keylock client, enabled or not.
        ASSERT_EQ(enabled.frames.size(), c.delivered ? 1u : 0u) << line;
        ASSERT_EQ(disabled.frames.size(), c.delivered ? 1u : 0u) << line;
        if (c.delivered) {
            EXPECT_EQ(enabled.frames[0][5], c.deliveredPosition) << line;
        }
    }
}

TEST_F(RKbdLineCoreTest, KeylockInputOnAType128KeylockIsRaisedByOne) {
    BringUp(UnitFrame(0, 1, 0, Bytes(21, 0)));
    RecordingSink first, second;
    const int32_t a = Add(kKeylock, &first);
    const int32_t b = Add(kKeylock, &second);
    ASSERT_EQ(core.SetDeviceEnabled(a, true), OPOS_SUCCESS);
    ASSERT_EQ(core.SetDeviceEnabled(b, true), OPOS_SUCCESS);
    io.positions.clear();
    // Keylock input with data 0x07 then 0x02. On a type-128 keylock both bytes are raised by one,
    // so 0x02 becomes position 3.
    const Bytes turn = UnitFrame(kKeylock, 0, 0, {0x07, 0x02});
    Feed(turn);
    EXPECT_EQ(core.KeyPosition(), 3u);
    EXPECT_EQ(io.positions, (std::vector<std::pair<uint32_t, bool>>{{3, true}}));
    Bytes raised = turn;
    // Only bytes 5 and 6 differ from the frame as read; every other byte is passed on unchanged.
    raised[5] = 0x08;
    raised[6] = 0x03;
    EXPECT_EQ(first.frames, std::vector<Bytes>{raised});  // the whole frame, check byte as read
    EXPECT_EQ(second.frames, std::vector<Bytes>{raised});
}

TEST_F(RKbdLineCoreTest, KeylockInputPositionOutside1To6IsNotTaken) {
    BringUp();
    RecordingSink sink;
    ASSERT_EQ(core.SetDeviceEnabled(Add(kKeylock, &sink), true), OPOS_SUCCESS);
    io.positions.clear();
    // Position 7 is outside 1 to 6, and the second frame has no data byte. Neither gives the line
    // a position, but both reach the enabled client.
    Feed(UnitFrame(kKeylock, 0, 0, {0x07}));
    Feed(UnitFrame(kKeylock, 0, 0));  // no data byte at all
    EXPECT_TRUE(io.positions.empty());
    EXPECT_EQ(sink.frames.size(), 2u);
}

// --- input to the documents

TEST_F(RKbdLineCoreTest, InputFramesReachTheirClients) {
    BringUp();
    RecordingSink keyboard1, keyboard2, keylock1, keylock2, msr, display;
    const int32_t k1 = Add(kKeyboard, &keyboard1);
    const int32_t k2 = Add(kKeyboard, &keyboard2);
    const int32_t l1 = Add(kKeylock, &keylock1);
    const int32_t l2 = Add(kKeylock, &keylock2);
    const int32_t m = Add(kMsr, &msr);
    // Registered but never enabled, so the customer display frame finds no enabled receiver.
    Add(kCustomerDisplay, &display);
    for (int32_t id : {k1, k2, l1, l2, m}) ASSERT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS) << id;

    const Bytes key = UnitFrame(kKeyboard, 0, 0, {0x01, 0x02, 0x00});
    // Touch input arrives from the main display device and is routed with the keyboard's frames.
    const Bytes touch = UnitFrame(kMainDisplay, 0, 0, {0x80, 1, 2, 3, 4});
    const Bytes turn = UnitFrame(kKeylock, 0, 0, {0x02});
    const Bytes track = UnitFrame(kMsr, 0, 0, {0x01, 0x00, 0x02, 0x11, 0x12});
    const Bytes buzzer = UnitFrame(kBuzzer, 0, 0, {0x01});
    const Bytes customer = UnitFrame(kCustomerDisplay, 0, 0, {0x01});
    // Device 7 lies past the seven known devices.
    const Bytes strange = UnitFrame(7, 0, 0, {0x01});
    for (const Bytes& frame : {key, touch, turn, track, buzzer, customer, strange}) Feed(frame);

    EXPECT_EQ(keyboard1.frames, (std::vector<Bytes>{key, touch}));  // the first of two
    EXPECT_TRUE(keyboard2.frames.empty());
    EXPECT_EQ(keylock1.frames, std::vector<Bytes>{turn});  // every keylock client
    EXPECT_EQ(keylock2.frames, std::vector<Bytes>{turn});
    EXPECT_EQ(msr.frames, std::vector<Bytes>{track});
    EXPECT_TRUE(display.frames.empty());
}

// A killed till's document stays enabled and first in slot order; the restarted till claims: keys
// and cards go to the claimer only.
TEST_F(RKbdLineCoreTest, KeysAndCardsGoToTheClaimer) {
    BringUp();
    const Bytes key = UnitFrame(kKeyboard, 0, 0, {0x01, 0x02, 0x00});
    const Bytes track = UnitFrame(kMsr, 0, 0, {0x01, 0x00, 0x02, 0x11, 0x12});
    // The same run for the keyboard and for the MSR. Both clients are removed at the end so the
    // next round starts with empty slots.
    for (const auto& [device, frame] : {std::pair<int32_t, Bytes>{kKeyboard, key}, {kMsr, track}}) {
        RecordingSink dead, live;
        const int32_t gone = Add(device, &dead);
        const int32_t restarted = Add(device, &live);
        ASSERT_EQ(core.Claim(gone), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(gone, true), OPOS_SUCCESS);
        ASSERT_EQ(core.Claim(restarted), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(restarted, true), OPOS_SUCCESS);
        Feed(frame);
        EXPECT_TRUE(dead.frames.empty()) << device;
        EXPECT_EQ(live.frames, std::vector<Bytes>{frame}) << device;
        int32_t remaining = -1;
        ASSERT_EQ(core.RemoveClient(gone, &remaining), OPOS_SUCCESS);
        ASSERT_EQ(core.RemoveClient(restarted, &remaining), OPOS_SUCCESS);
    }
}

TEST_F(RKbdLineCoreTest, InputForADisabledDeviceIsDropped) {
    BringUp();
    RecordingSink sink;
    // Registered, never enabled.
    Add(kKeyboard, &sink);
    Feed(UnitFrame(kKeyboard, 0, 0, {0x01, 0x02, 0x00}));
    EXPECT_TRUE(sink.frames.empty());
}

// --- device commands

TEST_F(RKbdLineCoreTest, SetDeviceEnabledFrames) {
    struct Case {
        const char* name;
        Bytes report;
        int32_t device;
        bool enable;
        std::vector<Bytes> frames;
    } cases[] = {
        {"keyboard on", kReport12, kKeyboard, true, {Queued({0x01, 0x01, 0x01})}},
        {"keyboard off", kReport12, kKeyboard, false, {Queued({0x01, 0x01, 0x00})}},
        {"keylock on", kReport12, kKeylock, true, {Queued({0x02, 0x01, 0x01})}},
        {"MSR on: its tracks", kReport12, kMsr, true, {Queued({0x03, 0x01, 0x01, 0xFF})}},
        {"MSR off", kReport12, kMsr, false, {Queued({0x03, 0x01, 0x00})}},
        {"MSR on, type 128", UnitFrame(0, 1, 0, Bytes(21, 0)), kMsr, true, {Queued({0x03, 0x01, 0x01})}},
        {"customer display: nothing", kReport12, kCustomerDisplay, true, {}},
        {"main display: nothing", kReport12, kMainDisplay, true, {}},
        {"keyboard with touch panel",
         UnitFrame(0, 1, 0, {16, 0, 1, 1, 5, 2}),
         kKeyboard,
         true,
         {Queued({0x01, 0x01, 0x01}), Queued({0x06, 0x01, 0x01}), Queued({0x06, 0x05, 0x00})}},
    };
    // A fresh core per case, configured with the case's report, so slot state does not carry over.
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        int32_t id = 0;
        ASSERT_EQ(core.AddClient(c.device, &id, nullptr), OPOS_SUCCESS);
        io.queued.clear();
        // With a touch panel, the keyboard enable also queues the panel's switch and an
        // enabled-area mask of 0, since no areas are defined yet.
        EXPECT_EQ(core.SetDeviceEnabled(id, c.enable), OPOS_SUCCESS) << c.name;
        std::vector<Bytes> frames;
        for (const auto& queued : io.queued) {
            frames.push_back(queued.frame);
            // An MSR enable is tagged with 0x30000 instead of the client's id, except on the
            // 27-byte type-128 report. Every other frame carries the client's id.
            EXPECT_EQ(queued.clientId, c.device == kMsr && c.enable && c.report.size() != 27 ? 0x30000 : id)
                << c.name;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        // The slot follows the last enable or disable, even for the displays, which send nothing.
        EXPECT_EQ(core.SlotEnabled(c.device), c.enable) << c.name;
    }
}

// One application's disable must not silence another's device: the disable frame goes out when
// the last enabled client of the device disables (or goes).
TEST_F(RKbdLineCoreTest, ADisableReachesTheUnitOnlyFromTheLastEnabledClient) {
    struct Case {
        int32_t device;
        Bytes off;
    } cases[] = {
        {kKeylock, Queued({0x02, 0x01, 0x00})},
        {kKeyboard, Queued({0x01, 0x01, 0x00})},
        {kMsr, Queued({0x03, 0x01, 0x00})},
        {kBuzzer, {}},
        {kCustomerDisplay, {}},
    };
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, kReport12);
        int32_t first = 0, second = 0;
        ASSERT_EQ(core.AddClient(c.device, &first, nullptr), OPOS_SUCCESS);
        ASSERT_EQ(core.AddClient(c.device, &second, nullptr), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(first, true), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(second, true), OPOS_SUCCESS);
        io.queued.clear();

        // Disabling one of two enabled clients sends nothing, and the slot stays enabled.
        EXPECT_EQ(core.SetDeviceEnabled(second, false), OPOS_SUCCESS) << c.device;
        EXPECT_TRUE(io.queued.empty()) << c.device;
        EXPECT_TRUE(core.SlotEnabled(c.device)) << c.device;
        EXPECT_EQ(core.SetDeviceEnabled(first, false), OPOS_SUCCESS) << c.device;
        std::vector<Bytes> frames;
        for (const auto& queued : io.queued) frames.push_back(queued.frame);
        // The buzzer and customer display cases expect no disable frame at all.
        EXPECT_EQ(frames, c.off.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.off}) << c.device;
        EXPECT_FALSE(core.SlotEnabled(c.device)) << c.device;

        // The same when the still enabled client goes instead: its removal switches the device off.
        ASSERT_EQ(core.SetDeviceEnabled(first, true), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(second, true), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(second, false), OPOS_SUCCESS);
        io.queued.clear();
        int32_t remaining = -1;
        // first is the only enabled client left, so removing it queues the disable.
        ASSERT_EQ(core.RemoveClient(first, &remaining), OPOS_SUCCESS);
        EXPECT_EQ(io.queued.size(), c.off.empty() ? 0u : 1u) << c.device;
        EXPECT_FALSE(core.SlotEnabled(c.device)) << c.device;
    }
}

TEST_F(RKbdLineCoreTest, DeviceCommandsRefuseUnknownClientsAndAbsentDevices) {
    BringUp(kReport12NoDisplay);
    const int32_t keyboard = Add(kKeyboard);
    const int32_t display = Add(kMainDisplay);  // registered, but the unit has none
    // None of these ids names a registered client of a device the unit has. Every command refuses
    // with OPOS_E_ILLEGAL and queues nothing.
    for (int32_t id : {0, 0x70000, -5, keyboard + 1, display}) {
        EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_ILLEGAL) << id;
        EXPECT_EQ(core.SetResponseMode(id, true), OPOS_E_ILLEGAL) << id;
        EXPECT_EQ(core.ResetDevice(id), OPOS_E_ILLEGAL) << id;
    }
    EXPECT_TRUE(io.queued.empty());
}

TEST_F(RKbdLineCoreTest, MsrTracksAndKeyPositionNeedTheirDevices) {
    // The unit reports no MSR and no keylock.
    BringUp(UnitFrame(0, 1, 0, {16, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(core.SetMsrTracks(3), OPOS_E_ILLEGAL);
    EXPECT_EQ(core.RequestKeyPosition(), OPOS_E_ILLEGAL);
    EXPECT_TRUE(io.queued.empty());
}

TEST_F(RKbdLineCoreTest, AFailedEnableLeavesTheDeviceDisabled) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    // The fake's queue refuses the frame.
    io.queueResult = OPOS_E_FAILURE;
    EXPECT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_E_FAILURE);
    EXPECT_FALSE(core.SlotEnabled(kKeyboard));
}

TEST_F(RKbdLineCoreTest, ResponseModeAndDeviceResetFrames) {
    struct Case {
        Bytes report;
        int32_t device;
        Bytes mode;   // SetResponseMode(on)
        Bytes reset;  // ResetDevice
    } cases[] = {
        {kReport12, kKeyboard, Queued({0x01, 0x03, 0x01}), Queued({0x01, 0x00})},
        {kReport12, kBuzzer, Queued({0x04, 0x03, 0x01}), Queued({0x04, 0x00})},
        {kReport12, kCustomerDisplay, Queued({0x05, 0x03, 0x01, 0x01}), Queued({0x05, 0x00, 0x01})},
        {kReport12, kMainDisplay, Queued({0x05, 0x03, 0x01, 0x02}), Queued({0x05, 0x00, 0x02})},
        {UnitFrame(0, 1, 0, Bytes(29, 0)), kCustomerDisplay, Queued({0x05, 0x03, 0x01}),
         Queued({0x05, 0x00})},
    };
    // On this unit the display frames carry a sub-device byte: 1 for the customer display, 2 for
    // the main display. The 35-byte type-128 report sends the customer display's frames without
    // it.
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        int32_t id = 0;
        ASSERT_EQ(core.AddClient(c.device, &id, nullptr), OPOS_SUCCESS);
        io.queued.clear();
        EXPECT_EQ(core.SetResponseMode(id, true), OPOS_SUCCESS);
        EXPECT_EQ(core.ResetDevice(id), OPOS_SUCCESS);
        ASSERT_EQ(io.queued.size(), 2u) << c.device;
        EXPECT_EQ(io.queued[0].frame, c.mode) << c.device;
        EXPECT_EQ(io.queued[1].frame, c.reset) << c.device;
        // The response mode frame carries the client's own id.
        EXPECT_EQ(io.queued[0].clientId, id);
    }
}

// On a type-128 unit the main display takes the customer display's device number.
TEST_F(RKbdLineCoreTest, Type128MainDisplayResponseMode) {
    BringUp(UnitFrame(0, 1, 0, {16, 0, 1, 1, 2, 0xFF}));
    const int32_t display = Add(kMainDisplay);
    // Forced after bring-up; the report said type 16.
    core.Unit().unitType = kUnitType128;
    EXPECT_EQ(core.SetResponseMode(display, false), OPOS_SUCCESS);
    ASSERT_EQ(io.queued.size(), 1u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x05, 0x03, 0x00}));
}

TEST_F(RKbdLineCoreTest, ResponseModeNeedsAReadyLine) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    // The fake now reports a power failure, which refuses both commands with OPOS_E_NOHARDWARE.
    io.powerFailed = true;
    EXPECT_EQ(core.SetResponseMode(keyboard, true), OPOS_E_NOHARDWARE);
    EXPECT_EQ(core.ResetDevice(keyboard), OPOS_E_NOHARDWARE);
    EXPECT_TRUE(io.queued.empty());
}

TEST_F(RKbdLineCoreTest, ClaimSendsAChangedResponseMode) {
    BringUp();
    const int32_t buzzer = Add(kBuzzer);  // wants the slot's mode 1
    const int32_t keyboard = Add(kKeyboard);
    ASSERT_EQ(core.Claim(keyboard), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());  // nothing changed
    ASSERT_EQ(core.Claim(buzzer), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    EXPECT_EQ(core.Release(buzzer), OPOS_SUCCESS);
    // A second release of the same client is refused.
    EXPECT_EQ(core.Release(buzzer), OPOS_E_ILLEGAL);
    // An id never given out: the claim fails with OPOS_E_FAILURE, not OPOS_E_ILLEGAL.
    EXPECT_EQ(core.Claim(0x10009), OPOS_E_FAILURE);
}

TEST_F(RKbdLineCoreTest, RemovingTheLastEnabledClientSwitchesTheDeviceOff) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    const int32_t lock1 = Add(kKeylock);
    const int32_t lock2 = Add(kKeylock);
    for (int32_t id : {keyboard, lock1, lock2}) ASSERT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
    io.queued.clear();
    int32_t remaining = -1;
    EXPECT_EQ(core.RemoveClient(lock1, &remaining), OPOS_SUCCESS);
    // remaining counts the clients still registered, keyboard and lock2.
    EXPECT_EQ(remaining, 2);
    EXPECT_TRUE(io.queued.empty());  // the other keylock client keeps it on
    EXPECT_TRUE(core.SlotEnabled(kKeylock));
    EXPECT_EQ(core.RemoveClient(lock2, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(core.RemoveClient(keyboard, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 0);
    // The keylock goes off with lock2, then the keyboard with its client, in removal order.
    ASSERT_EQ(io.queued.size(), 2u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x02, 0x01, 0x00}));
    EXPECT_EQ(io.queued[1].frame, Queued({0x01, 0x01, 0x00}));
    EXPECT_FALSE(core.SlotEnabled(kKeylock));
    EXPECT_FALSE(core.SlotEnabled(kKeyboard));

    const int32_t again = Add(kKeyboard);  // the record is reused
    EXPECT_EQ(again, keyboard);
    // An id never handed out: removal fails, and remaining still reports the one registered
    // client.
    EXPECT_EQ(core.RemoveClient(0x10005, &remaining), OPOS_E_FAILURE);
    EXPECT_EQ(remaining, 1);
}

TEST_F(RKbdLineCoreTest, RemoveClientGivesTheSwitchOffsResult) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    ASSERT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    io.queueResult = OPOS_E_FAILURE;
    int32_t remaining = -1;
    // The failed switch-off's result is returned, yet the client is removed all the same.
    EXPECT_EQ(core.RemoveClient(keyboard, &remaining), OPOS_E_FAILURE);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(core.ClientCount(), 0);
}

TEST_F(RKbdLineCoreTest, MsrTracks) {
    BringUp();
    const int32_t msr = Add(kMsr);
    EXPECT_EQ(core.SetMsrTracks(3), OPOS_SUCCESS);  // MSR off: stored, nothing sent
    EXPECT_TRUE(io.queued.empty());
    ASSERT_EQ(core.SetDeviceEnabled(msr, true), OPOS_SUCCESS);
    ASSERT_EQ(io.queued.size(), 1u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x03, 0x01, 0x01, 0x03}));
    EXPECT_EQ(core.SetMsrTracks(5), OPOS_SUCCESS);
    // A change while the MSR is on goes out at once, under the same fixed id as the MSR enable.
    EXPECT_EQ(io.queued.back().frame, Queued({0x03, 0x01, 0x01, 0x05}));
    EXPECT_EQ(io.queued.back().clientId, 0x30000);
    EXPECT_EQ(core.Settings().msrTracks, 5u);
}

// --- blocked lines, pending settings and restore

TEST_F(RKbdLineCoreTest, CommandsOnABlockedLineArePendingAndResent) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    const int32_t msr = Add(kMsr);
    const int32_t lock = Add(kKeylock);
    ASSERT_EQ(core.Claim(keyboard), OPOS_SUCCESS);
    ASSERT_EQ(core.Claim(msr), OPOS_SUCCESS);
    io.queued.clear();
    // Without CTS the line is blocked, and each command below succeeds but is only marked pending.
    core.SetModemStatus(0);  // CTS off
    EXPECT_TRUE(core.IsLineBlocked());
    EXPECT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetDeviceEnabled(msr, true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetDeviceEnabled(lock, true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetMsrTracks(7), OPOS_SUCCESS);
    EXPECT_EQ(core.RequestKeyPosition(), OPOS_SUCCESS);
    // Neither resend nor restore can act while the line is blocked.
    EXPECT_EQ(core.ResendPending(), OPOS_E_NOHARDWARE);
    EXPECT_EQ(core.RestoreDevices(), OPOS_E_NOHARDWARE);
    EXPECT_TRUE(io.queued.empty());
    PendingFlags pending = core.Pending();
    EXPECT_TRUE(pending.keyboardEnable && pending.msrEnable && pending.keylockEnable && pending.msrTracks &&
                pending.keyPositionRequest);

    // With CTS back the pending commands go out in the order checked below. The MSR enable takes
    // the stored tracks 7, so no separate track frame follows.
    core.SetModemStatus(kModemCts);
    EXPECT_EQ(core.ResendPending(), OPOS_SUCCESS);
    std::vector<std::pair<int32_t, Bytes>> sent;
    for (const auto& queued : io.queued) sent.emplace_back(queued.clientId, queued.frame);
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, Bytes>>{
                        {keyboard, Queued({0x01, 0x01, 0x01})},
                        {0x30000, Queued({0x03, 0x01, 0x01, 0x07})},  // the MSR's enable sends its tracks
                        {lock, Queued({0x02, 0x01, 0x01})},
                        {0x20000, Queued({0x00, 0x04})},
                    }));
    pending = core.Pending();
    EXPECT_FALSE(pending.keyboardEnable || pending.msrEnable || pending.keylockEnable || pending.msrTracks ||
                 pending.keyPositionRequest);
}

TEST_F(RKbdLineCoreTest, AnEnableWithoutAClaimerStaysPending) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    // A busy fake blocks the line, so the enable is only marked pending.
    io.busy = true;
    ASSERT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    io.busy = false;
    // The line is free again, but the keyboard has no claimer, so the pending enable stays.
    EXPECT_EQ(core.ResendPending(), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    EXPECT_TRUE(core.Pending().keyboardEnable);
    // Once the keyboard is claimed, the next resend sends the enable.
    ASSERT_EQ(core.Claim(keyboard), OPOS_SUCCESS);
    EXPECT_EQ(core.ResendPending(), OPOS_SUCCESS);
    EXPECT_EQ(io.queued.size(), 1u);
    EXPECT_FALSE(core.Pending().keyboardEnable);
}

TEST_F(RKbdLineCoreTest, RestoreActsForTheClaimerOrTheLastEnabledKeylockClient) {
    BringUp();
    const int32_t k0 = Add(kKeyboard);
    const int32_t k1 = Add(kKeyboard);
    const int32_t l0 = Add(kKeylock);
    const int32_t l1 = Add(kKeylock);
    const int32_t l2 = Add(kKeylock);
    Add(kCustomerDisplay);
    ASSERT_EQ(core.Claim(k1), OPOS_SUCCESS);
    ASSERT_EQ(core.SetDeviceEnabled(k1, true), OPOS_SUCCESS);
    ASSERT_EQ(core.SetDeviceEnabled(l1, true), OPOS_SUCCESS);
    (void)k0;
    (void)l0;
    (void)l2;
    io.queued.clear();
    // Restore sends mode and enable for claimer k1, then for keylock client l1. Next comes the
    // customer display's mode under its fixed id, then the buzzer and keyboard settings under
    // 0x10000.
    EXPECT_EQ(core.RestoreDevices(), OPOS_SUCCESS);
    std::vector<std::pair<int32_t, Bytes>> sent;
    for (const auto& queued : io.queued) sent.emplace_back(queued.clientId, queued.frame);
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, Bytes>>{
                        {k1, Queued({0x01, 0x03, 0x00})},
                        {k1, Queued({0x01, 0x01, 0x01})},
                        {l1, Queued({0x02, 0x03, 0x00})},
                        {l1, Queued({0x02, 0x01, 0x01})},
                        {0x50000, Queued({0x05, 0x03, 0x00, 0x01})},
                        {0x10000, Queued({0x04, 0x07, 0x00})},
                        {0x10000, Queued({0x01, 0x06, 0x2B})},
                        {0x10000, Queued({0x01, 0x05, 0x00})},
                    }));
}

TEST_F(RKbdLineCoreTest, PowerFailureMarksEverythingPendingAndCtsBringsTheUnitBack) {
    BringUp(UnitFrame(0, 1, 0, {16, 0, 1, 1, 5, 2}));  // with a touch panel
    // A partial frame sits in the receive buffer when the power fails. The acknowledgement fed
    // later still brings the unit up.
    const uint8_t half[] = {0x02, 0x09, 0x01};
    core.Receive(half, sizeof half);
    core.MarkPowerFailed();
    EXPECT_FALSE(core.Flags().ready.load());
    EXPECT_FALSE(core.Flags().resetSent.load());
    const PendingFlags pending = core.Pending();
    EXPECT_TRUE(pending.keyboardEnable && pending.msrEnable && pending.keylockEnable &&
                pending.keyPositionRequest && pending.keyClick && pending.typematic && pending.msrTracks &&
                pending.touchClick && pending.enabledTouchAreas);
    RecordingSink sink;
    // A keyboard claimer registered during the outage.
    ASSERT_EQ(core.Claim(Add(kKeyboard, &sink)), OPOS_SUCCESS);

    core.HandleCtsOn();  // power back: a reset
    ASSERT_EQ(io.written.size(), 1u);
    // Byte 4, the command, is 0x00: the reset.
    EXPECT_EQ(io.written[0][4], 0x00);
    Feed(UnitFrame(0, 0, 0));  // configured unit: restored, not asked again
    EXPECT_EQ(io.written.size(), 1u);
    EXPECT_TRUE(core.Flags().ready.load());
    EXPECT_FALSE(io.queued.empty());
}

// The power returns and the reset the line sends then goes unanswered (lost on the line, or its write
// failed): CTS stays on, so no CTS change will bring the unit up. Once the response time-out has
// passed the reset goes out again, and the unit's acknowledgement of that one brings it back.
TEST_F(RKbdLineCoreTest, AResetLeftUnansweredAfterThePowerReturnsIsSentAgain) {
    for (const int32_t firstWrite : {OPOS_SUCCESS, OPOS_E_FAILURE}) {
        SCOPED_TRACE(firstWrite);
        FakeLineIo line;
        RKbdLineCore unit{line, clock};
        line.sequence = &unit.Sequence();
        Configure(unit, kReport12);
        ASSERT_TRUE(unit.Flags().configured.load());
        EXPECT_EQ(unit.ResetIfUnanswered(), platform::kNoTimeout) << "ready: nothing awaited";
        line.written.clear();

        unit.MarkPowerFailed();
        line.writeResult = firstWrite;
        unit.HandleCtsOn();  // the power's return
        line.writeResult = OPOS_SUCCESS;
        // Two resets were prepared: Configure's, and the one at the power's return, whether its
        // write succeeded or failed.
        EXPECT_EQ(line.prepareResets, 2);
        // The window opened at that reset is kResponseTimeoutMs + 1 ms from having expired, as
        // TickWindow counts.
        EXPECT_EQ(unit.ResetIfUnanswered(), kResponseTimeoutMs + 1);
        clock.Advance(kResponseTimeoutMs);
        EXPECT_EQ(unit.ResetIfUnanswered(), 1u);
        EXPECT_EQ(line.prepareResets, 2) << "not before its time";

        // One more ms expires it. The reset goes out again, and a fresh window opens.
        clock.Advance(1);
        EXPECT_EQ(unit.ResetIfUnanswered(), kResponseTimeoutMs + 1) << "the next one awaited";
        EXPECT_EQ(line.prepareResets, 3);
        ASSERT_FALSE(line.written.empty());
        EXPECT_EQ(line.written.back()[kOffCommand], 0x00);
        EXPECT_TRUE(unit.ResetWindow().IsOpen());

        const Bytes ack = UnitFrame(0, 0, 0);
        unit.Receive(ack.data(), ack.size());
        EXPECT_TRUE(unit.Flags().ready.load());
        EXPECT_FALSE(line.queued.empty()) << "restored";
        // After the acknowledgement no reset is awaited, however late it gets.
        clock.Advance(kResponseTimeoutMs + 1);
        EXPECT_EQ(unit.ResetIfUnanswered(), platform::kNoTimeout);
        EXPECT_EQ(line.prepareResets, 3);
    }
}

// Without CTS or while the power is off no reset is due here: CTS rising or the power's return
// acts. A unit that never answers is reset once per response time-out, not more often.
TEST_F(RKbdLineCoreTest, UnansweredResetsWaitForCtsAndPowerAndTheirTime) {
    core.SetModemStatus(kModemCts);
    ASSERT_EQ(core.SendReset(), OPOS_SUCCESS);
    // The window has expired, but CTS goes off, so nothing is due.
    clock.Advance(kResponseTimeoutMs + 1);
    core.SetModemStatus(0);
    EXPECT_EQ(core.ResetIfUnanswered(), platform::kNoTimeout);
    core.SetModemStatus(kModemCts);
    // CTS is on again, but the power has failed: still nothing is due.
    io.powerFailed = true;
    EXPECT_EQ(core.ResetIfUnanswered(), platform::kNoTimeout);
    EXPECT_EQ(io.written.size(), 1u);

    io.powerFailed = false;
    for (int round = 0; round < 3; ++round) {
        // Each round sends one reset at once and reports a full window. Asking again on the
        // unmoved clock sends nothing and reports the same wait.
        const uint32_t due = core.ResetIfUnanswered();
        EXPECT_EQ(io.written.size(), 2u + round);
        EXPECT_EQ(due, kResponseTimeoutMs + 1);
        EXPECT_EQ(core.ResetIfUnanswered(), due) << "one per time-out";
        clock.Advance(due);
    }
    core.MarkPowerFailed();
    EXPECT_EQ(core.ResetIfUnanswered(), platform::kNoTimeout) << "a power failure starts afresh";
}

TEST_F(RKbdLineCoreTest, CtsWithBusySetFreesTheLine) {
    BringUp();
    // Busy is set on a ready, configured unit.
    io.busy = true;
    core.HandleCtsOn();
    EXPECT_FALSE(io.busy);
    EXPECT_TRUE(io.written.empty());  // ready and configured: no reset, no status request
}

TEST_F(RKbdLineCoreTest, WaitReady) {
    EXPECT_EQ(core.WaitReady(), 0);  // no CTS, not ready
    core.SetModemStatus(kModemCts);
    // CTS alone reports 1.
    EXPECT_EQ(core.WaitReady(), 1);
    core.Flags().configured = true;
    core.SetModemStatus(0);
    // A configured unit reports 1 even without CTS.
    EXPECT_EQ(core.WaitReady(), 1);
    io.powerFailed = true;
    core.ResetWindow().Open(clock.TickCount(), 4500);
    const uint32_t before = clock.TickCount();
    // A window is open, yet with the power failed WaitReady reports 0 at once.
    EXPECT_EQ(core.WaitReady(), 0);
    EXPECT_EQ(clock.TickCount(), before);  // power failed: no wait
}

// --- typematic, clicks, touch areas and tones

const Bytes kReportTouch = UnitFrame(0, 1, 0, {16, 0, 1, 1, 5, 2});  // type 16, touch panel 5
// 21 zero data bytes make a 27-byte report, read as type 128 with keylock byte 128 as the key
// position cases show.
const Bytes kReport128 = UnitFrame(0, 1, 0, Bytes(21, 0));

TEST_F(RKbdLineCoreTest, SettingCommandFrames) {
    struct Case {
        const char* name;
        Bytes report;
        std::function<int32_t(RKbdLineCore&)> command;
        // Keyboard and buzzer settings carry 0x10000. A tone carries the id the caller passes, and
        // turning the tone off uses kToneOffClientId.
        int32_t clientId;
        std::vector<Bytes> frames;
    } cases[] = {
        {"typematic 11/2",
         kReport12,
         [](RKbdLineCore& c) { return c.SetTypematic(11, 2); },
         0x10000,
         {Queued({0x01, 0x06, 0x2B})}},
        {"typematic 30/4",
         kReport12,
         [](RKbdLineCore& c) { return c.SetTypematic(30, 4); },
         0x10000,
         {Queued({0x01, 0x06, 0x60})}},
        {"typematic 2/1",
         kReport12,
         [](RKbdLineCore& c) { return c.SetTypematic(2, 1); },
         0x10000,
         {Queued({0x01, 0x06, 0x1F})}},
        {"typematic on",
         kReport12,
         [](RKbdLineCore& c) { return c.SetTypematicEnable(true); },
         0x10000,
         {Queued({0x01, 0x05, 0x01})}},
        {"key click 2400 on",
         kReport12,
         [](RKbdLineCore& c) { return c.SetKeyClick(true, 2400); },
         0x10000,
         {Queued({0x04, 0x07, 0x01, 0x02})}},
        {"key click 2400 off",
         kReport12,
         [](RKbdLineCore& c) { return c.SetKeyClick(false, 2400); },
         0x10000,
         {Queued({0x04, 0x07, 0x00})}},
        {"touch click 1200",
         kReportTouch,
         [](RKbdLineCore& c) { return c.SetTouchClick(1200); },
         0x10000,
         {Queued({0x04, 0x08, 0x01, 0x01})}},
        {"touch click off",
         kReportTouch,
         [](RKbdLineCore& c) { return c.SetTouchClick(0); },
         0x10000,
         {Queued({0x04, 0x08, 0x00})}},
        {"tone on 600 Hz",
         kReport12,
         [](RKbdLineCore& c) { return c.SendTone(4, 600, 100, 100, 0x40002); },
         0x40002,
         {Queued({0x04, 0x06, 0x04, 0x00})}},
        {"tone off",
         kReport12,
         [](RKbdLineCore& c) { return c.SendTone(0, 1200, 0, 0, kToneOffClientId); },
         kToneOffClientId,
         {Queued({0x04, 0x06, 0x00})}},
        {"type 128 tone on",
         kReport128,
         [](RKbdLineCore& c) { return c.SendTone(4, 1200, 100, 100, 0x40000); },
         0x40000,
         {Queued({0x04, 0x06, 0xFF, 0x00, 0x78, 0xFF, 0x00, 0x78, 0xFF})}},
        {"type 128 tone quiet",
         kReport128,
         [](RKbdLineCore& c) { return c.SendTone(4, 440, 100, 20, 0x40000); },
         0x40000,
         {Queued({0x04, 0x06, 0xFF, 0x00, 0x2C, 0x40, 0x00, 0x2C, 0x40})}},
        // A pitch beyond one byte stays the highest one instead of wrapping to a low one.
        {"type 128 tone 3000 Hz",
         kReport128,
         [](RKbdLineCore& c) { return c.SendTone(4, 3000, 100, 100, 0x40000); },
         0x40000,
         {Queued({0x04, 0x06, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF})}},
        {"type 128 tone off",
         kReport128,
         [](RKbdLineCore& c) { return c.SendTone(0, 1200, 0, 0, kToneOffClientId); },
         kToneOffClientId,
         {Queued({0x04, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})}},
    };
    // Each command runs on a fresh configured core, and every frame it queues must carry the
    // case's client id.
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        io.queued.clear();
        EXPECT_EQ(c.command(core), OPOS_SUCCESS) << c.name;
        std::vector<Bytes> frames;
        for (const auto& queued : io.queued) {
            frames.push_back(queued.frame);
            EXPECT_EQ(queued.clientId, c.clientId) << c.name;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
    }
}

// The rate indexes the unit's code table: a value outside it is refused before it is stored.
TEST_F(RKbdLineCoreTest, TypematicOutsideItsRangesIs106AndNotStored) {
    BringUp();
    // A valid pair goes in first, so a refused one can be seen not to overwrite it.
    ASSERT_EQ(core.SetTypematic(20, 3), OPOS_SUCCESS);
    io.queued.clear();
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t small = std::numeric_limits<int32_t>::min();
    // Elsewhere rates 2 and 30 and delays 1 and 4 pass; 1, 31, 0 and 5 sit just outside them. The
    // int32 extremes must be refused too, not wrapped into range.
    for (const auto& [rate, delay] : std::vector<std::pair<int32_t, int32_t>>{
             {1, 2}, {31, 2}, {0, 2}, {-1, 2}, {big, 2}, {small, 2}, {11, 0}, {11, 5}, {11, -1}, {11, big}}) {
        EXPECT_EQ(core.SetTypematic(rate, delay), OPOS_E_ILLEGAL) << rate << "/" << delay;
    }
    EXPECT_TRUE(io.queued.empty());
    EXPECT_EQ(core.Settings().typematicRate, 20u);
    EXPECT_EQ(core.Settings().typematicDelay, 3u);
    // Also while blocked, where a valid value would only be stored.
    io.busy = true;
    EXPECT_EQ(core.SetTypematic(31, 2), OPOS_E_ILLEGAL);
    // A refused value is not marked pending either.
    EXPECT_FALSE(core.Pending().typematic);
}

TEST_F(RKbdLineCoreTest, SettingCommandsRefuseUnitsWithoutTheFeature) {
    struct Case {
        const char* name;
        Bytes report;
        std::function<int32_t(RKbdLineCore&)> command;
    } cases[] = {
        {"typematic, type 128", kReport128, [](RKbdLineCore& c) { return c.SetTypematic(11, 2); }},
        {"typematic on, type 128", kReport128, [](RKbdLineCore& c) { return c.SetTypematicEnable(true); }},
        {"key click, type 128", kReport128, [](RKbdLineCore& c) { return c.SetKeyClick(true, 1200); }},
        {"touch click, no panel", kReport12, [](RKbdLineCore& c) { return c.SetTouchClick(1200); }},
        {"touch select, no panel", kReport12, [](RKbdLineCore& c) { return c.SelectTouchEntries(1); }},
        {"touch send, no panel", kReport12, [](RKbdLineCore& c) { return c.SendTouchEntries(1); }},
        {"touch load, no panel", kReport12,
         [](RKbdLineCore& c) {
             // One record with only its first byte set.
             const uint8_t record[kTouchAreaRecord] = {1};
             return c.LoadTouchEntries(1, record, 1);
         }},
        {"touch access, no panel", kReport12,
         [](RKbdLineCore& c) {
             uint8_t mask = 0;
             TouchAreaTable table{};
             return c.AccessTouchEntries(true, &mask, &table);
         }},
        {"touch access, null table", kReportTouch,
         [](RKbdLineCore& c) {
             // A touch panel is present, but a null table is refused.
             uint8_t mask = 0;
             return c.AccessTouchEntries(true, &mask, nullptr);
         }},
    };
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        io.queued.clear();
        EXPECT_EQ(c.command(core), OPOS_E_ILLEGAL) << c.name;
        EXPECT_TRUE(io.queued.empty()) << c.name;
    }
    // Without a configuration the buzzer has no slot: no tone.
    FakeLineIo io;
    RKbdLineCore core(io, clock);
    // A fresh core that was never configured.
    EXPECT_EQ(core.SendTone(4, 1200, 10, 100, 0x40000), OPOS_E_ILLEGAL);
}

TEST_F(RKbdLineCoreTest, TouchRecordsGoToTheirPositionsAndOutOneFrameEach) {
    BringUp(kReportTouch);
    Bytes records(3 * kTouchAreaRecord, 0);
    for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(0x10 + i);
    records[0] = 0x0C;                     // position 2
    records[kTouchAreaRecord] = 0x00;      // no area: skipped
    records[2 * kTouchAreaRecord] = 0x80;  // position 7
    // Mask 0x84 names areas 2 and 7. Of the three records given, the one whose first byte is 0 is
    // skipped.
    EXPECT_EQ(core.LoadTouchEntries(0x84, records.data(), 3), OPOS_SUCCESS);

    const RememberedSettings settings = core.Settings();
    EXPECT_EQ(settings.definedAreaMask, 0x84);
    // Each record lands in the table at its area number; untouched areas stay zero.
    EXPECT_TRUE(std::equal(settings.touchAreas[2].begin(), settings.touchAreas[2].end(), records.begin()));
    EXPECT_TRUE(std::equal(settings.touchAreas[7].begin(), settings.touchAreas[7].end(),
                           records.begin() + 2 * kTouchAreaRecord));
    EXPECT_EQ(settings.touchAreas[0], (std::array<uint8_t, kTouchAreaRecord>{}));
    ASSERT_EQ(io.queued.size(), 2u);
    Bytes area2 = {0x06, 0x04};
    area2.insert(area2.end(), records.begin(), records.begin() + kTouchAreaRecord);
    EXPECT_EQ(io.queued[0].frame, Queued(area2));
    // Two body bytes, plus a nine-byte record, plus four framing bytes, give 15.
    EXPECT_EQ(io.queued[0].frame.size(), 15u);
    EXPECT_EQ(io.queued[0].clientId, 0x10000);
    EXPECT_EQ(io.queued[1].frame[5], 0x80);
    // Both records went out at once, so no area is left pending.
    EXPECT_EQ(core.Pending().touchAreas, 0);

    // Only defined areas can be enabled.
    io.queued.clear();
    EXPECT_EQ(core.SelectTouchEntries(0xFF), OPOS_SUCCESS);
    // 0xFF is narrowed to the defined areas, 0x84.
    EXPECT_EQ(io.queued.back().frame, Queued({0x06, 0x05, 0x84}));

    // Access replaces the table without sending; get gives it back.
    io.queued.clear();
    TouchAreaTable table{};
    table[1].fill(0x02);
    uint8_t mask = 0x02;
    // false takes the mask and table from the caller.
    EXPECT_EQ(core.AccessTouchEntries(false, &mask, &table), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    TouchAreaTable back{};
    uint8_t backMask = 0;
    // true copies the mask and table back out.
    EXPECT_EQ(core.AccessTouchEntries(true, &backMask, &back), OPOS_SUCCESS);
    EXPECT_EQ(backMask, 0x02);
    EXPECT_EQ(back, table);
}

// Settings given while the unit is busy are kept and go out, in the order they are restored, once
// an answer shows it is free again.
TEST_F(RKbdLineCoreTest, SettingsPendingWhileBlockedGoOutOnRecovery) {
    BringUp(kReportTouch);
    const uint8_t record[kTouchAreaRecord] = {0x01, 9, 9, 9, 9, 9, 9, 9, 9};
    // The busy answer blocks the line.
    Feed(UnitFrame(0, 3, kStatusBusy));
    ASSERT_TRUE(core.IsLineBlocked());
    io.queued.clear();
    EXPECT_EQ(core.SetKeyClick(true, 2400), OPOS_SUCCESS);
    EXPECT_EQ(core.SetTypematic(30, 4), OPOS_SUCCESS);
    EXPECT_EQ(core.SetTypematicEnable(true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetTouchClick(600), OPOS_SUCCESS);
    EXPECT_EQ(core.LoadTouchEntries(0x01, record, 1), OPOS_SUCCESS);
    EXPECT_EQ(core.SelectTouchEntries(0x01), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    const PendingFlags pending = core.Pending();
    EXPECT_TRUE(pending.keyClick && pending.typematic && pending.touchClick && pending.enabledTouchAreas);
    EXPECT_EQ(pending.touchAreas, 0x01);

    // The OK answer sends everything pending in restore order. Typematic enable comes before its
    // timing, which is the reverse of the order the calls were made.
    Feed(UnitFrame(0, 4, kStatusOk));
    std::vector<Bytes> frames;
    for (const auto& queued : io.queued) frames.push_back(queued.frame);
    Bytes area = {0x06, 0x04};
    area.insert(area.end(), std::begin(record), std::end(record));
    EXPECT_EQ(frames, (std::vector<Bytes>{Queued({0x04, 0x07, 0x01, 0x02}), Queued({0x01, 0x05, 0x01}),
                                          Queued({0x01, 0x06, 0x60}), Queued({0x04, 0x08, 0x01, 0x00}),
                                          Queued(area), Queued({0x06, 0x05, 0x01})}));
    const PendingFlags after = core.Pending();
    EXPECT_FALSE(after.keyClick || after.typematic || after.touchClick || after.enabledTouchAreas);
    EXPECT_EQ(after.touchAreas, 0);
}

// A client sink that also takes tone completions. It owns each request it is handed, keeping it
// alive for the checks.
struct RecordingToneSink final : portline::InputSink, ToneSink {
    bool Deliver(const uint8_t*, size_t) override { return true; }
    bool DeliverTone(std::unique_ptr<CToneCtrl> request) override {
        tones.push_back(std::move(request));
        return true;
    }
    std::vector<std::unique_ptr<CToneCtrl>> tones;
};

TEST_F(RKbdLineCoreTest, CompletedToneGoesToItsClientOrIsDeleted) {
    BringUp();
    RecordingToneSink first, second;
    RecordingSink plain;
    int32_t ids[2] = {};
    int32_t withPlainSink = 0;
    ASSERT_EQ(core.AddClient(kBuzzer, &ids[0], &first), OPOS_SUCCESS);
    ASSERT_EQ(core.AddClient(kBuzzer, &ids[1], &second), OPOS_SUCCESS);
    ASSERT_EQ(core.AddClient(kBuzzer, &withPlainSink, &plain), OPOS_SUCCESS);

    // Builds a tone request addressed to one client id.
    auto request = [](int32_t clientId) {
        auto r = std::make_unique<CToneCtrl>();
        r->clientId = clientId;
        return r;
    };
    // result and extended come back on the request delivered to ids[1]'s sink.
    core.CompleteTone(request(ids[1]), 111, 300);
    ASSERT_EQ(second.tones.size(), 1u);
    EXPECT_EQ(second.tones[0]->result, 111);
    EXPECT_EQ(second.tones[0]->extended, 300);
    EXPECT_TRUE(first.tones.empty());

    // Gone, never there, not a buzzer client, or a sink that takes no tones: deleted.
    int32_t remaining = 0;
    ASSERT_EQ(core.RemoveClient(ids[0], &remaining), OPOS_SUCCESS);
    for (int32_t id : {ids[0], 0x40009, 0x10000, withPlainSink, -1}) core.CompleteTone(request(id), 0, 0);
    // A null request is accepted with no delivery.
    core.CompleteTone(nullptr, 0, 0);
    EXPECT_TRUE(first.tones.empty());
    EXPECT_EQ(second.tones.size(), 1u);
}

TEST(TickWindow, MeasuresAcrossTheTickWrap) {
    struct Case {
        uint32_t start, timeout, now;
        bool expired;
    } cases[] = {
        {1000, 4500, 5500, false},
        {1000, 4500, 5501, true},
        {0xFFFFFF00u, 4500, 0xFFFFFFFFu, false},
        {0xFFFFFF00u, 4500, 0x100, false},
        {0xFFFFFF00u, 4500, 0x1094, false},
        {0xFFFFFF00u, 4500, 0x1095, true},
    };
    // A window has expired once more than timeout ms have passed, counted with unsigned wrap. From
    // 0xFFFFFF00 to 0x1094 is 0x100 + 0x1094 = 4500 ms, not yet expired; 0x1095 is 4501 ms,
    // expired.
    for (const Case& c : cases) {
        TickWindow window;
        window.Open(c.start, c.timeout);
        EXPECT_TRUE(window.IsOpen());
        EXPECT_EQ(window.Expired(c.now), c.expired) << c.start << " " << c.now;
    }
    // A window never opened never expires and owes no wait.
    TickWindow closed;
    EXPECT_FALSE(closed.Expired(12345));
    EXPECT_EQ(closed.MsUntilExpired(12345), 0u);
}

TEST(TickWindow, CountsTheMillisecondsUntilItHasExpired) {
    struct Case {
        uint32_t start, timeout, now, left;
    } cases[] = {
        {1000, 4500, 1000, 4501},         {1000, 4500, 5500, 1},          {1000, 4500, 5501, 0},
        {0xFFFFFF00u, 4500, 0x100, 3989}, {0xFFFFFF00u, 4500, 0x1095, 0},
    };
    // left is timeout - elapsed + 1. From start 1000 at tick 1000 that is 4501. From 0xFFFFFF00 at
    // 0x100 the elapsed time is 0x200 = 512, so 4500 - 512 + 1 = 3989.
    for (const Case& c : cases) {
        TickWindow window;
        window.Open(c.start, c.timeout);
        EXPECT_EQ(window.MsUntilExpired(c.now), c.left) << c.start << " " << c.now;
        EXPECT_TRUE(window.Expired(c.now + c.left));  // a wait of `left` sees it expired
        if (c.left != 0) {
            // One ms earlier the window must still be open, so left is the least wait that sees it
            // expired.
            EXPECT_FALSE(window.Expired(c.now + c.left - 1));
        }
    }
}

}  // namespace
}  // namespace rkbd
