// The simulated remote keyboard unit against frames built here byte by byte: its answers, its
// refusals, the input it sends for enabled devices and the faults it is scripted with.
#include "tests/sim/remotekeyboard/RemoteKeyboardUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace rkbdsim;
using Bytes = std::vector<uint8_t>;

// A whole frame: 02 L device sequence command/status data... check.
Bytes Frame(uint8_t device, uint8_t sequence, uint8_t command, const Bytes& data = {}) {
    // L is 6 plus the data size because 02, L, device, sequence, command/status and the check byte
    // are six bytes, so L is the whole frame's length. The check byte is the negated byte sum
    // modulo 256, so all bytes of a good frame add up to zero. For the reset acknowledgement 02 06
    // 00 00 00, the sum is 8 and the check byte is 0x100 - 8 = 0xF8.
    Bytes f = {0x02, static_cast<uint8_t>(6 + data.size()), device, sequence, command};
    f.insert(f.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
    f.push_back(static_cast<uint8_t>(-sum));
    return f;
}

// Joins frames so a run of output can be compared in one expectation. The left operand is taken by
// value, so the caller's vector is left as it was.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The unit's answer to a reset: device 0, sequence 0, status 0, and the check byte 0xF8 traced in
// Frame.
const Bytes kResetAck = {0x02, 0x06, 0x00, 0x00, 0x00, 0xF8};

class UnitTest : public testing::Test {
  protected:
    // Plays the host: stamps the next sequence number, as the port server does.
    void Send(uint8_t device, uint8_t command, const Bytes& data = {}) {
        // The frame carries the current number, and only then does the number advance. After 255
        // the next number is 1, never 0, because the unit refuses 0 as a host number.
        Write(Frame(device, sequence, command, data));
        sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
    }
    // Every write carries the test clock `now`, so the frame log and any delayed or split output
    // are timed against it.
    void Write(const Bytes& bytes) { unit.OnWrite(bytes.data(), bytes.size(), now); }
    // Resets the unit and takes its acknowledgement; the host's numbering restarts at 1.
    void Bring() {
        // A reset is accepted at any sequence number, so Bring works whatever the host's numbering
        // has reached.
        Send(kUnit, 0x00);
        ASSERT_EQ(Out(), kResetAck);
        // The unit expects 1 after a reset, and Send has already advanced the host's number past
        // the reset frame's own number.
        sequence = 1;
    }
    // Only the bytes due at `now` come out. Output that is delayed, split or spaced stays queued
    // until `now` is moved on.
    Bytes Out() { return unit.TakeBytes(now); }
    void ExpectNoRefusal() { EXPECT_TRUE(unit.refused().empty()) << unit.DescribeRefusals(); }

    RemoteKeyboardUnit unit;
    // The clock starts at 1000, so frame-log times read as 1000 plus the steps a test adds.
    uint32_t now = 1000;
    uint8_t sequence = 1;
};

// ---- The unit's answers ----

struct AnswerCase {
    const char* name;
    UnitConfig config;
    uint8_t device, command;
    Bytes data;
    // The sequence is always 1 because the case's frame is the first one after Bring.
    Bytes answer;  // 02 L device sequence status data..., sequence 1 and check byte made by Frame
    bool refused;
};

class UnitAnswers : public UnitTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(UnitAnswers, AnswersTheHostFrame) {
    const AnswerCase& c = GetParam();
    unit.SetConfig(c.config);
    Bring();
    Send(c.device, c.command, c.data);
    const Bytes& a = c.answer;
    EXPECT_EQ(Out(), Frame(a[0], 1, a[1], Bytes(a.begin() + 2, a.end())));
    EXPECT_EQ(unit.refused().size(), c.refused ? 1u : 0u) << unit.DescribeRefusals();
    // Frames refused for their command, device or length still use up their number. Only sequence
    // errors and scripted resyncs, tested further on, keep it.
    EXPECT_EQ(unit.expectedSequence(), 2) << "every frame in sequence uses up its number";
}

// The report answers echo these arguments. For kPlain, Full(13, 1, 1, 0, 0) answers with the data
// 13, 0, 1, 1, 0, 0. A kAbsent argument is reported as 0xFF, as ReportOf19 shows.
const UnitConfig kPlain = UnitConfig::Full(13, 1, 1, 0, 0);
const UnitConfig kTouch = UnitConfig::Full(16, 2, 1, 5, kAbsent);
const UnitConfig k128 = UnitConfig::Type128();

// {device, status, data...} of the answer.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitAnswers,
    testing::Values(
        AnswerCase{"ReportShort", UnitConfig::Short(12, 3), kUnit, 0x07, {}, {0, 0, 12, 0, 3}, false},
        AnswerCase{"ReportOf12", kPlain, kUnit, 0x07, {}, {0, 0, 13, 0, 1, 1, 0, 0}, false},
        AnswerCase{"ReportOf19",
                   UnitConfig::Full(16, kAbsent, kAbsent, 5, 1, 19),
                   kUnit,
                   0x07,
                   {},
                   {0, 0, 16, 0, 0xFF, 0xFF, 5, 1, 0, 0, 0, 0, 0, 0, 0},
                   false},
        AnswerCase{"ReportOf26",
                   UnitConfig::Full(13, 2, 1, 3, 0, 26),
                   kUnit,
                   0x07,
                   {},
                   {0, 0, 13, 0, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   false},
        AnswerCase{"ReportOf128",
                   k128,
                   kUnit,
                   0x07,
                   {},
                   {0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   false},
        AnswerCase{
            "ReportOf128WithCustomerDisplay",
            UnitConfig::Type128(true),
            kUnit,
            0x07,
            {},
            {0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            false},
        AnswerCase{"KeyPositionCountsFrom1", kPlain, kUnit, 0x04, {}, {0, 0, 1}, false},
        AnswerCase{"KeyPositionOf128CountsFrom0", k128, kUnit, 0x04, {}, {0, 0, 0}, false},
        AnswerCase{"KeyboardEnable", kPlain, kKeyboard, 0x01, {1}, {1, 0}, false},
        AnswerCase{"MsrEnableWithTracks", kPlain, kMsr, 0x01, {1, 3}, {3, 0}, false},
        AnswerCase{"Typematic", kPlain, kKeyboard, 0x06, {0x2B}, {1, 0}, false},
        AnswerCase{"KeyClickOn", kPlain, kBuzzer, 0x07, {1, 2}, {4, 0}, false},
        AnswerCase{"ToneOff", kPlain, kBuzzer, 0x06, {0}, {4, 0}, false},
        AnswerCase{"ToneOf128", k128, kBuzzer, 0x06, {0xFF, 0, 0x78, 0xFF, 0, 0x78, 0xFF}, {4, 0}, false},
        AnswerCase{
            "DisplayResponseModeNames the display", kPlain, kCustomerDisplay, 0x03, {1, 2}, {5, 0}, false},
        AnswerCase{"DisplayResponseModeOf128", k128, kCustomerDisplay, 0x03, {1}, {5, 0}, false},
        AnswerCase{"TextRow", kPlain, kCustomerDisplay, 0x05, {1, 'H', 'i'}, {5, 0}, false},
        AnswerCase{"TouchAreaRecord", kTouch, kMainDisplay, 0x04, {4, 0, 0, 1, 0, 0, 0, 1, 0}, {6, 0}, false},
        // What the unit does not know or does not have.
        AnswerCase{"UnknownCommand", kPlain, kKeyboard, 0x09, {}, {1, kStatusCommandError}, true},
        AnswerCase{
            "WrongLengthForTheCommand", kPlain, kKeyboard, 0x01, {1, 1}, {1, kStatusCommandError}, true},
        AnswerCase{"DeviceAbove6", kPlain, 7, 0x01, {1}, {7, kStatusCommandError}, true},
        AnswerCase{"TheShapeOf128OnAnotherUnit",
                   kPlain,
                   kCustomerDisplay,
                   0x03,
                   {1},
                   {5, kStatusCommandError},
                   true},
        AnswerCase{"ToneOfAnotherUnitOn128", k128, kBuzzer, 0x06, {4, 1}, {4, kStatusCommandError}, true},
        AnswerCase{"KeyClickOn128", k128, kBuzzer, 0x07, {0}, {4, kStatusCommandError}, true},
        AnswerCase{
            "MsrItDoesNotHave", UnitConfig::Short(13, kAbsent), kMsr, 0x01, {1}, {3, kStatusAbsent}, true},
        AnswerCase{
            "TouchPanelItDoesNotHave", kPlain, kMainDisplay, 0x04, Bytes(9, 1), {6, kStatusAbsent}, true}),
    [](const testing::TestParamInfo<AnswerCase>& info) {
        // gtest parameter names may only hold letters, digits and underscores. Spaces such as
        // those in "DisplayResponseModeNames the display" become '_'.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST_F(UnitTest, KeepsTheSettingsTheHostGave) {
    unit.SetConfig(UnitConfig::Full(16, 2, 1, 5, 0));  // a touch panel and a customer display
    Bring();
    Send(kKeyboard, 0x01, {1});
    Send(kKeylock, 0x01, {1});
    Send(kMsr, 0x01, {1, 6});
    Send(kMainDisplay, 0x01, {1});
    Send(kKeyboard, 0x03, {1});
    Send(kCustomerDisplay, 0x03, {1, 1});  // display 1: the customer display
    Send(kKeyboard, 0x05, {1});
    Send(kKeyboard, 0x06, {0x60});
    Send(kBuzzer, 0x07, {1, 2});
    Send(kBuzzer, 0x08, {1, 1});
    Send(kBuzzer, 0x06, {4, 1});
    // The 0x0C byte is stored as the record's first byte, so the ninth data byte, 8, sits at index
    // 8 of touchAreas[2].
    Send(kMainDisplay, 0x04, {0x0C, 1, 2, 3, 4, 5, 6, 7, 8});  // lowest bit 2: position 2
    Send(kMainDisplay, 0x05, {0x04});
    ExpectNoRefusal();
    const UnitSettings& s = unit.settings();
    EXPECT_TRUE(s.enabled[kKeyboard] && s.enabled[kKeylock] && s.enabled[kMsr] && s.enabled[kMainDisplay]);
    EXPECT_EQ(s.msrTracks, 6);
    EXPECT_EQ(s.responseMode[kKeyboard], 1);
    EXPECT_EQ(s.responseMode[kCustomerDisplay], 1);
    EXPECT_EQ(s.responseMode[kMainDisplay], 0);
    EXPECT_TRUE(s.typematicOn);
    EXPECT_EQ(s.typematicByte, 0x60);
    EXPECT_TRUE(s.keyClickOn);
    EXPECT_EQ(s.keyClickCode, 2);
    EXPECT_TRUE(s.touchClickOn);
    EXPECT_TRUE(s.toneOn);
    // The tone data is kept as the host sent it.
    EXPECT_EQ(s.toneData, (Bytes{4, 1}));
    EXPECT_EQ(s.touchAreasLoaded, 0x04);
    EXPECT_EQ(s.touchAreas[2][8], 8);
    EXPECT_EQ(s.touchAreasSelected, 0x04);

    Send(kMsr, 0x01, {0});
    Send(kBuzzer, 0x07, {0});
    EXPECT_FALSE(unit.Enabled(kMsr));
    EXPECT_EQ(unit.settings().msrTracks, 6) << "a plain disable keeps the tracks";
    EXPECT_FALSE(unit.settings().keyClickOn);

    // A reset takes the unit back to its power-on settings; the host restores them.
    Send(kUnit, 0x00);
    EXPECT_FALSE(unit.Enabled(kKeyboard));
    // A reset does not clear the tracks to 0. It gives back the power-on value 0xFF, the same
    // value the report shows for an absent device.
    EXPECT_EQ(unit.settings().msrTracks, 0xFF);
    EXPECT_EQ(unit.settings().touchAreasLoaded, 0);
    // One reset came from Bring and one from the frame above.
    EXPECT_EQ(unit.resets(), 2);
}

TEST_F(UnitTest, LogsEveryFrameWithItsTimeAndAnswer) {
    Bring();
    now += 40;
    Send(kKeyboard, 0x01, {1});
    // A scripted status changes what the next frame is answered with. The frame log records that
    // answer in `answered`.
    unit.ScriptStatus(kStatusBusy);
    now += 25;
    Send(kBuzzer, 0x06, {4, 1});
    // The three logged frames are Bring's reset at 1000, the keyboard enable at 1040 and the
    // buzzer tone at 1065.
    ASSERT_EQ(unit.frames().size(), 3u);
    EXPECT_EQ(unit.frames()[0].at, 1000u);
    EXPECT_EQ(unit.frames()[1].at, 1040u);
    EXPECT_EQ(unit.frames()[1].bytes, Frame(kKeyboard, 1, 0x01, {1}));
    EXPECT_EQ(unit.frames()[2].at, 1065u);
    EXPECT_EQ(unit.frames()[2].answered, kStatusBusy);
    unit.SetBusy(true, now);
    Send(kUnit, 0x07);
    // All three answers are still queued, because Out was not called after Bring. The report's
    // status byte is busy while its data keeps the default configuration.
    EXPECT_EQ(Out(), Frame(kKeyboard, 1, 0) + Frame(kBuzzer, 2, kStatusBusy) +
                         Frame(kUnit, 3, kStatusBusy, {13, 0, 1, 1, 0xFF, 0xFF}))
        << "a busy unit's report says so too";
    EXPECT_EQ(unit.Count(kBuzzer, 0x06), 1u);
    // The count is 1 because only Bring's frame carried device 0 with command 0x00.
    EXPECT_EQ(unit.Count(kUnit, 0x00), 1u);
    EXPECT_EQ(unit.Count(kUnit, 0x07), 1u);
}

// ---- Sequence numbers ----

TEST_F(UnitTest, CountsSequenceNumbersFrom1And255IsFollowedBy1) {
    Bring();
    // The frames carry 1, 2 … 255 and then 1 again for the 256th. Each is in sequence, so none is
    // refused and the unit next expects 2.
    for (int i = 0; i < 256; ++i) Send(kKeyboard, 0x03, {0});
    ExpectNoRefusal();
    EXPECT_EQ(unit.frames().back().sequence(), 1) << "the 255th frame after 1 wraps to 1";
    EXPECT_EQ(unit.expectedSequence(), 2);
}

TEST_F(UnitTest, AnswersAFrameOutOfOrderWithResyncAndTheNumberItExpects) {
    Bring();
    Send(kKeyboard, 0x01, {1});
    Out();
    Write(Frame(kKeylock, 7, 0x01, {1}));  // 2 expected
    // The resync answer puts the number the unit expects, 2, in its sequence field. This tells the
    // host where to resume.
    EXPECT_EQ(Out(), Frame(kKeylock, 2, kStatusResync));
    EXPECT_FALSE(unit.Enabled(kKeylock)) << "a frame out of order does not act";
    Write(Frame(kKeylock, 0, 0x01, {1}));  // 0 is never a host's number
    EXPECT_EQ(Out(), Frame(kKeylock, 2, kStatusResync));
    // Neither refused frame used up number 2, so the correctly numbered frame below is still
    // taken.
    ASSERT_EQ(unit.refused().size(), 2u);
    EXPECT_EQ(unit.refused()[0].reason, Refusal::kSequence);
    Write(Frame(kKeylock, 2, 0x01, {1}));
    EXPECT_EQ(Out(), Frame(kKeylock, 2, 0));
    EXPECT_TRUE(unit.Enabled(kKeylock));
}

TEST_F(UnitTest, TakesAResetAtAnySequenceAndCountsFrom1Again) {
    Bring();
    Send(kKeyboard, 0x01, {1});
    // Number 77 is far out of order, yet a reset is heard anyway. It does not remove the keyboard
    // answer already queued ahead of it.
    Write(Frame(kUnit, 77, 0x00));
    EXPECT_EQ(Out(), (Frame(kKeyboard, 1, 0)) + kResetAck);
    EXPECT_EQ(unit.expectedSequence(), 1);
    ExpectNoRefusal();
}

// ---- Frames the unit cannot read ----

TEST_F(UnitTest, RefusesWhatIsNoFrameAndReadsOnAtTheNext02) {
    Bring();
    const Bytes good = Frame(kKeyboard, 1, 0x01, {1});
    Bytes badCheck = Frame(kKeyboard, 1, 0x01, {1});
    badCheck.back() ^= 1;
    // The junk is refused as one run of two bytes, as the check at the end shows.
    Write({0x55, 0xAA});                           // junk
    // A length refusal is followed by a junk refusal. The L byte after the rejected 02 is itself
    // discarded while the parser looks for the next 02.
    Write({0x02, 0x05});                           // L below 6
    Write({0x02, 0x7E});                           // L above 125
    Write(badCheck);                               // then the rest of it reads as junk
    Write(Bytes(good.begin(), good.begin() + 3));  // a frame split over two writes
    // The three bytes of the split frame wait in the parser instead of being refused. They
    // complete when the rest arrives.
    EXPECT_EQ(unit.unparsedBytes(), 3u);
    EXPECT_TRUE(Out().empty());
    Write(Bytes(good.begin() + 3, good.end()));
    EXPECT_EQ(Out(), Frame(kKeyboard, 1, 0));
    EXPECT_EQ(unit.unparsedBytes(), 0u);
    EXPECT_TRUE(unit.Enabled(kKeyboard));

    std::vector<Refusal> reasons;
    for (const Refused& r : unit.refused()) reasons.push_back(r.reason);
    EXPECT_EQ(reasons,
              (std::vector<Refusal>{Refusal::kJunk, Refusal::kLength, Refusal::kJunk, Refusal::kLength,
                                    Refusal::kJunk, Refusal::kCheckByte, Refusal::kJunk}))
        << unit.DescribeRefusals();
    EXPECT_EQ(unit.refused()[0].bytes, (Bytes{0x55, 0xAA}));
}

TEST_F(UnitTest, TakesAFrameOf125BytesAndRefusesOneOf126) {
    unit.SetConfig(kPlain);
    Bring();
    // 119 bytes of data make L = 6 + 119 = 125, the largest frame accepted. With 120 bytes, L is
    // 126, the same 0x7E refused in the parsing test.
    Send(kCustomerDisplay, 0x05, Bytes(119, 'x'));
    EXPECT_EQ(Out(), Frame(kCustomerDisplay, 1, 0));
    ExpectNoRefusal();
    // This is the number expected next, so the refusal can only come from the length.
    Write(Frame(kCustomerDisplay, 2, 0x05, Bytes(120, 'x')));
    EXPECT_TRUE(Out().empty());
    ASSERT_FALSE(unit.refused().empty());
    EXPECT_EQ(unit.refused()[0].reason, Refusal::kLength);
}

// ---- Scripted statuses ----

TEST_F(UnitTest, ScriptedResyncAnswersWithoutActingAndKeepsTheNumber) {
    Bring();
    // The second argument makes the resync answer cover the next two frames. Neither frame acts,
    // and neither uses up its number, so the unit still expects 1.
    unit.ScriptStatus(kStatusResync, 2);
    Send(kKeyboard, 0x01, {1});
    Send(kUnit, 0x00);  // the host's reset is answered too: no reset
    EXPECT_EQ(Out(), (Frame(kKeyboard, 1, kStatusResync)) + Frame(kUnit, 2, kStatusResync));
    EXPECT_FALSE(unit.Enabled(kKeyboard));
    EXPECT_EQ(unit.resets(), 1);
    EXPECT_EQ(unit.expectedSequence(), 1);
    ExpectNoRefusal();
}

TEST_F(UnitTest, BusyUnitActsAnswers96AndRaisesCtsWhenFree) {
    Bring();
    // While busy, the unit still carries out each frame but answers it with the busy status.
    unit.SetBusy(true, now);
    Send(kKeyboard, 0x01, {1});
    EXPECT_EQ(Out(), Frame(kKeyboard, 1, kStatusBusy));
    EXPECT_TRUE(unit.Enabled(kKeyboard));
    unit.SetBusy(false, now);
    // Going busy and then free shows on the line as a CTS drop followed by a rise. Both are taken
    // here as two line events.
    const std::vector<LineOutput> out = unit.TakeOutput(now);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].isCts && !out[0].cts);
    EXPECT_TRUE(out[1].isCts && out[1].cts);
    EXPECT_TRUE(unit.Cts());
    Send(kKeyboard, 0x01, {0});
    // Number 2 follows the enable that was answered busy, so a busy answer still uses up its
    // number.
    EXPECT_EQ(Out(), Frame(kKeyboard, 2, 0));
}

TEST_F(UnitTest, ScriptedAbsenceAnswersEachFrameOfTheDevice) {
    Bring();
    // Every frame for this device gets the scripted status instead of acting. The numbers still
    // advance, so neither answer is a refusal.
    unit.SetAbsent(kMsr, kStatusAbsentOther);
    Send(kMsr, 0x01, {1, 3});
    Send(kMsr, 0x01, {0});
    EXPECT_EQ(Out(), (Frame(kMsr, 1, kStatusAbsentOther)) + Frame(kMsr, 2, kStatusAbsentOther));
    EXPECT_FALSE(unit.Enabled(kMsr));
    ExpectNoRefusal();
}

// ---- Resets ----

TEST_F(UnitTest, AcknowledgesAResetAfterItsResetTime) {
    unit.SetResetTime(300);
    // For the 300 ms reset time nothing is answered. A frame heard in that time is refused and
    // left unanswered.
    Send(kUnit, 0x00);
    EXPECT_TRUE(Out().empty());
    now += 299;
    Write(Frame(kUnit, 1, 0x07));
    EXPECT_TRUE(Out().empty());
    ASSERT_EQ(unit.refused().size(), 1u);
    EXPECT_EQ(unit.refused()[0].reason, Refusal::kWhileResetting);
    now += 1;
    // At exactly 300 ms after the reset, the acknowledgement comes out.
    EXPECT_EQ(Out(), kResetAck);
    // The refused frame did not use up number 1, so the same number is taken now.
    Write(Frame(kUnit, 1, 0x07));
    EXPECT_EQ(Out(), Frame(kUnit, 1, 0, {13, 0, 1, 1, 0xFF, 0xFF}));
}

TEST_F(UnitTest, CtsOnlyAcknowledgementDropsAndRaisesCts) {
    // With kCtsOnly the reset is acknowledged on the line alone. CTS drops at once and rises after
    // the reset time, and no frame bytes are sent.
    unit.SetResetAck(ResetAck::kCtsOnly);
    unit.SetResetTime(50);
    Send(kUnit, 0x00);
    std::vector<LineOutput> out = unit.TakeOutput(now);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isCts && !out[0].cts);
    EXPECT_FALSE(unit.Cts());
    now += 50;
    out = unit.TakeOutput(now);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].isCts && out[0].cts);
    EXPECT_TRUE(unit.Cts());
}

