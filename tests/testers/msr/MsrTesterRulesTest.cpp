// The MSR testers' own steps, in both editions, against a scripted window and control object: the
// hexadecimal view, the F2 key display, the reader's settings, the event displays and the
// full-cycle loop test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testers/msr/core/MsrTesterRules.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::msr::Edition;
using testerstest::Calls;
using testerstest::ScriptedDevice;
using testerstest::ScriptedView;

// Builds the rules over a scripted window and control object. View and device are declared first,
// so they exist before rules is constructed with them.
struct Tester {
    explicit Tester(Edition edition = Edition::Common) : rules(edition, view, device) {}
    std::string Status() const { return view.Text("txtStatus"); }

    ScriptedView view;
    ScriptedDevice device;
    testers::msr::MsrTesterRules rules;
};

TEST(MsrTesterRulesTest, EachEditionHasItsTitleControlObjectAndClaimWords) {
    // Each edition's program entry names its title and the hosted control with its ProgID. The
    // family title is padded with 43 spaces before it and 8 after.
    const forms::ProgramEntry& common = testers::msr::Program(Edition::Common);
    EXPECT_EQ(common.title, "KV OPOS CCO MSR Tester");
    EXPECT_STREQ(common.hosted.at(0).name, "OPOSMSR1");
    EXPECT_STREQ(common.hosted.at(0).progId, "OposMSR_1_8_LibCtl.OPOSMSR");
    const forms::ProgramEntry& family = testers::msr::Program(Edition::Family);
    EXPECT_EQ(family.title, std::string(43, ' ') + "KV OPOS MSR Tester" + std::string(8, ' '));
    EXPECT_STREQ(family.hosted.at(0).name, "MSR1");
    EXPECT_STREQ(family.hosted.at(0).progId, "MsrCtlLib.MSR");

    const struct {
        Edition edition;
        int32_t result;
        const char* call;
        const char* status;
        const char* title;
    } cases[] = {
        {Edition::Common, 0, "ClaimDevice(0)", "ClaimDevice MSR OK", "ClaimDevice Timeout"},
        {Edition::Common, 102, "ClaimDevice(0)", "ClaimDevice MSR Failed: 102", "ClaimDevice Timeout"},
        {Edition::Family, 0, "Claim(0)", "Claim MSR OK", "Claim Timeout"},
        {Edition::Family, 102, "Claim(0)", "Claim MSR Failed: 102", "Claim Timeout"},
    };
    // Claiming prompts for a timeout titled after the edition's claim method. With no answer
    // scripted, the call carries 0, and a result of 102 is shown as Failed: 102.
    for (const auto& c : cases) {
        Tester t(c.edition);
        const std::string method = c.edition == Edition::Common ? "ClaimDevice" : "Claim";
        t.device.results[method] = {c.result};
        t.rules.Frame().Claim();
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call});
        EXPECT_EQ(t.Status(), c.status);
        EXPECT_EQ(t.view.prompts.at(0).prompt, "Input Timeout Value");
        EXPECT_EQ(t.view.prompts.at(0).title, std::optional<std::string>(c.title));
    }
}

TEST(MsrTesterRulesTest, HexViewShowsEachByteAsTwoDigits) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"%B1", "254231"}, {"\t", "09"},         {"", ""}, {";4000?", "3B343030303F"},
        {"\xe9", "E9"},    {"\x82\xa0", "82A0"},  // a double-byte character: its two bytes
    };
    // Each byte becomes two uppercase hex digits, including bytes above 0x7F. For example, %B1 is
    // 0x25, 0x42, 0x31, giving 254231, and a double-byte character gives its two bytes in order.
    for (const auto& c : cases) EXPECT_EQ(testers::msr::HexView(c.text), c.hex) << c.hex;

    Tester t;
    t.device.properties = {{"Track1Data", std::string("%B1")}, {"Track2Data", std::string("\t")}};
    t.view.texts = {{"txtStatus", "left"}, {"txtTrack3", "old"}};
    // HexConvert reads Track1Data and Track2Data from the device and writes their hex into the
    // track boxes. Track3Data is unset, so txtTrack3 loses its old text, and txtStatus is left
    // alone.
    t.rules.HexConvert();
    EXPECT_EQ(t.view.Text("txtTrack1"), "254231");
    EXPECT_EQ(t.view.Text("txtTrack2"), "09");
    EXPECT_EQ(t.view.Text("txtTrack3"), "");
    EXPECT_EQ(t.Status(), "left");
}

