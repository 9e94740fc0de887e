// The simulated scale and scanner unit against records built here: its announcement, its answers and
// acknowledgements, its refusals of what a host must not send, and the faults it is scripted with.
#include "tests/sim/scalescanner/ScaleScannerUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace sssim;

// kSelectorA is kept in settings().selectors[0] and kSelectorC in selectors[2], and a setting
// record that follows fills data at the current selection, as KeepsTheSettingsUntilReinitialised
// checks.
constexpr char kSelectorA[] = "0^pAd";
constexpr char kSelectorC[] = "0^pCd";
// Long enough to be taken; the shorter "0^`1" is refused as unknown.
constexpr char kSettingText[] = "0^`12345";

class UnitTest : public testing::Test {
  protected:
    void Write(const std::string& bytes) {
        // One write stamped with the current now, with nothing added, so a record is taken only
        // once a CR arrives in this write or a later one.
        unit.OnWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
    }
    void Send(const std::string& record) { Write(record + "\r"); }
    std::string Out() {
        // Only what the unit has released by now comes back, so delayed or split output appears
        // only after the test advances now.
        const std::vector<uint8_t> bytes = unit.TakeBytes(now);
        return std::string(bytes.begin(), bytes.end());
    }
    // The host opens its port: DTR and RTS up, RTS dropped, both up with the line settings.
    void OpenPort() {
        // Both lines rise twice, which lineRises() counts as 2; the announcement delay runs from
        // the time both are up.
        unit.OnConnected(now);
        unit.OnLines(true, true, now);
        unit.OnLines(true, false, now);
        unit.OnLines(true, true, now);
    }
    std::vector<Refusal> Reasons() const {
        // Reduces the refusal log to its reasons, in logged order, so tests compare against a
        // plain vector.
        std::vector<Refusal> reasons;
        for (const Refused& r : unit.refused()) reasons.push_back(r.reason);
        return reasons;
    }
    void ExpectNoRefusal() { EXPECT_TRUE(unit.refused().empty()) << unit.DescribeRefusals(); }

    ScaleScannerUnit unit;
    // 0xFFFFFF00 is 256 ticks short of the 32-bit wrap, so any test that advances more than 256
    // checks the unit across it; the 599 ticks of the reinitialise test end at 0x157.
    uint32_t now = 0xFFFFFF00u;  // the unit's times wrap as the tick count does
};

// ---- The host's records and the unit's answers ----

struct AnswerCase {
    const char* name;
    const char* record;  // without CR
    const char* answer;  // what the unit sends back, CRs included
    // The classification the unit logs; the three scale records all log as kScale.
    HostCommand command;
    bool scannerOn;  // afterwards
};

class UnitAnswers : public UnitTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(UnitAnswers, AnswersTheHostRecord) {
    // Each row runs on a fresh fixture, so this record is the only one in the log and the scanner
    // starts off.
    const AnswerCase& c = GetParam();
    Send(c.record);
    EXPECT_EQ(Out(), c.answer);
    ASSERT_EQ(unit.records().size(), 1u);
    const HostRecord& taken = unit.records()[0];
    EXPECT_EQ(taken.text, c.record);
    EXPECT_EQ(taken.command, c.command) << HostCommandName(taken.command);
    EXPECT_EQ(taken.at, now);
    // The log keeps the answer without its CR; an empty answer, as for "f", is compared as empty
    // with nothing added.
    EXPECT_EQ(taken.answer + (taken.answer.empty() ? "" : "\r"), c.answer);
    EXPECT_EQ(unit.ScannerOn(), c.scannerOn);
    ExpectNoRefusal();
}