TEST_F(UnitTest, SilentUnitsHearButNeverAnswer) {
    // With kNone the unit never finishes its reset, so it sends nothing even 100000 ms later.
    unit.SetResetAck(ResetAck::kNone);
    Send(kUnit, 0x00);
    now += 100000;
    EXPECT_TRUE(unit.TakeOutput(now).empty());
    Write(Frame(kUnit, 1, 0x07));
    // The frame is still refused, because the unit has not come back from its reset.
    EXPECT_EQ(unit.refused().size(), 1u) << "the unit never came back";
    unit.SetResetAck(ResetAck::kFrame);
    // A second reset is heard whatever its number, and this time it is acknowledged.
    Write(Frame(kUnit, 9, 0x00));  // a new reset is heard
    EXPECT_EQ(Out(), kResetAck);

    sequence = 1;
    // Configuration-silent mode mutes only the report. Full silence then mutes even the reset
    // acknowledgement, yet the reset still counts and is logged with kNoAnswer.
    unit.SetConfigurationSilent(true);
    Send(kUnit, 0x07);
    EXPECT_TRUE(Out().empty());
    unit.SetSilent(true);
    Send(kUnit, 0x00);
    EXPECT_TRUE(Out().empty());
    EXPECT_EQ(unit.frames().back().answered, kNoAnswer);
    EXPECT_EQ(unit.resets(), 2);
}

