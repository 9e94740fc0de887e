// The tone indicator testers' handlers, in both editions, against a scripted window and control
// object: what Open does on success and failure, the after-call display, the tone setters and
// property boxes with their read-back, the sound arguments, the event log, and a call that fails
// below the OPOS level leaving the last value shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testers/tone/core/ToneTesterRules.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::tone::Edition;
using testerstest::Calls;
using testerstest::ScriptedDevice;
using testerstest::ScriptedView;

// A control object whose named members fail as automation errors do.
class FailingDevice : public ScriptedDevice {
  public:
    // Only names listed in failing throw, standing in for an automation error beneath the OPOS
    // result codes; every other read passes through to the scripted values.
    int32_t GetNumber(const std::string& property) override {
        if (failing.count(property)) throw std::runtime_error("automation error");
        return ScriptedDevice::GetNumber(property);
    }
    // Writes fail the same way, so a property listed in failing can be neither set nor read back;
    // the base write is never reached for it.
    void SetNumber(const std::string& property, int32_t value) override {
        if (failing.count(property)) throw std::runtime_error("automation error");
        ScriptedDevice::SetNumber(property, value);
    }
    // Property names, not control names; it starts empty, so a plain Tester fails nothing.
    std::set<std::string> failing;
};

struct Tester {
    // The default is the common edition, so tests that never name an edition exercise
    // ToneCommonTester's handlers.
    explicit Tester(Edition edition = Edition::Common) : rules(edition, view, device) {}
    std::string Box(const std::string& name) const { return view.Text(name); }

    // view and device must stay declared before rules: members are built in declaration order, and
    // rules is handed references to both while being built.
    ScriptedView view;
    FailingDevice device;
    testers::tone::ToneTesterRules rules;
};

TEST(ToneTesterRulesTest, OpenTakesTheDefaultNameAndAFailureEndsOnlyTheCommonEdition) {
    struct Case {
        Edition edition;
        const char* answer;
        int32_t result;
        const char* opened;
        const char* resultCodeBox;  // the common edition shows Open's answer, the family ResultCode
        bool ends;
    };
    // Five cases: two successful common opens, one failing common open that ends the program, and
    // two family opens whose ResultCode box shows 106 whatever Open answered.
    const Case cases[] = {
        {Edition::Common, "", 0, "Open(DefaultToneIndicator)", "0", false},
        {Edition::Common, "Buzzer", 0, "Open(Buzzer)", "0", false},
        {Edition::Common, "", 109, "Open(DefaultToneIndicator)", "109", true},
        {Edition::Family, "", 109, "Open(DefaultToneIndicator)", "106", false},
        {Edition::Family, "Buzzer", 0, "Open(Buzzer)", "106", false},
    };
    for (const Case& c : cases) {
        Tester t(c.edition);
        // One scripted answer for the device name prompt; an empty answer stands for taking the
        // offered default, which the call text shows as DefaultToneIndicator.
        t.view.answers = {c.answer};
        t.device.results["Open"] = {c.result};
        // ResultCode is 106 and differs from each Open answer (0 or 109), so the box shows which
        // source the edition reads: 109 from Open in the common case, 106 from the property in the
        // family case.
        t.device.properties["ResultCode"] = int32_t{106};
        t.device.properties["ResultCodeExtended"] = int32_t{7};
        t.rules.Open();
        // Exactly one prompt: Open asks only for the device name, even when it fails.
        ASSERT_EQ(t.view.prompts.size(), 1u);
        EXPECT_EQ(t.view.prompts[0].prompt, "Input DeviceName");
        EXPECT_EQ(t.view.prompts[0].title, std::optional<std::string>("Device Name"));
        // Calls lists only the method calls, so property reads made after a successful Open do not
        // appear here.
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.opened});
        EXPECT_EQ(t.Box("TxtReturnValue"), std::to_string(c.result));
        EXPECT_EQ(t.Box("TxtResultCode"), c.resultCodeBox) << c.opened;
        EXPECT_EQ(t.Box("TxtResultCodeExtended"), "7");
        // The empty check comes first because back() on an empty log is undefined; a run that
        // writes nothing to the log counts as not ended.
        const bool ended = !t.view.log.empty() && t.view.log.back() == "Exit";
        EXPECT_EQ(ended, c.ends) << c.opened;
        if (c.ends) {
            // The failure message must be the entry just before Exit; a log that ends the program
            // therefore has at least these two entries.
            EXPECT_EQ(t.view.log[t.view.log.size() - 2], "Message [ToneCommonTester] Open ToneIndicator Device Failed");
            EXPECT_EQ(t.Box("LblPitch"), "") << "nothing read from a device that did not open";
        } else {
            EXPECT_EQ(t.Box("LblPitch"), "Pitch(False)");
        }
    }
}