// In Windows virtual-key codes, 113 is F2 and 114 is F3. Modifiers are named in the order SHIFT,
// CTRL, ALT, and any key other than F2 leaves the status unchanged.
TEST(MsrTesterRulesTest, F2ShowsTheShiftKeysHeldAndOtherKeysNothing) {
    const struct {
        int32_t key;
        bool shift, control, alt;
        const char* text;
    } cases[] = {
        {113, true, true, true, "You pressed SHIFT+CTRL+ALT+F2."},
        {113, true, false, true, "You pressed SHIFT+ALT+F2."},
        {113, true, true, false, "You pressed SHIFT+CTRL+F2."},
        {113, false, true, true, "You pressed CTRL+ALT+F2."},
        {113, true, false, false, "You pressed SHIFT+F2."},
        {113, false, true, false, "You pressed CTRL+F2."},
        {113, false, false, true, "You pressed ALT+F2."},
        {113, false, false, false, "You pressed F2."},
        {114, true, true, false, ""},
    };
    for (const auto& c : cases) {
        Tester t;
        t.view.texts["txtStatus"] = "before";
        t.rules.KeyDown(c.key, c.shift, c.control, c.alt);
        EXPECT_EQ(t.Status(), c.text[0] != 0 ? c.text : "before") << c.text;
    }
}

TEST(MsrTesterRulesTest, TracksToReadTakesSevenForAnEmptyAnswerAndWritesOthersUnchecked) {
    const struct {
        const char* answer;
        const char* written;  // nullptr: nothing written
        const char* status;
    } cases[] = {
        {"", "Set TracksToRead=7", "Tracks=7"},
        {"3", "Set TracksToRead=3", "Tracks=3"},
        {"9", "Set TracksToRead=9", "Tracks=5"},  // the control object refuses and keeps 5
        {"all", nullptr, "Not a whole number: all"},
    };
    for (const auto& c : cases) {
        Tester t;
        t.device.properties["TracksToRead"] = int32_t{5};
        if (std::string(c.answer) == "9") t.device.refused["TracksToRead"] = true;
        t.device.properties["ResultCode"] = int32_t{106};
        t.view.answers = {c.answer};
        // The answer becomes the new TracksToRead: empty means 7, and any whole number is written
        // as given. The status then shows what the device holds, so a refused 9 shows the kept 5.
        // After a write, txtResult shows ResultCode 106; a non-number writes nothing and leaves
        // txtResult empty.
        t.rules.SetTracksToRead();
        EXPECT_EQ(t.view.prompts.at(0).title, std::optional<std::string>("TRACK"));
        // Counts as written only when the device's first log entry is the expected Set line.
        const bool wrote = !t.device.log.empty() && t.device.log.front() == (c.written ? c.written : "");
        EXPECT_EQ(wrote, c.written != nullptr) << c.answer;
        EXPECT_EQ(t.Status(), c.status);
        EXPECT_EQ(t.view.Text("txtResult"), c.written ? "106" : "");
    }
}