// Row names become the test names through the lambda; the scale rows answer from the scale's
// default state, which this test never changes.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitAnswers,
    testing::Values(AnswerCase{"ScannerOn", "01", "00\r", HostCommand::kScannerOn, true},
                    AnswerCase{"ScannerOff", "06", "00\r", HostCommand::kScannerOff, false},
                    AnswerCase{"Identify", "00", "[T2906E5-0101\r", HostCommand::kIdentify, false},
                    AnswerCase{"Reinitialise", "f", "", HostCommand::kReinitialise, false},
                    AnswerCase{"Selector", kSelectorA, "00\r", HostCommand::kSelector, false},
                    AnswerCase{"Setting", kSettingText, "00\r", HostCommand::kSetting, false},
                    AnswerCase{"ScaleStatus", "13", "1310004\r", HostCommand::kScale, false},
                    AnswerCase{"ScaleWeight", "11", "1101234\r", HostCommand::kScale, false},
                    AnswerCase{"ScaleZero", "1Z", "110\r", HostCommand::kScale, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// ---- Strict reading of the host's bytes ----

struct RefusalCase {
    const char* name;
    std::string bytes;
    // Reasons in the order the unit logged them.
    std::vector<Refusal> refused;
    size_t taken;  // records taken besides
};

class UnitRefusals : public UnitTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(UnitRefusals, RefusesWhatAHostMustNotSend) {
    const RefusalCase& c = GetParam();
    // The whole case goes in as one write, so the unit itself must split a refused record from a
    // good one after it.
    Write(c.bytes);
    EXPECT_EQ(Reasons(), c.refused) << unit.DescribeRefusals();
    EXPECT_EQ(unit.records().size(), c.taken);
    // Whatever was refused, no byte of it may stay waiting for a CR.
    EXPECT_EQ(unit.unparsedBytes(), 0u);
    const std::string out = Out();
    // Each taken record in these cases is "01", answered "00" CR; refused records add nothing.
    EXPECT_EQ(out, c.taken == 0 ? "" : "00\r") << "refused records are not answered";
}

// Exactly kLongestHostRecord bytes: with its CR this stays within the limit and fails only as
// unknown text, while two more bytes make it too long.
const std::string kLongest(kLongestHostRecord, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, UnitRefusals,
    testing::Values(RefusalCase{"LoneCr", "\r", {Refusal::kEmpty}, 0},
                    RefusalCase{"ControlByte", std::string("0\x01") + "1\r", {Refusal::kNotPrintable}, 0},
                    RefusalCase{"LineFeedBeforeCr", "01\n\r", {Refusal::kNotPrintable}, 0},
                    RefusalCase{"HighByte", "0\x80\r", {Refusal::kNotPrintable}, 0},
                    RefusalCase{"UnknownFirstCharacter", "B123\r", {Refusal::kUnknown}, 0},
                    RefusalCase{"UnknownScaleCommand", "12\r", {Refusal::kUnknown}, 0},
                    RefusalCase{"SelectorOfE", "0^pEd\r", {Refusal::kUnknown}, 0},
                    RefusalCase{"ShortSettingText", "0^`1\r", {Refusal::kUnknown}, 0},
                    RefusalCase{"LongestIsOnlyUnknown", kLongest + "\r", {Refusal::kUnknown}, 0},
                    RefusalCase{"OneOverTheLongest", kLongest + "xx\r", {Refusal::kTooLong}, 0},
                    RefusalCase{
                        "ALongRecordThenAGoodOne", std::string(400, 'x') + "\r01\r", {Refusal::kTooLong}, 1},
                    RefusalCase{"AFaultDoesNotSpoilTheNext", "0\x02\r01\r", {Refusal::kNotPrintable}, 1}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(UnitTest, KeepsAPartRecordUntilItsCrAndNoMoreThanARecord) {
    // Records may arrive a byte per write; unparsedBytes counts the bytes held while their CR is
    // awaited.
    Write("0");
    EXPECT_EQ(unit.unparsedBytes(), 1u);
    EXPECT_EQ(Out(), "");
    Write("1");
    Write("\r");
    EXPECT_EQ(Out(), "00\r");
    EXPECT_EQ(unit.unparsedBytes(), 0u);

    // A record that never ends is refused once, as soon as it can no longer be one, and kept no
    // further; the rest of it up to its CR goes too.
    for (int i = 0; i < 100; ++i) Write("yyyyyyyyyy");
    // 1000 bytes without a CR are refused once, and the held bytes stay within one record's
    // length.
    EXPECT_LE(unit.unparsedBytes(), kLongestHostRecord);
    EXPECT_EQ(Reasons(), std::vector<Refusal>{Refusal::kTooLong});
    // The CR after "yyy" closes the refused record without a second refusal, and "06" after it is
    // taken and answered.
    Write("yyy\r06\r");
    EXPECT_EQ(Out(), "00\r");
    EXPECT_EQ(unit.refused().size(), 1u);
    EXPECT_EQ(unit.Count(HostCommand::kScannerOff), 1u);
}

// ---- Acknowledgements ----

TEST_F(UnitTest, ANegativeOrWithheldAcknowledgementLeavesTheUnitAsItWas) {
    // A negative acknowledgement answers "001" instead of "00", and the scanner stays off.
    unit.SetAck(HostCommand::kScannerOn, Ack::kNegative);
    Send("01");
    EXPECT_EQ(Out(), "001\r");
    EXPECT_FALSE(unit.ScannerOn());

    // Withheld sends nothing at all, yet the record is still logged.
    unit.SetAck(HostCommand::kScannerOn, Ack::kWithheld);
    Send("01");
    EXPECT_EQ(Out(), "");
    EXPECT_FALSE(unit.ScannerOn());
    EXPECT_EQ(unit.records().back().answer, "") << "the log shows the record went unanswered";

    // Acknowledgements are kept per command: restoring kScannerOn leaves kSelector negative, and
    // its refusal leaves selectors[0] empty.
    unit.SetAck(HostCommand::kScannerOn, Ack::kPositive);
    unit.SetAck(HostCommand::kSelector, Ack::kNegative);
    Send("01");
    Send(kSelectorA);
    EXPECT_EQ(Out(), "00\r001\r") << "each command has its own acknowledgement";
    EXPECT_TRUE(unit.ScannerOn());
    EXPECT_EQ(unit.settings().selectors[0], "");
    ExpectNoRefusal();
}

TEST_F(UnitTest, ScriptedAcknowledgementsComeFirstAndThenTheSetOne) {
    // Scripted acknowledgements queue per command and are used once each, in order; when the queue
    // is empty the set one, positive by default, applies. The three sends give nothing, then
    // "001", then "00".
    unit.ScriptAck(HostCommand::kSetting, Ack::kWithheld);
    unit.ScriptAck(HostCommand::kSetting, Ack::kNegative);
    for (int i = 0; i < 3; ++i) Send(kSettingText);
    EXPECT_EQ(Out(), "001\r00\r");
    // The withheld identification sends nothing and is not counted by announcements(); the second
    // "00" is answered and counted, giving 1.
    unit.ScriptAck(HostCommand::kIdentify, Ack::kWithheld);
    Send("00");
    Send("00");
    EXPECT_EQ(Out(), "[T2906E5-0101\r");
    EXPECT_EQ(unit.announcements(), 1);
}

// ---- Scanner settings and re-initialisation ----

TEST_F(UnitTest, KeepsTheSettingsUntilReinitialised) {
    // A selector record picks the slot the following setting fills: kSelectorA slot 0 and
    // kSelectorC slot 2, and selection stays at the last one picked.
    Send(kSelectorA);
    Send(kSettingText);
    Send(kSelectorC);
    Send("0^`abcdef");
    EXPECT_EQ(Out(), "00\r00\r00\r00\r");
    EXPECT_EQ(unit.settings().selectors[0], kSelectorA);
    EXPECT_EQ(unit.settings().data[0], kSettingText);
    EXPECT_EQ(unit.settings().selectors[2], kSelectorC);
    EXPECT_EQ(unit.settings().data[2], "0^`abcdef");
    EXPECT_EQ(unit.settings().selection, 2);
    Send("01");
    EXPECT_TRUE(unit.ScannerOn());

    // Advancing now gives "f" a time of its own, so RecordsSince, which includes records at the
    // given time, starts with it.
    now += 50;
    const uint32_t reinitialisedAt = now;
    Send("f");
    // This "00" CR answers the "01" sent above; "f" itself sends no answer, as the Reinitialise
    // row of the table shows.
    EXPECT_EQ(Out(), "00\r");
    EXPECT_FALSE(unit.ScannerOn());
    EXPECT_EQ(unit.settings().selectors[0], "");
    EXPECT_EQ(unit.settings().data[2], "");
    EXPECT_EQ(unit.reinitialisations(), 1);

    // What a host replays after re-initialising, as the log shows it.
    Send("01");
    Send(kSelectorA);
    Send(kSettingText);
    const std::vector<HostRecord> since = unit.RecordsSince(reinitialisedAt);
    // Four records: the "f" and the three replayed after it.
    ASSERT_EQ(since.size(), 4u);
    EXPECT_EQ(since[0].command, HostCommand::kReinitialise);
    EXPECT_EQ(since[3].text, kSettingText);
    ExpectNoRefusal();
}

TEST_F(UnitTest, RefusesRecordsDuringTheReinitialiseTime) {
    // Records are refused for 600 ticks after "f": at 599 "01" is refused with
    // kWhileReinitialising and gets no reply, and at 600 it is taken. From the fixture's start
    // this window crosses the wrap.
    unit.SetReinitialiseTime(600);
    Send("f");
    now += 599;
    Send("01");
    EXPECT_EQ(Reasons(), std::vector<Refusal>{Refusal::kWhileReinitialising});
    now += 1;
    Send("01");
    EXPECT_EQ(Out(), "00\r");
    EXPECT_TRUE(unit.ScannerOn());
}

// ---- The announcement ----

TEST_F(UnitTest, AnnouncesItselfOnceTheHostsLinesHaveSettled) {
    OpenPort();
    EXPECT_EQ(unit.lineRises(), 2);
    // The announcement comes exactly kAnnounceDelayMs after the lines settle, not a tick sooner,
    // and only once per opening.
    now += kAnnounceDelayMs - 1;
    EXPECT_EQ(Out(), "");
    now += 1;
    EXPECT_EQ(Out(), "[T2906E5-0101\r");
    EXPECT_EQ(unit.announcements(), 1);
    now += 10000;
    EXPECT_EQ(Out(), "") << "once per opening";

    // Lines that drop before the delay has passed stop the announcement; a new connection makes one.
    unit.OnLines(false, false, now);
    // Reopening after both lines dropped arms a new announcement; RTS dropping 50 ticks in cancels
    // it, and raising RTS again starts a full delay anew.
    OpenPort();
    now += 50;
    unit.OnLines(true, false, now);
    now += kAnnounceDelayMs;
    EXPECT_EQ(Out(), "");
    unit.OnLines(true, true, now);
    now += kAnnounceDelayMs;
    EXPECT_EQ(Out(), "[T2906E5-0101\r");

    // With line announcements off, opening the port sends nothing, but "00" is still answered,
    // with the identification text set here.
    unit.SetAnnounceOnLines(false);
    unit.SetIdentification("[t2906e5-99");
    OpenPort();
    now += kAnnounceDelayMs;
    EXPECT_EQ(Out(), "");
    Send("00");
    EXPECT_EQ(Out(), "[t2906e5-99\r");
}

// ---- The scale ----

TEST_F(UnitTest, AnswersTheScaleFromItsStateTableAndScript) {
    // The scale's fields feed the "13" and "11" answers; with these values they become "1300002"
    // and "11012345".
    unit.scale().weightUnit = '0';
    unit.scale().statusDigit = '2';
    unit.scale().weight = "012345";
    Send("13");
    Send("11");
    EXPECT_EQ(Out(), "1300002\r11012345\r");

    // The answer table overrides the scale for a record: an empty entry means no reply, and "1X",
    // unknown otherwise, is answered from its entry without a refusal.
    unit.SetScaleAnswer("11", "11999");
    unit.SetScaleAnswer("1Z", "");
    unit.SetScaleAnswer("1X", "1X7");
    Send("11");
    Send("1Z");
    Send("1X");
    EXPECT_EQ(Out(), "11999\r1X7\r") << "the table answers, and says when not to";

    // Scripts for a record are used once each, in order, before the scale: an empty script sends
    // nothing, and a CR inside a script sends two records. The fourth "13" falls back to the scale
    // state set above.
    unit.Script("13", "1310001");
    unit.Script("13", "");
    unit.Script("13", "1310004\r1101111");
    for (int i = 0; i < 4; ++i) Send("13");
    EXPECT_EQ(Out(), "1310001\r1310004\r1101111\r1300002\r") << "scripts in order, then the scale";

    // A script makes otherwise unknown text a record the unit takes, logged as kScripted.
    unit.Script("hello", "1100007");
    Send("hello");
    EXPECT_EQ(Out(), "1100007\r");
    EXPECT_EQ(unit.records().back().command, HostCommand::kScripted);
    // The script replaces only the reply: the scanner still switches on though "001" went back.
    unit.Script("01", "001");
    Send("01");
    EXPECT_EQ(Out(), "001\r");
    EXPECT_TRUE(unit.ScannerOn()) << "a scripted answer does not change what the record does";
    ExpectNoRefusal();
}

// ---- What the unit sends on its own ----

TEST_F(UnitTest, ScansOnlyWhileTheScannerIsOn) {
    // Scan fails while the scanner is off and sends nothing.
    EXPECT_FALSE(unit.Scan("A012345678905", now));
    EXPECT_EQ(Out(), "");
    Send("01");
    Out();
    std::string expected;
    // Each prefix in kLabelPrefixes goes out as one record: prefix, data and CR.
    for (const LabelPrefix& p : kLabelPrefixes) {
        ASSERT_TRUE(unit.Scan(Label(p.prefix, "4901234567894"), now));
        expected += std::string(p.prefix) + "4901234567894\r";
    }
    // TwoLabels joins two labels into one record with a single CR at its end, as the expected text
    // shows.
    const std::string twoEan13 = TwoLabels(Label("F", "4901234567894"), Label("F", "4912345678904"));
    ASSERT_TRUE(unit.Scan(twoEan13, now));
    ASSERT_TRUE(unit.Scan(Label(kTwoEanPrefix, "4901234567894491234567890"), now));
    expected += "F4901234567894F4912345678904\rC4901234567894491234567890\r";
    EXPECT_EQ(Out(), expected);
}

TEST_F(UnitTest, SendsAnyRecordRawBytesAndSplitRecords) {
    // SendRecord is not held to the host's record limit: 300 bytes go out with their CR, while
    // SendRaw adds no CR.
    unit.SendRecord(std::string(300, '1'), now);
    unit.SendRaw({'A', '1', '2'}, now);
    EXPECT_EQ(Out(), std::string(300, '1') + "\rA12");

    // Output goes in pieces of 2 bytes every 5 ticks: "11012" CR comes out as "11", then "01" at
    // 5, then "2" CR at 10.
    unit.SetOutputSplit(2, 5);
    unit.SendRecord("11012", now);
    EXPECT_EQ(Out(), "11");
    now += 5;
    EXPECT_EQ(Out(), "01");
    now += 5;
    EXPECT_EQ(Out(), "2\r");

    // With splitting off, an answer delay of 30 holds the "11" answer until 30 ticks after the
    // record.
    unit.SetOutputSplit(0);
    unit.SetAnswerDelay(30);
    Send("11");
    now += 29;
    EXPECT_EQ(Out(), "");
    now += 1;
    EXPECT_EQ(Out(), "1101234\r");
}

TEST_F(UnitTest, CtsAbsentDroppedAndPowerCycled) {
    auto ctsChanges = [&] {
        // Collects only the CTS changes from the line output taken up to now, in order.
        std::vector<bool> changes;
        for (const LineOutput& o : unit.TakeOutput(now)) {
            if (o.isCts) changes.push_back(o.cts);
        }
        return changes;
    };
    EXPECT_TRUE(unit.Cts());
    // Dropping CTS changes only what the host sees; records are still taken and answered.
    unit.SetCts(false, now);
    EXPECT_EQ(ctsChanges(), std::vector<bool>{false});
    EXPECT_FALSE(unit.Cts());
    Send("01");
    EXPECT_EQ(Out(), "00\r") << "the unit still hears the host";
    unit.SetCts(true, now);
    EXPECT_EQ(ctsChanges(), std::vector<bool>{true});

    // DropCts lowers CTS now and raises it again once 500 ticks have passed, seen when output is
    // taken at that time.
    unit.DropCts(500, now);
    EXPECT_EQ(ctsChanges(), std::vector<bool>{false});
    now += 499;
    Send("11");
    EXPECT_EQ(Out(), "1101234\r") << "answers do not wait for CTS to come back";
    now += 1;
    EXPECT_EQ(ctsChanges(), std::vector<bool>{true});

    OpenPort();
    now += kAnnounceDelayMs;
    Out();
    Send(kSelectorA);
    Out();
    // A power cycle drops CTS, switches the scanner off and clears the settings; while off,
    // records are refused with kPoweredOff and Scan fails. Since the port stayed open, power
    // returning at 1000 is followed by an announcement after the usual delay, the second one
    // counted.
    unit.PowerCycle(1000, now);
    EXPECT_EQ(ctsChanges(), std::vector<bool>{false});
    EXPECT_FALSE(unit.ScannerOn());
    EXPECT_EQ(unit.settings().selectors[0], "");
    Send("01");
    EXPECT_EQ(Reasons(), std::vector<Refusal>{Refusal::kPoweredOff});
    EXPECT_FALSE(unit.Scan("A1", now));
    now += 1000;
    EXPECT_EQ(ctsChanges(), std::vector<bool>{true});
    now += kAnnounceDelayMs;
    EXPECT_EQ(Out(), "[T2906E5-0101\r") << "back on, it announces itself to the open port";
    EXPECT_EQ(unit.announcements(), 2);
}

TEST_F(UnitTest, AnUnpoweredUnitIsAbsentUntilPoweredOn) {
    OpenPort();
    // Unpowered, the unit neither announces to the open port nor answers, however long the wait,
    // and keeps CTS low.
    unit.SetPowered(false, now);
    now += 100000;
    Send("00");
    EXPECT_EQ(Out(), "") << "neither the announcement nor an answer";
    EXPECT_FALSE(unit.Cts());
    EXPECT_EQ(Reasons(), std::vector<Refusal>{Refusal::kPoweredOff});

    unit.SetPowered(true, now);
    // Once power is back, CTS reads high after the line output is taken, and the announcement
    // follows the delay counted from power-on.
    unit.TakeOutput(now);
    EXPECT_TRUE(unit.Cts());
    now += kAnnounceDelayMs;
    EXPECT_EQ(Out(), "[T2906E5-0101\r");
}

TEST_F(UnitTest, CtsScriptedOffStaysOffThroughAPowerCycle) {
    // CTS forced off by SetCts stays off when the power cycle ends, and a later SetCts(false)
    // cancels the return DropCts had scheduled.
    unit.SetCts(false, now);
    unit.PowerCycle(100, now);
    now += 100;
    unit.TakeOutput(now);
    EXPECT_FALSE(unit.Cts());
    unit.DropCts(10, now);
    unit.SetCts(false, now);
    now += 10;
    unit.TakeOutput(now);
    EXPECT_FALSE(unit.Cts()) << "SetCts overrides a pending return";
}

}  // namespace
