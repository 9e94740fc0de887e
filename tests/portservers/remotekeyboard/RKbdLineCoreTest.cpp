#include <gtest/gtest.h>

#include <memory>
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
    Bytes frame = {kFrameStart, static_cast<uint8_t>(body.size() + 4)};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(0);
    frame.insert(frame.begin() + 3, 0);  // sequence
    return frame;
}

// A frame the core wrote at once, stamped.
Bytes Written(uint8_t sequence, uint8_t command) {
    Bytes frame = {kFrameStart, 0x06, 0x00, sequence, command};
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
}

struct RecordingSink final : portline::InputSink {
    bool Deliver(const uint8_t* frame, size_t size) override {
        frames.emplace_back(frame, frame + size);
        return true;
    }
    std::vector<Bytes> frames;
};

// Configuration reports (answers to the status request, sequence 1, status 0).
const Bytes kReport12 = UnitFrame(0, 1, 0, {16, 0, 1, 1, 1, 1});  // MSR, keylock, displays
const Bytes kReport12NoDisplay = UnitFrame(0, 1, 0, {16, 0, 1, 1, 0xFF, 0xFF});

// CTS on, reset, the unit's acknowledgement, then its answer to the status request.
void Configure(RKbdLineCore& core, const Bytes& report) {
    core.SetModemStatus(kModemCts);
    core.HandleCtsOn();
    for (const Bytes& frame : {UnitFrame(0, 0, 0), report}) core.Receive(frame.data(), frame.size());
}

class RKbdLineCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { io.sequence = &core.Sequence(); }

    void Feed(const Bytes& bytes) { core.Receive(bytes.data(), bytes.size()); }

    // CTS on, reset, acknowledgement: the unit is ready and has been asked for its configuration.
    void BringUpReady() {
        core.SetModemStatus(kModemCts);
        core.HandleCtsOn();
        ASSERT_EQ(io.written.size(), 1u);
        Feed(UnitFrame(0, 0, 0));
        ASSERT_TRUE(core.Flags().ready.load());
    }
    void BringUp(const Bytes& report = kReport12) {
        Configure(core, report);
        ASSERT_EQ(io.written.size(), 2u);
        ASSERT_TRUE(core.Flags().configured.load());
        io.queued.clear();
        io.written.clear();
    }
    int32_t Add(int32_t device, RecordingSink* sink = nullptr) {
        int32_t id = -1;
        EXPECT_EQ(core.AddClient(device, &id, sink), OPOS_SUCCESS);
        return id;
    }

    platform::ManualClock clock{1000};
    FakeLineIo io;
    RKbdLineCore core{io, clock};
};

// --- bringing the unit up

TEST_F(RKbdLineCoreTest, CtsSendsAResetAndTheUnitsAcknowledgementAsksForTheConfiguration) {
    core.SetModemStatus(kModemCts);
    core.HandleCtsOn();
    ASSERT_EQ(io.written, std::vector<Bytes>{Written(1, 0x00)});
    EXPECT_EQ(io.prepareResets, 1);
    EXPECT_EQ(io.acknowledgementsCleared, 1);
    EXPECT_TRUE(core.Flags().resetSent.load());
    EXPECT_TRUE(core.ResetWindow().IsOpen());
    EXPECT_EQ(core.WaitReady(), 1);  // waited the window out: nothing acknowledged, but CTS is on
    EXPECT_GE(clock.TickCount(), 1000u + kResponseTimeoutMs);

    const Bytes ack = {0x02, 0x06, 0x00, 0x00, 0x00, 0xF8};
    Feed(ack);
    EXPECT_TRUE(core.Flags().ready.load());
    EXPECT_EQ(io.acknowledgements, 1);
    EXPECT_FALSE(core.ResetWindow().IsOpen());
    EXPECT_EQ(io.written.back(), Written(1, 0x07));  // sequence restarted at 1
    EXPECT_TRUE(core.Flags().statusRequestSent.load());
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
    ASSERT_EQ(core.SendReset(), OPOS_SUCCESS);
    Feed(UnitFrame(0, 0, 0));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(2, 0x00)});  // the reset, no status request
    // Keyboard response mode and enable; key click, typematic timing and typematic as remembered;
    // the MSR is off.
    ASSERT_EQ(io.queued.size(), 5u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x01, 0x03, 0x00}));
    EXPECT_EQ(io.queued[1].frame, Queued({0x01, 0x01, 0x01}));
    EXPECT_EQ(io.queued[1].clientId, keyboard);
    EXPECT_EQ(io.queued[2].frame, Queued({0x04, 0x07, 0x00}));
    EXPECT_EQ(io.queued[3].frame, Queued({0x01, 0x06, 0x2B}));
    EXPECT_EQ(io.queued[4].frame, Queued({0x01, 0x05, 0x00}));
}