TEST(MsrTesterRulesTest, ErrorReportingTypeAlternatesAndNamesTheValueWritten) {
    Tester t;
    t.device.properties["ErrorReportingType"] = int32_t{0};
    // Each set writes the other of the two values from the one the device holds, and the status
    // names the value written: starting from 0, it writes TRACK, then CARD. A read names the value
    // held.
    t.rules.SetErrorReportingType();
    EXPECT_EQ(t.Status(), "MSR_ERT_TRACK");
    t.rules.SetErrorReportingType();
    EXPECT_EQ(t.Status(), "MSR_ERT_CARD");
    t.rules.GetErrorReportingType();
    EXPECT_EQ(t.Status(), "MSR_ERT_CARD");
    // Refused: the name of the value it tried to write, though the device kept its own.
    t.device.refused["ErrorReportingType"] = true;
    t.rules.SetErrorReportingType();
    EXPECT_EQ(t.Status(), "MSR_ERT_TRACK");
    t.rules.GetErrorReportingType();
    EXPECT_EQ(t.Status(), "MSR_ERT_CARD");
}

TEST(MsrTesterRulesTest, CapabilitiesReadWithTheirOwnLabels) {
    Tester t;
    // Each capability gets its own label: CapISO=, CapJIS1 with no equals sign, and CapJIS2=,
    // followed by True or False.
    t.device.properties = {{"CapISO", true}, {"CapJISOne", false}, {"CapJISTwo", true}};
    t.rules.ReadCapability("CapISO");
    EXPECT_EQ(t.Status(), "CapISO=True");
    t.rules.ReadCapability("CapJISOne");
    EXPECT_EQ(t.Status(), "CapJIS1False");
    t.rules.ReadCapability("CapJISTwo");
    EXPECT_EQ(t.Status(), "CapJIS2=True");
}

TEST(MsrTesterRulesTest, ADataEventShowsTheTracksAndReArmsOnlyWithAutoScan) {
    // DataEvent shows its status number, copies Track1Data and Track2Data into their boxes, and
    // empties txtTrack3 and both result boxes. Only the Set writes are compared: FreezeEvents is
    // set True first and False last, with DataEventEnabled set True between them only when
    // AutoScan is checked.
    for (const bool autoScan : {false, true}) {
        Tester t;
        t.device.properties = {{"Track1Data", std::string("B4000")}, {"Track2Data", std::string("4000=25")}};
        t.view.texts = {{"txtResult", "0"}, {"txtResultEx", "0"}, {"txtTrack3", "old"}};
        if (autoScan) t.view.checked["AutoScan"] = true;
        t.view.checked["chkFreezeEvent"] = true;
        t.rules.DataEvent(3);
        EXPECT_EQ(t.Status(), "MSR Data Event Status = 3");
        EXPECT_EQ(t.view.Text("txtTrack1"), "B4000");
        EXPECT_EQ(t.view.Text("txtTrack2"), "4000=25");
        EXPECT_EQ(t.view.Text("txtTrack3"), "");
        EXPECT_EQ(t.view.Text("txtResult"), "");
        EXPECT_EQ(t.view.Text("txtResultEx"), "");
        std::vector<std::string> writes;
        for (const std::string& entry : t.device.log) {
            if (entry.rfind("Set ", 0) == 0) writes.push_back(entry);
        }
        std::vector<std::string> expected = {"Set FreezeEvents=True"};
        if (autoScan) expected.push_back("Set DataEventEnabled=True");
        expected.push_back("Set FreezeEvents=False");
        EXPECT_EQ(writes, expected);
        // The view's first log entry must not be a message box.
        EXPECT_TRUE(t.view.log.front().rfind("Message", 0) == std::string::npos) << "MSG Box is clear";
    }
}