TEST(ToneTesterRulesTest, ASuccessfulOpenFillsTheMirrorsLabelsAndToneBoxesFromTheDevice) {
    Tester t;
    // Flags and numbers share one map; the tone numbers differ from one another, so a box filled
    // from the wrong property would show up.
    t.device.properties = {
        {"Claimed", true},      {"DeviceEnabled", false}, {"FreezeEvents", true}, {"CapPitch", true},
        {"CapVolume", false},   {"AsyncMode", true},      {"InterToneWait", 50},  {"Tone1Pitch", 440},
        {"Tone1Duration", 200}, {"Tone1Volume", 100},     {"Tone2Pitch", 880},    {"Tone2Duration", 300},
        {"Tone2Volume", 90},
    };
    t.view.checked["ChkDeviceEnabled"] = true;  // left from before: the device's value wins
    t.rules.Open();
    EXPECT_TRUE(t.view.Checked("ChkClaimed"));
    EXPECT_FALSE(t.view.Checked("ChkDeviceEnabled"));
    EXPECT_TRUE(t.view.Checked("ChkFreezeEvents"));
    EXPECT_TRUE(t.view.Checked("ChkAsyncMode"));
    // CapPitch true and CapVolume false give the two label forms, True and False.
    EXPECT_EQ(t.Box("LblPitch"), "Pitch(True)");
    EXPECT_EQ(t.Box("LblVolume"), "Volume(False)");
    const std::vector<std::pair<const char*, const char*>> boxes = {
        {"TxtInterToneWait", "50"}, {"TxtTone1Pitch", "440"}, {"TxtTone1Duration", "200"},
        {"TxtTone1Volume", "100"},  {"TxtTone2Pitch", "880"}, {"TxtTone2Duration", "300"},
        {"TxtTone2Volume", "90"},
    };
    for (const auto& [box, text] : boxes) EXPECT_EQ(t.Box(box), text) << box;
    // The tone properties are read in the order the window lists them.
    std::vector<std::string> reads;
    // rfind at position 0 is a prefix test; InterToneWait passes the Tone filter because its name
    // contains Tone, which is why it heads the expected list.
    for (const std::string& entry : t.device.log) {
        if (entry.rfind("Get ", 0) == 0 && entry.find("Tone") != std::string::npos) reads.push_back(entry);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"Get InterToneWait", "Get Tone1Pitch", "Get Tone1Duration",
                                               "Get Tone1Volume", "Get Tone2Pitch", "Get Tone2Duration",
                                               "Get Tone2Volume"}));
}