TEST_F(RKbdLineCoreTest, CtsRisingAcknowledgesAnOutstandingReset) {
    core.SetModemStatus(kModemCts);
    ASSERT_EQ(core.SendReset(), OPOS_SUCCESS);
    core.Sequence().Adopt(9);
    core.HandleCtsOn();
    EXPECT_TRUE(core.Flags().ready.load());
    EXPECT_EQ(io.acknowledgements, 1);
    EXPECT_EQ(io.written.back(), Written(1, 0x07));
}

TEST_F(RKbdLineCoreTest, ResetWithoutCtsOrFailedWrite) {
    EXPECT_EQ(core.SendReset(), OPOS_E_NOHARDWARE);
    EXPECT_TRUE(io.written.empty());
    core.SetModemStatus(kModemCts);
    io.writeResult = OPOS_E_FAILURE;
    EXPECT_EQ(core.SendReset(), OPOS_E_FAILURE);
    EXPECT_FALSE(core.Flags().resetSent.load());
    EXPECT_FALSE(core.ResetWindow().IsOpen());
    EXPECT_EQ(core.RequestStatus(), OPOS_E_NOHARDWARE);  // not ready: blocked
}

TEST_F(RKbdLineCoreTest, OtherUnsolicitedUnitStatusSendsAReset) {
    BringUp();
    Feed(UnitFrame(0, 0, 0x05));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(2, 0x00)});
    EXPECT_FALSE(core.Flags().ready.load());
}

// --- answers: busy, resynchronisation, absence

TEST_F(RKbdLineCoreTest, ResyncAnswersResetAndAdoptTheSequenceFromTheSecond) {
    BringUp();
    Feed(UnitFrame(0, 0x30, kStatusResync));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(2, 0x00)});  // first: own number
    Feed(UnitFrame(0, 0x42, kStatusResync));
    ASSERT_EQ(io.written.size(), 2u);
    EXPECT_EQ(io.written[1], Written(0x42, 0x00));  // second: the unit's number
    EXPECT_EQ(core.ResyncCount(), 2);
    Feed(UnitFrame(0, 0x43, kStatusOk));
    EXPECT_EQ(core.ResyncCount(), 0);
}

TEST_F(RKbdLineCoreTest, OnAUnitOfType12TheFirstResyncAdopts) {
    BringUp(UnitFrame(0, 1, 0, {12, 0, 1, 1, 0xFF, 0xFF}));
    Feed(UnitFrame(0, 0x30, kStatusResync));
    EXPECT_EQ(io.written, std::vector<Bytes>{Written(0x30, 0x00)});
}

TEST_F(RKbdLineCoreTest, TheSixthResyncInARowSendsNoReset) {
    BringUp();
    for (int i = 0; i < 8; ++i) Feed(UnitFrame(0, static_cast<uint8_t>(0x50 + i), kStatusResync));
    EXPECT_EQ(io.written.size(), 5u);
    EXPECT_EQ(core.Sequence().Peek(), 0x57);  // still adopted
}

TEST_F(RKbdLineCoreTest, AbsentDeviceAnswerMarksItsSlot) {
    BringUp();
    ASSERT_TRUE(core.SlotExists(kMsr));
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
    Feed(UnitFrame(0, 3, kStatusBusy));
    EXPECT_TRUE(io.busy);
    EXPECT_TRUE(core.IsLineBlocked());
    EXPECT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    EXPECT_TRUE(core.Pending().keyboardEnable);
    EXPECT_TRUE(core.SlotEnabled(kKeyboard));

    Feed(UnitFrame(0, 4, kStatusOk));
    EXPECT_FALSE(io.busy);
    ASSERT_EQ(io.queued.size(), 1u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x01, 0x01, 0x01}));
    EXPECT_EQ(io.queued[0].clientId, keyboard);
    EXPECT_FALSE(core.Pending().keyboardEnable);
}