// ---- Input ----

TEST_F(UnitTest, SendsInputOnlyForEnabledDevices) {
    unit.SetConfig(kTouch);
    Bring();
    // With nothing enabled, each input call returns false and no bytes go out.
    EXPECT_FALSE(unit.PressKey(1, 2, now));
    EXPECT_FALSE(unit.Touch(10, 10, false, now));
    EXPECT_FALSE(unit.TurnKey(3, now));
    EXPECT_FALSE(unit.Swipe({Track{2, 0, {1}}}, now));
    EXPECT_TRUE(Out().empty());
    EXPECT_EQ(unit.keyPosition(), 3) << "the key turns whether or not the host listens";

    Send(kKeyboard, 0x01, {1});
    Send(kMainDisplay, 0x01, {1});
    Send(kKeylock, 0x01, {1});
    Out();
    EXPECT_TRUE(unit.PressKey(1, 2, now));
    EXPECT_TRUE(unit.PressKeyNumber(40, now));
    EXPECT_TRUE(unit.Touch(300, 4095, false, now));
    EXPECT_TRUE(unit.Touch(0, 1, true, now));
    EXPECT_TRUE(unit.TurnKey(2, now));
    // Frames the unit sends on its own carry sequence 0 and status 0. A touch coordinate is split
    // into its low 7 bits and then the rest: 300 gives 44, 2 and 4095 gives 0x7F, 0x1F. The flag
    // set on the second touch shows as 0x82 instead of 0x80.
    EXPECT_EQ(Out(), Frame(kKeyboard, 0, 0, {1, 2, 0}) + Frame(kKeyboard, 0, 0, {40, 0}) +
                         Frame(kMainDisplay, 0, 0, {0x80, 44, 2, 0x7F, 0x1F}) +
                         Frame(kMainDisplay, 0, 0, {0x82, 0, 0, 1, 0}) + Frame(kKeylock, 0, 0, {2}));
    Send(kUnit, 0x04);
    // The report carries sequence 4 because the three enables used 1 to 3. It gives the last
    // turned position, 2.
    EXPECT_EQ(Out(), Frame(kUnit, 4, 0, {2}));
    // The last argument is sent in the status position of a device-0 frame.
    EXPECT_TRUE(unit.SendInput(kUnit, {}, now, 0x01));  // the unit asks for a reset
    EXPECT_FALSE(unit.SendInput(kKeyboard, Bytes(250, 0), now)) << "no length byte says 256";
    EXPECT_EQ(Out(), Frame(kUnit, 0, 0x01));
}