TEST(ToneTesterRulesTest, EachMethodButtonShowsItsAnswerAndTheResultCodes) {
    struct Case {
        Edition edition;
        // A pointer to a handler lets one table drive every button; it is called on each case's
        // own Tester.
        void (testers::tone::ToneTesterRules::*press)();
        std::vector<std::string> answers;
        const char* call;
    };
    using R = testers::tone::ToneTesterRules;
    // An empty answer takes each prompt's default: 0 for the claim timeout, 1 for CheckHealth's
    // level.
    const Case cases[] = {
        {Edition::Common, &R::Claim, {""}, "ClaimDevice(0)"},
        {Edition::Common, &R::Claim, {"1500"}, "ClaimDevice(1500)"},
        {Edition::Family, &R::Claim, {""}, "Claim(0)"},
        {Edition::Common, &R::Release, {}, "ReleaseDevice()"},
        {Edition::Family, &R::Release, {}, "Release()"},
        {Edition::Common, &R::Close, {}, "Close()"},
        {Edition::Common, &R::CheckHealth, {""}, "CheckHealth(1)"},
        {Edition::Common, &R::CheckHealth, {"2"}, "CheckHealth(2)"},
        {Edition::Common, &R::ClearOutput, {}, "ClearOutput()"},
        {Edition::Common, &R::SoundImmediate, {}, "SoundImmediate()"},
    };
    for (const Case& c : cases) {
        Tester t(c.edition);
        t.view.answers.assign(c.answers.begin(), c.answers.end());
        // The scripted result is keyed by the bare method name, e.g. ClaimDevice(1500) gives
        // ClaimDevice, so every pressed method answers 114.
        const std::string method = std::string(c.call).substr(0, std::string(c.call).find('('));
        t.device.results[method] = {114};
        t.device.properties["ResultCode"] = int32_t{114};
        // 201 differs from 114, so swapping the extended code with the plain one would fail the
        // checks below.
        t.device.properties["ResultCodeExtended"] = int32_t{201};
        (t.rules.*c.press)();
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call});
        EXPECT_EQ(t.Box("TxtReturnValue"), "114") << c.call;
        EXPECT_EQ(t.Box("TxtResultCode"), "114") << c.call;
        EXPECT_EQ(t.Box("TxtResultCodeExtended"), "201") << c.call;
    }
    // The claim dialogs of the two editions.
    Tester family(Edition::Family);
    family.rules.Claim();
    EXPECT_EQ(family.view.prompts.at(0).prompt, "Enter Timeout in mSec");
    EXPECT_EQ(family.view.prompts.at(0).title, std::optional<std::string>("Claim Timeout"));
    Tester common;
    common.rules.CheckHealth();
    EXPECT_EQ(common.view.prompts.at(0).prompt, "Enter CheckLevel 1:Internal, 2:External, 3:Interactive");
    EXPECT_EQ(common.view.prompts.at(0).title, std::optional<std::string>("CheckHealth"));
}

TEST(ToneTesterRulesTest, SoundTakesItsArgumentsFromTheBoxesWithoutDefaults) {
    const struct {
        const char* cycles;
        const char* wait;
        const char* call;
    } cases[] = {
        {"1", "100", "Sound(1,100)"},   {"", "100", "Sound(0,100)"},  {"3", "", "Sound(3,0)"},
        {"two", "100", "Sound(0,100)"}, {"-1", "50", "Sound(-1,50)"},
    };
    // Empty or non-numeric box text becomes 0 and -1 is passed unchanged, as the table shows: two
    // gives Sound(0,100).
    for (const auto& c : cases) {
        Tester t;
        t.view.texts["TxtNumberOfCycles"] = c.cycles;
        t.view.texts["TxtInterSoundWait"] = c.wait;
        t.rules.Sound();
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call}) << c.cycles << "/" << c.wait;
    }
}

TEST(ToneTesterRulesTest, ATonesBoxShowsWhatTheDeviceKept) {
    const struct {
        const char* box;
        bool refused;
        const char* written;
        const char* shown;
    } cases[] = {
        {"", false, "Set Tone1Pitch=0", "0"},
        {"440", false, "Set Tone1Pitch=440", "440"},
        {"440", true, "Set Tone1Pitch=440", "262"},  // refused: the old value and the refusal
        {"x", false, "Set Tone1Pitch=0", "0"},
    };
    for (const auto& c : cases) {
        Tester t;
        // 262 is the value held before the write, so a refused write shows 262 rather than the
        // typed 440.
        t.device.properties["Tone1Pitch"] = int32_t{262};
        if (c.refused) t.device.refused["Tone1Pitch"] = true;
        // ResultCode is scripted to match the outcome: 106 after a refusal, 0 after an accepted
        // write.
        t.device.properties["ResultCode"] = int32_t{c.refused ? 106 : 0};
        t.view.texts["TxtTone1Pitch"] = c.box;
        // Seeded with 0 so that the empty box checked below shows the setter cleared it.
        t.view.texts["TxtReturnValue"] = "0";
        // The box is always rewritten from a read-back: empty or x is written as 0 and 0 is shown.
        t.rules.SetTone("Tone1Pitch");
        EXPECT_NE(std::find(t.device.log.begin(), t.device.log.end(), c.written), t.device.log.end())
            << c.box;
        EXPECT_EQ(t.Box("TxtTone1Pitch"), c.shown) << c.box;
        EXPECT_EQ(t.Box("TxtResultCode"), c.refused ? "106" : "0");
        EXPECT_EQ(t.Box("TxtReturnValue"), "");
    }
}