TEST(MsrTesterRulesTest, AnErrorEventFillsTheTracksOnlyForAnExtendedError) {
    // The extended code 114 refreshes txtTrack1 from Track1Data, while 111 leaves the previous
    // text. Either way, the status shows locus and response, and the result boxes show the code
    // and the extended code 4.
    for (const int32_t code : {114, 111}) {
        Tester t;
        t.device.properties = {{"Track1Data", std::string("partial")}};
        t.view.texts = {{"txtTrack1", "previous"}};
        t.view.checked["chkMsgBox"] = true;
        t.rules.ErrorEvent(code, 4, 2, 11);
        EXPECT_EQ(t.view.log.front(), "Message Got OPOS MSR Error Event");
        EXPECT_EQ(t.Status(), "ErrorLocus=2 pResponse=11");
        EXPECT_EQ(t.view.Text("txtResult"), std::to_string(code));
        EXPECT_EQ(t.view.Text("txtResultEx"), "4");
        EXPECT_EQ(t.view.Text("txtTrack1"), code == 114 ? "partial" : "previous");
    }
    Tester t;
    // The DirectIO event's status joins number, data and string: 5, 12 and ok give 512ok.
    t.rules.DirectIOEvent(5, 12, "ok");
    EXPECT_EQ(t.view.log.front(), "Message Received OPOS MSR DirectIO Event");
    EXPECT_EQ(t.Status(), "MSR DirectIO = 512ok");
}

// txtStatus holds the cycle count: empty means 2, and text that is not a number runs nothing and
// stays as it is. Each cycle is Open, claim, release and Close, four calls, so 3 cycles make 12.
// The first failing step stops the loop in round 1 with its method name and Count=1, and the
// number of calls made equals that step's place.
TEST(MsrTesterRulesTest, TheLoopTestRunsWholeCyclesAndStopsWhereOneFails) {
    const std::vector<std::string> cycle = {"Open(DefaultMSR)", "ClaimDevice(0)", "ReleaseDevice()",
                                            "Close()"};
    struct Case {
        Edition edition;
        const char* count;
        const char* failing;  // a method answering 111 in round 1, or "enable"; nullptr: none
        const char* status;
        size_t calls;
    };
    const Case cases[] = {
        {Edition::Common, "", nullptr, "Loop Test OK, Count=2", 8},
        {Edition::Common, "3", nullptr, "Loop Test OK, Count=3", 12},
        {Edition::Common, "Close MSR OK", nullptr, "Close MSR OK", 0},
        {Edition::Common, "", "Open", "OPEN Failed: 111, Count=1", 1},
        {Edition::Common, "", "ClaimDevice", "ClaimDevice Failed: 111, Count=1", 2},
        {Edition::Common, "", "enable", "Enable Failed: , Count=1", 2},
        {Edition::Common, "", "ReleaseDevice", "ReleaseDevice Failed: 111, Count=1", 3},
        {Edition::Common, "", "Close", "Close Failed: 111, Count=1", 4},
        {Edition::Family, "", "Claim", "Claim Failed: 111, Count=1", 2},
        {Edition::Family, "", "Release", "Release Failed: 111, Count=1", 3},
        {Edition::Family, "1", nullptr, "Loop Test OK, Count=1", 4},
    };
    for (const Case& c : cases) {
        Tester t(c.edition);
        t.view.texts["txtStatus"] = c.count;
        t.device.properties["ResultCode"] = int32_t{0};
        const std::string failing = c.failing ? c.failing : "";
        // A ResultCode of 106 makes the enable step fail after the claim. Enabling adds no entry
        // to the calls, so two remain, and the status carries no code.
        if (failing == "enable") {
            t.device.properties["ResultCode"] = int32_t{106};
        } else if (!failing.empty()) {
            t.device.results[failing] = {111};
        }
        t.rules.RunLoopTest();
        EXPECT_EQ(t.Status(), c.status) << c.status;
        const std::vector<std::string> calls = Calls(t.device);
        EXPECT_EQ(calls.size(), c.calls) << c.status;
        // Only passing common-edition runs are compared against cycle, since cycle uses the common
        // edition's method names.
        if (c.edition == Edition::Common && calls.size() >= 4 && !c.failing) {
            EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), cycle);
        }
        // The result boxes after the loop, also after a failure.
        EXPECT_EQ(t.view.Text("txtResult"), failing == "enable" ? "106" : "0") << c.status;
    }
}

}  // namespace