TEST_F(UnitTest, KeylockOf128CountsFrom0) {
    unit.SetConfig(k128);
    Bring();
    Send(kKeylock, 0x01, {1});
    Out();
    EXPECT_TRUE(unit.TurnKey(6, now));
    // On this type, TurnKey(6) is sent as 5, and the position report shows the same 5.
    EXPECT_EQ(Out(), Frame(kKeylock, 0, 0, {5}));
    Send(kUnit, 0x04);
    EXPECT_EQ(Out(), Frame(kUnit, 2, 0, {5}));
}

TEST_F(UnitTest, SwipeSendsOneFramePerSelectedTrackInQuickSuccession) {
    Bring();
    // 0x06 sets bits 1 and 2, which select tracks 2 and 3.
    Send(kMsr, 0x01, {1, 0x06});  // tracks 2 and 3
    Out();
    const std::vector<Track> card = {Track{1, 0, {1, 2, 3}}, Track{2, 0, {4, 5}}, Track{3, 1, {}}};
    EXPECT_TRUE(unit.Swipe(card, now, 20));
    // Each track frame carries the track number, the track's second field, the data length and
    // then the data, so track 2 gives 2, 0, 2, 4, 5.
    EXPECT_EQ(Out(), Frame(kMsr, 0, 0, {2, 0, 2, 4, 5})) << "track 1 is not selected";
    now += 19;
    // The 20 passed to Swipe spaces the track frames: nothing comes out at 19 ms, and track 3
    // comes out at 20 ms.
    EXPECT_TRUE(Out().empty());
    now += 1;
    EXPECT_EQ(Out(), Frame(kMsr, 0, 0, {3, 1, 0}));

    Send(kMsr, 0x01, {1, 0x01});
    Out();
    // 0x01 selects only track 1, and the card has no track 1.
    EXPECT_FALSE(unit.Swipe({Track{2, 0, {4}}}, now)) << "no selected track: nothing goes";
}