// --- configuration reports

TEST_F(RKbdLineCoreTest, ConfigurationReports) {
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
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        EXPECT_TRUE(core.Flags().configured.load()) << c.name;
        EXPECT_EQ(core.Unit().unitType.load(), c.unitType) << c.name;
        EXPECT_EQ(core.Unit().msr.load(), c.msr) << c.name;
        EXPECT_EQ(core.Unit().keylock.load(), c.keylock) << c.name;
        EXPECT_EQ(core.Unit().mainDisplay.load(), c.mainDisplay) << c.name;
        EXPECT_EQ(core.Unit().customerDisplay.load(), c.customerDisplay) << c.name;
        EXPECT_EQ(core.Unit().touchPanel.load(), c.touchPanel) << c.name;
        for (int32_t d = 0; d < kDeviceCount; ++d) EXPECT_EQ(core.SlotExists(d), c.slots[d]) << c.name << d;
        if (c.keylock != 255 && c.report.size() != 9) {  // L = 9 reports no key position
            EXPECT_EQ(core.KeyPosition(), 1u) << c.name;
            EXPECT_EQ(io.positions.back(), std::make_pair(1u, false)) << c.name;  // no pulse
        }
    }
}

TEST_F(RKbdLineCoreTest, ReportSlotsCarryTheirConfigurationBytes) {
    BringUp(UnitFrame(0, 1, 0, {16, 0, 3, 1, 5, 2}));
    EXPECT_EQ(core.SlotConfiguration(kKeyboard), 16u);
    EXPECT_EQ(core.SlotConfiguration(kBuzzer), 16u);
    EXPECT_EQ(core.SlotConfiguration(kMsr), 3u);
    EXPECT_EQ(core.SlotConfiguration(kKeylock), 1u);
    EXPECT_EQ(core.SlotConfiguration(kMainDisplay), 255u);
    EXPECT_EQ(core.SlotConfiguration(kCustomerDisplay), 2u);
    EXPECT_EQ(core.SlotConfiguration(9), 255u);
}