TEST(ToneTesterRulesTest, APropertyBoxWritesItsMarkAndShowsTheValueReadBack) {
    // DeviceEnabled checked while the device refuses (not claimed): the box is cleared again.
    Tester t;
    t.view.checked["ChkDeviceEnabled"] = true;
    // The refusal plus ResultCode 103 stand for a device that is not claimed.
    t.device.refused["DeviceEnabled"] = true;
    t.device.properties["ResultCode"] = int32_t{103};
    t.rules.PropertyClicked("DeviceEnabled");
    // The first thing logged is the write of the box's mark; the unchecked box then reflects the
    // value read back.
    EXPECT_EQ(t.device.log.front(), "Set DeviceEnabled=True");
    EXPECT_FALSE(t.view.Checked("ChkDeviceEnabled"));
    EXPECT_EQ(t.Box("TxtResultCode"), "103");
    EXPECT_EQ(t.Box("TxtReturnValue"), "");

    // Nothing is refused here, so the value read back keeps the box checked.
    Tester accepted;
    accepted.view.checked["ChkAsyncMode"] = true;
    accepted.rules.PropertyClicked("AsyncMode");
    EXPECT_TRUE(accepted.view.Checked("ChkAsyncMode"));

    // The Claimed box only mirrors: clicking it claims nothing.
    Tester mirror;
    // Checked by the click, then unchecked again by the handler, with no device call at all.
    mirror.view.checked["ChkClaimed"] = true;
    mirror.rules.ClaimedClicked();
    EXPECT_FALSE(mirror.view.Checked("ChkClaimed"));
    EXPECT_TRUE(Calls(mirror.device).empty());
}

TEST(ToneTesterRulesTest, EventsAppendTheirLinesOldestFirst) {
    Tester t;
    // Each appended block ends in CRLF, so the next block starts on a new line with the oldest at
    // the top.
    t.rules.AppendEvent(testers::tone::OutputCompleteEventLines(7));
    t.rules.AppendEvent(testers::tone::ErrorEventLines(111, -5));
    EXPECT_EQ(t.Box("TxtEvent"), "OutputCompleteEvent\r\n:OutputID=7\r\nErrorEvent :RC=111\r\n  RCX=-5\r\n");
    // The DirectIO and StatusUpdate builders are checked as strings only and are not appended.
    EXPECT_EQ(testers::tone::DirectIOEventLines(3, 12, "abc"),
              "DirectIOEvent :Number=3\r\n  pData=12  pString=abc\r\n");
    EXPECT_EQ(testers::tone::StatusUpdateEventLines(2001), "StatusUpdateEvent\r\n:Status=2001\r\n");
    // Clearing empties the whole event box.
    t.rules.ClearEvents();
    EXPECT_EQ(t.Box("TxtEvent"), "");
}

TEST(ToneTesterRulesTest, ACallFailingBelowTheOposLevelLeavesTheLastValue) {
    Tester t;
    t.device.properties["ResultCode"] = int32_t{0};
    // The first SetTone succeeds and reads back 80, which becomes the step's last value.
    t.device.properties["Tone2Volume"] = int32_t{80};
    t.view.texts["TxtTone2Volume"] = "80";
    t.rules.SetTone("Tone2Volume");
    EXPECT_EQ(t.Box("TxtTone2Volume"), "80");
    // Now the property fails to write and to read: the box keeps what the step last had.
    t.device.failing = {"Tone2Volume", "ResultCode"};
    // The typed 50 is never written or shown: the failing write leaves the box at 80.
    t.view.texts["TxtTone2Volume"] = "50";
    t.rules.SetTone("Tone2Volume");
    EXPECT_EQ(t.Box("TxtTone2Volume"), "80");
    EXPECT_EQ(t.Box("TxtResultCode"), "0");
    // A step that never had a value shows 0.
    Tester fresh;
    // Only the extended code fails; ResultCode 101 is readable but does not fill the extended box,
    // which shows 0.
    fresh.device.failing = {"ResultCodeExtended"};
    fresh.device.properties["ResultCode"] = int32_t{101};
    fresh.rules.ShowResultCodeExtended();
    EXPECT_EQ(fresh.Box("TxtResultCodeExtended"), "0");
}

}  // namespace