// ---- Faults on what the unit sends, and time ----

TEST_F(UnitTest, SplitsJunksAndCorruptsItsOutputAsScripted) {
    Bring();
    unit.SetOutputSplit(4, 10);
    unit.JunkBeforeNextFrame({0x11, 0x22});
    unit.CorruptCheckBytes();
    Send(kKeyboard, 0x01, {1});
    Bytes corrupted = Frame(kKeyboard, 1, 0);
    corrupted.back() ^= 0x5A;
    // The first piece holds the two junk bytes and then the frame's first 4 bytes. The remaining
    // bytes follow 10 ms later, with the check byte XORed with 0x5A.
    EXPECT_EQ(Out(), (Bytes{0x11, 0x22, 0x02, 0x06, 0x01, 0x01}));
    now += 10;
    EXPECT_EQ(Out(), Bytes(corrupted.begin() + 4, corrupted.end()));
    // The split setting is turned off explicitly before the check that the other faults are used
    // up.
    unit.SetOutputSplit(0);
    Send(kKeyboard, 0x01, {0});
    EXPECT_EQ(Out(), Frame(kKeyboard, 2, 0)) << "faults are used up";
}

TEST_F(UnitTest, OutputLeavesInOrderAcrossTheClockWrap) {
    // The clock starts 16 ms before uint32_t wraps, so adding 30 below carries it through zero.
    now = 0xFFFFFFF0u;
    Bring();
    Send(kKeyboard, 0x01, {1});
    Out();
    unit.SetAnswerDelay(30);
    Send(kKeyboard, 0x03, {0});
    // The key press is queued behind the answer delayed by 30 ms, so both leave together once the
    // delay is past.
    EXPECT_TRUE(unit.PressKey(1, 1, now));
    EXPECT_TRUE(Out().empty()) << "a key waits behind the delayed answer: the line is first in, first out";
    now += 30;  // past the wrap
    EXPECT_EQ(Out(), Frame(kKeyboard, 2, 0) + Frame(kKeyboard, 0, 0, {1, 1, 0}));
}