TEST_F(RKbdLineCoreTest, AReportClearsThePendingFlagsOfAbsentDevices) {
    BringUpReady();
    Feed(UnitFrame(0, 1, 0, {16, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const PendingFlags pending = core.Pending();
    EXPECT_FALSE(pending.msrEnable || pending.msrTracks || pending.keylockEnable ||
                 pending.keyPositionRequest);
    EXPECT_TRUE(pending.keyboardEnable);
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
        ASSERT_EQ(core.AddClient(kKeylock, &id, &disabled), OPOS_SUCCESS);
        ASSERT_EQ(core.AddClient(kKeylock, &id, &enabled), OPOS_SUCCESS);
        ASSERT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS);
        io.positions.clear();

        const Bytes answer = UnitFrame(c.device, 9, 0, {c.position});
        core.Receive(answer.data(), answer.size());
        const int line = static_cast<int>(&c - cases);
        if (c.taken != 0) {
            EXPECT_EQ(core.KeyPosition(), c.taken) << line;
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
    const Bytes turn = UnitFrame(kKeylock, 0, 0, {0x07, 0x02});
    Feed(turn);
    EXPECT_EQ(core.KeyPosition(), 3u);
    EXPECT_EQ(io.positions, (std::vector<std::pair<uint32_t, bool>>{{3, true}}));
    Bytes raised = turn;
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
    Add(kCustomerDisplay, &display);
    for (int32_t id : {k1, k2, l1, l2, m}) ASSERT_EQ(core.SetDeviceEnabled(id, true), OPOS_SUCCESS) << id;

    const Bytes key = UnitFrame(kKeyboard, 0, 0, {0x01, 0x02, 0x00});
    const Bytes touch = UnitFrame(kMainDisplay, 0, 0, {0x80, 1, 2, 3, 4});
    const Bytes turn = UnitFrame(kKeylock, 0, 0, {0x02});
    const Bytes track = UnitFrame(kMsr, 0, 0, {0x01, 0x00, 0x02, 0x11, 0x12});
    const Bytes buzzer = UnitFrame(kBuzzer, 0, 0, {0x01});
    const Bytes customer = UnitFrame(kCustomerDisplay, 0, 0, {0x01});
    const Bytes strange = UnitFrame(7, 0, 0, {0x01});
    for (const Bytes& frame : {key, touch, turn, track, buzzer, customer, strange}) Feed(frame);

    EXPECT_EQ(keyboard1.frames, (std::vector<Bytes>{key, touch}));  // the first of two
    EXPECT_TRUE(keyboard2.frames.empty());
    EXPECT_EQ(keylock1.frames, std::vector<Bytes>{turn});  // every keylock client
    EXPECT_EQ(keylock2.frames, std::vector<Bytes>{turn});
    EXPECT_EQ(msr.frames, std::vector<Bytes>{track});
    EXPECT_TRUE(display.frames.empty());
}

TEST_F(RKbdLineCoreTest, InputForADisabledDeviceIsDropped) {
    BringUp();
    RecordingSink sink;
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
    for (const Case& c : cases) {
        FakeLineIo io;
        RKbdLineCore core(io, clock);
        Configure(core, c.report);
        int32_t id = 0;
        ASSERT_EQ(core.AddClient(c.device, &id, nullptr), OPOS_SUCCESS);
        io.queued.clear();
        EXPECT_EQ(core.SetDeviceEnabled(id, c.enable), OPOS_SUCCESS) << c.name;
        std::vector<Bytes> frames;
        for (const auto& queued : io.queued) {
            frames.push_back(queued.frame);
            EXPECT_EQ(queued.clientId, c.device == kMsr && c.enable && c.report.size() != 27 ? 0x30000 : id)
                << c.name;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(core.SlotEnabled(c.device), c.enable) << c.name;
    }
}

TEST_F(RKbdLineCoreTest, DeviceCommandsRefuseUnknownClientsAndAbsentDevices) {
    BringUp(kReport12NoDisplay);
    const int32_t keyboard = Add(kKeyboard);
    const int32_t display = Add(kMainDisplay);  // registered, but the unit has none
    for (int32_t id : {0, 0x70000, -5, keyboard + 1, display}) {
        EXPECT_EQ(core.SetDeviceEnabled(id, true), OPOS_E_ILLEGAL) << id;
        EXPECT_EQ(core.SetResponseMode(id, true), OPOS_E_ILLEGAL) << id;
        EXPECT_EQ(core.ResetDevice(id), OPOS_E_ILLEGAL) << id;
    }
    EXPECT_TRUE(io.queued.empty());
}

TEST_F(RKbdLineCoreTest, MsrTracksAndKeyPositionNeedTheirDevices) {
    BringUp(UnitFrame(0, 1, 0, {16, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(core.SetMsrTracks(3), OPOS_E_ILLEGAL);
    EXPECT_EQ(core.RequestKeyPosition(), OPOS_E_ILLEGAL);
    EXPECT_TRUE(io.queued.empty());
}

TEST_F(RKbdLineCoreTest, AFailedEnableLeavesTheDeviceDisabled) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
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
        EXPECT_EQ(io.queued[0].clientId, id);
    }
}

// On a type-128 unit the main display takes the customer display's device number.
TEST_F(RKbdLineCoreTest, Type128MainDisplayResponseMode) {
    BringUp(UnitFrame(0, 1, 0, {16, 0, 1, 1, 2, 0xFF}));
    const int32_t display = Add(kMainDisplay);
    core.Unit().unitType = kUnitType128;
    EXPECT_EQ(core.SetResponseMode(display, false), OPOS_SUCCESS);
    ASSERT_EQ(io.queued.size(), 1u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x05, 0x03, 0x00}));
}

TEST_F(RKbdLineCoreTest, ResponseModeNeedsAReadyLine) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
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
    EXPECT_EQ(core.Release(buzzer), OPOS_E_ILLEGAL);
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
    EXPECT_EQ(remaining, 2);
    EXPECT_TRUE(io.queued.empty());  // the other keylock client keeps it on
    EXPECT_TRUE(core.SlotEnabled(kKeylock));
    EXPECT_EQ(core.RemoveClient(lock2, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(core.RemoveClient(keyboard, &remaining), OPOS_SUCCESS);
    EXPECT_EQ(remaining, 0);
    ASSERT_EQ(io.queued.size(), 2u);
    EXPECT_EQ(io.queued[0].frame, Queued({0x02, 0x01, 0x00}));
    EXPECT_EQ(io.queued[1].frame, Queued({0x01, 0x01, 0x00}));
    EXPECT_FALSE(core.SlotEnabled(kKeylock));
    EXPECT_FALSE(core.SlotEnabled(kKeyboard));

    const int32_t again = Add(kKeyboard);  // the record is reused
    EXPECT_EQ(again, keyboard);
    EXPECT_EQ(core.RemoveClient(0x10005, &remaining), OPOS_E_FAILURE);
    EXPECT_EQ(remaining, 1);
}

TEST_F(RKbdLineCoreTest, RemoveClientGivesTheSwitchOffsResult) {
    BringUp();
    const int32_t keyboard = Add(kKeyboard);
    ASSERT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    io.queueResult = OPOS_E_FAILURE;
    int32_t remaining = -1;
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
    core.SetModemStatus(0);  // CTS off
    EXPECT_TRUE(core.IsLineBlocked());
    EXPECT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetDeviceEnabled(msr, true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetDeviceEnabled(lock, true), OPOS_SUCCESS);
    EXPECT_EQ(core.SetMsrTracks(7), OPOS_SUCCESS);
    EXPECT_EQ(core.RequestKeyPosition(), OPOS_SUCCESS);
    EXPECT_EQ(core.ResendPending(), OPOS_E_NOHARDWARE);
    EXPECT_EQ(core.RestoreDevices(), OPOS_E_NOHARDWARE);
    EXPECT_TRUE(io.queued.empty());
    PendingFlags pending = core.Pending();
    EXPECT_TRUE(pending.keyboardEnable && pending.msrEnable && pending.keylockEnable && pending.msrTracks &&
                pending.keyPositionRequest);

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
    io.busy = true;
    ASSERT_EQ(core.SetDeviceEnabled(keyboard, true), OPOS_SUCCESS);
    io.busy = false;
    EXPECT_EQ(core.ResendPending(), OPOS_SUCCESS);
    EXPECT_TRUE(io.queued.empty());
    EXPECT_TRUE(core.Pending().keyboardEnable);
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
    ASSERT_EQ(core.Claim(Add(kKeyboard, &sink)), OPOS_SUCCESS);

    core.HandleCtsOn();  // power back: a reset
    ASSERT_EQ(io.written.size(), 1u);
    EXPECT_EQ(io.written[0][4], 0x00);
    Feed(UnitFrame(0, 0, 0));  // configured unit: restored, not asked again
    EXPECT_EQ(io.written.size(), 1u);
    EXPECT_TRUE(core.Flags().ready.load());
    EXPECT_FALSE(io.queued.empty());
}

TEST_F(RKbdLineCoreTest, CtsWithBusySetFreesTheLine) {
    BringUp();
    io.busy = true;
    core.HandleCtsOn();
    EXPECT_FALSE(io.busy);
    EXPECT_TRUE(io.written.empty());  // ready and configured: no reset, no status request
}

TEST_F(RKbdLineCoreTest, WaitReady) {
    EXPECT_EQ(core.WaitReady(), 0);  // no CTS, not ready
    core.SetModemStatus(kModemCts);
    EXPECT_EQ(core.WaitReady(), 1);
    core.Flags().configured = true;
    core.SetModemStatus(0);
    EXPECT_EQ(core.WaitReady(), 1);
    io.powerFailed = true;
    core.ResetWindow().Open(clock.TickCount(), 4500);
    const uint32_t before = clock.TickCount();
    EXPECT_EQ(core.WaitReady(), 0);
    EXPECT_EQ(clock.TickCount(), before);  // power failed: no wait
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
    for (const Case& c : cases) {
        TickWindow window;
        window.Open(c.start, c.timeout);
        EXPECT_TRUE(window.IsOpen());
        EXPECT_EQ(window.Expired(c.now), c.expired) << c.start << " " << c.now;
    }
    TickWindow closed;
    EXPECT_FALSE(closed.Expired(12345));
}

}  // namespace
}  // namespace rkbd