TEST_F(UnitTest, HeldAnswersLeaveInOrderOnceReleasedWhileTheFramesActAtOnce) {
    Bring();
    unit.TurnKey(3, now);
    // While answers are held, frames still act at once. Only their answers wait, and input the
    // unit sends on its own goes out as usual.
    unit.HoldAnswers();
    Send(kUnit, 0x04);
    Send(kKeylock, 0x01, {1});
    EXPECT_TRUE(unit.Enabled(kKeylock)) << "the frame acted";
    EXPECT_TRUE(unit.TurnKey(2, now));
    EXPECT_EQ(Out(), Frame(kKeylock, 0, 0, {2})) << "what the unit sends on its own still goes";
    unit.SetAnswerDelay(30);
    // The delay set before release is applied to the held answers from the time of release.
    unit.ReleaseAnswers(now);
    EXPECT_TRUE(Out().empty());
    now += 30;
    // The report was built when its frame arrived, so it shows 3, the position then, not the 2 set
    // afterwards.
    EXPECT_EQ(Out(), Frame(kUnit, 1, 0, {3}) + Frame(kKeylock, 2, 0)) << "the position when it was asked";
    Send(kKeylock, 0x01, {0});
    now += 30;
    // Number 3 follows the two held frames, and this answer is no longer held.
    EXPECT_EQ(Out(), Frame(kKeylock, 3, 0)) << "released for good";
    ExpectNoRefusal();
}

}  // namespace

// ---- The line displays ----

// Both displays' frames carry device 5: the row byte tells the customer display's rows (1..) from the
// main display's (row x 16); row 4 carries the descriptor bitmaps.
TEST_F(UnitTest, DisplaysShowTheirRowsDescriptorsAndBlankOnReset) {
    unit.SetConfig(UnitConfig::Full(13, 1, 1, 0, 1));
    Send(kCustomerDisplay, 0x05, {0x01, 'A', 'B'});
    Send(kCustomerDisplay, 0x08, {0x01, 1, 2});
    Send(kCustomerDisplay, 0x05, {0x20, 'M', 'a', 'i', 'n'});
    // Row 0x40 is row 4 × 16 on the main display, which carries the descriptor bitmap. The 0x05
    // command sets which descriptors are on, and the 0x08 command below sets which blink.
    Send(kCustomerDisplay, 0x05, {0x40, 0x80, 0x00, 0x01});
    Send(kCustomerDisplay, 0x08, {0x40, 0x00, 0x00, 0x01});
    Send(kCustomerDisplay, 0x05, {0x21, 'x'});  // a main display row with a low nibble: not shown
    ExpectNoRefusal();
    const DisplayShown& customer = unit.Display(kCustomerDisplay);
    // Both are references into the unit, so the checks after the reset below see the blanked
    // state.
    const DisplayShown& main = unit.Display(kMainDisplay);
    EXPECT_EQ(customer.Text(1), "AB");
    EXPECT_EQ(customer.attributes.at(1), (Bytes{1, 2}));
    EXPECT_EQ(customer.rowFrames, 2u);
    EXPECT_EQ(main.Text(2), "Main");
    EXPECT_EQ(main.Text(1), "");
    EXPECT_EQ(main.descriptorOn, (Bytes{0x80, 0x00, 0x01}));
    EXPECT_EQ(main.descriptorBlink, (Bytes{0x00, 0x00, 0x01}));
    EXPECT_EQ(main.rowFrames, 3u);

    Send(kCustomerDisplay, 0x00, {2});  // the main display's reset blanks it alone
    EXPECT_EQ(main.resets, 1);
    EXPECT_TRUE(main.text.empty());
    EXPECT_EQ(customer.resets, 0);
    EXPECT_EQ(customer.Text(1), "AB");
}
