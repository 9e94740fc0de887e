// The scanner testers' own steps, in both editions, against a scripted window and control object:
// the texts they write, the calls they make and the order of the data event's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testers/scanner/core/ScannerTesterRules.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::scanner::Edition;
using testerstest::Calls;
using testerstest::ScriptedDevice;
using testerstest::ScriptedView;

// Labels assertion failures with the edition under test.
const char* Name(Edition edition) {
    return edition == Edition::Common ? "common" : "family";
}

// View and device share one timeline, so message boxes and property writes are recorded in the
// single order in which they happened. The rules are declared last, so they are built after the
// parts they take.
struct Tester {
    explicit Tester(Edition edition) : rules(edition, view, device) {
        view.timeline = &timeline;
        device.timeline = &timeline;
    }
    std::string Status() const { return view.Text("txtStatus"); }

    ScriptedView view;
    ScriptedDevice device;
    std::vector<std::string> timeline;
    testers::scanner::ScannerTesterRules rules;
};

TEST(ScannerTesterRulesTest, EachEditionHasItsWindowTitleControlObjectAndClaimWords) {
    const forms::ProgramEntry& common = testers::scanner::Program(Edition::Common);
    EXPECT_EQ(common.title, "KV OPOS CCO Scanner Tester");
    EXPECT_STREQ(common.hosted.at(0).progId, "OposScanner_1_8_LibCtl.OPOSScanner");
    const forms::ProgramEntry& family = testers::scanner::Program(Edition::Family);
    // The family title is padded with 47 spaces before the name and 8 after it.
    EXPECT_EQ(family.title, std::string(47, ' ') + "KV OPOS Scanner Tester" + std::string(8, ' '));
    ASSERT_EQ(family.hosted.size(), 1u);
    EXPECT_STREQ(family.hosted[0].name, "Scanner1");
    EXPECT_STREQ(family.hosted[0].progId, "ScannerCtlLib.Scanner");
    EXPECT_STREQ(family.window, "ScannerTester");

    struct Case {
        Edition edition;
        int32_t claimResult;
        int32_t releaseResult;
        const char* claimCall;
        const char* claimStatus;
        const char* releaseStatus;
    };
    const Case cases[] = {
        {Edition::Common, 0, 0, "ClaimDevice(0)", "ClaimDevice Scanner OK", "ReleaseDevice Scanner OK"},
        {Edition::Common, 102, 103, "ClaimDevice(0)", "ClaimDevice Scanner Failed: 102",
         "ReleaseDevice Scanner Failed: 103"},
        {Edition::Family, 0, 0, "Claim(0)", "Claim Scanner OK", "Release Scanner OK"},
        {Edition::Family, 102, 103, "Claim(0)", "Claim Scanner Failed: 102", "Release Scanner Failed: 103"},
    };
    for (const Case& c : cases) {
        Tester tester(c.edition);
        const forms::TesterValues& values = tester.rules.Frame().Values();
        tester.device.results[values.claimMethod] = {c.claimResult};
        tester.device.results[values.releaseMethod] = {c.releaseResult};
        // The scripted prompt answers empty, which Claim takes as a 0 ms time-out; the prompt has
        // no title.
        tester.rules.Frame().Claim();  // the dialog answered empty: 0
        ASSERT_EQ(tester.view.prompts.size(), 1u);
        EXPECT_EQ(tester.view.prompts[0].prompt, "Enter Timeout in Msec") << Name(c.edition);
        EXPECT_FALSE(tester.view.prompts[0].title) << Name(c.edition);
        EXPECT_EQ(tester.Status(), c.claimStatus) << Name(c.edition);
        tester.rules.Frame().PlainMethod(values.releaseMethod);
        EXPECT_EQ(tester.Status(), c.releaseStatus) << Name(c.edition);
        // Only the first call is checked, because Claim's method name is what differs between
        // editions.
        EXPECT_EQ(Calls(tester.device).at(0), c.claimCall) << Name(c.edition);
    }
}

// The common edition writes the selected level (0 when nothing is selected) and then reads
// ResultCode; on failure it reads ResultCode a second time for the status. The family edition
// instead calls CheckHealth with the selected level, or with 1 when nothing is selected.
TEST(ScannerTesterRulesTest, BinaryConversionButtonWritesTheConversionOrChecksHealth) {
    struct Case {
        Edition edition;
        std::optional<int32_t> selectedData;  // nullopt: no item selected
        int32_t resultCode;                   // the common edition's ResultCode after the write
        int32_t healthResult;                 // the family edition's CheckHealth result
        std::vector<std::string> log;
        const char* status;
    };
    const Case cases[] = {
        {Edition::Common,
         std::nullopt,
         0,
         0,
         {"Set BinaryConversion=0", "Get ResultCode"},
         "Set BinaryConversion OK - Level = 0"},
        {Edition::Common,
         2,
         0,
         0,
         {"Set BinaryConversion=2", "Get ResultCode"},
         "Set BinaryConversion OK - Level = 2"},
        {Edition::Common,
         1,
         106,
         0,
         {"Set BinaryConversion=1", "Get ResultCode", "Get ResultCode"},
         "Set BinaryConversion Failed: 106"},
        {Edition::Family, std::nullopt, 0, 0, {"CheckHealth(1)"}, "HealthCheck Scanner OK"},
        {Edition::Family, 0, 0, 0, {"CheckHealth(0)"}, "HealthCheck Scanner OK"},
        {Edition::Family, 2, 0, 106, {"CheckHealth(2)"}, "HealthCheck Scanner Failed: 106"},
    };
    for (const Case& c : cases) {
        Tester tester(c.edition);
        // Both fields of the selection get the same number, so the case does not depend on which
        // field the rules read.
        if (c.selectedData) tester.view.selected["cboBinConversion"] = {*c.selectedData, *c.selectedData};
        tester.device.properties["ResultCode"] = c.resultCode;
        tester.device.results["CheckHealth"] = {c.healthResult};
        tester.rules.BinaryConversion();
        EXPECT_EQ(tester.device.log, c.log) << Name(c.edition);
        EXPECT_EQ(tester.Status(), c.status) << Name(c.edition);
    }
}

TEST(ScannerTesterRulesTest, SendBeepShowsTheResultCodeAlone) {
    for (const int32_t result : {0, 101, 106}) {
        Tester tester(Edition::Common);
        tester.device.results["DirectIO"] = {result};
        tester.rules.SendBeep();
        // DirectIO command 501 takes two by-reference arguments; the status is the decimal result
        // with no text around it.
        EXPECT_EQ(Calls(tester.device), std::vector<std::string>{"DirectIO(501,&0,&)"});
        EXPECT_EQ(tester.Status(), forms::DecimalText(result));
    }
}

TEST(ScannerTesterRulesTest, ScanDataButtonsReadInTheCommonEditionOnly) {
    Tester common(Edition::Common);
    common.device.properties = {{"ScanData", std::string("F4901234567894")},
                                {"ScanDataLabel", std::string("4901234567894")},
                                {"ScanDataType", int32_t{104}}};
    common.rules.ReadScanData();
    common.rules.ReadScanDataLabel();
    common.rules.ReadScanDataType();
    EXPECT_EQ(common.view.log, (std::vector<std::string>{"txtStatus:=ScanData: F4901234567894",
                                                         "Text1:=4901234567894", "txtScanDataType:=104"}));

    // In the family edition these buttons do nothing: they make no property reads and no view
    // writes.
    Tester family(Edition::Family);
    family.rules.ReadScanData();
    family.rules.ReadScanDataLabel();
    family.rules.ReadScanDataType();
    EXPECT_TRUE(family.device.log.empty());
    EXPECT_TRUE(family.view.log.empty());
}

TEST(ScannerTesterRulesTest, AutoScanCheckedEnablesTheDeviceThenDataEvents) {
    Tester checked(Edition::Common);
    checked.view.checked["chkautoscan"] = true;
    // With the box checked, the device is enabled before data events are; with it unset, nothing
    // is written.
    checked.rules.AutoScanClicked();
    EXPECT_EQ(checked.device.log,
              (std::vector<std::string>{"Set DeviceEnabled=True", "Set DataEventEnabled=True"}));
    EXPECT_TRUE(checked.view.log.empty());  // the status line is not touched

    Tester cleared(Edition::Common);
    cleared.rules.AutoScanClicked();
    EXPECT_TRUE(cleared.device.log.empty());
}

TEST(ScannerTesterRulesTest, DataEventStepsFollowTheSwitchesInEachEdition) {
    const std::vector<std::string> kLabelReads = {"Get ScanData", "Get ScanDataLabel", "Get ScanDataType"};
    struct Case {
        const char* what;
        Edition edition;
        bool autoScan;
        bool messageBox;
        bool freeze;
        // The timeline records only messages and Boolean writes, so a case with no switches on
        // expects it empty.
        std::vector<std::string> timeline;  // messages and Boolean writes, in order
        bool labelRead;                     // ScanData and, in the common edition, label and type
        const char* status;
    };
    const Case cases[] = {
        {"nothing checked", Edition::Common, false, false, false, {}, true, "ScanData: F4901234567894"},
        {"AutoScan re-arms",
         Edition::Common,
         true,
         false,
         false,
         {"Set DeviceEnabled=True", "Set DataEventEnabled=True"},
         true,
         "ScanData: F4901234567894"},
        {"message before the re-arm, all inside the freeze",
         Edition::Common,
         true,
         true,
         true,
         {"Set FreezeEvents=True", "Message Got OPOS Scanner Data Event", "Set DeviceEnabled=True",
          "Set DataEventEnabled=True", "Set FreezeEvents=False"},
         true,
         "ScanData: F4901234567894"},
        {"family with AutoScan",
         Edition::Family,
         true,
         true,
         false,
         {"Message Got OPOS Scanner Data Event", "Set DeviceEnabled=True", "Set DataEventEnabled=True"},
         true,
         "ScanData: F4901234567894"},
        {"family without AutoScan: no message, no label",
         Edition::Family,
         false,
         true,
         true,
         {"Set FreezeEvents=True", "Set FreezeEvents=False"},
         false,
         "Enable DataEvent & Get ScanString"},
    };
    for (const Case& c : cases) {
        Tester tester(c.edition);
        tester.view.checked = {
            {"chkautoscan", c.autoScan}, {"chkMsgBox", c.messageBox}, {"chkFreezeEvent", c.freeze}};
        // Switches that are off are erased rather than stored as false, so these cases also check
        // that a missing entry reads as unchecked.
        for (const char* off : {"chkautoscan", "chkMsgBox", "chkFreezeEvent"}) {
            if (!tester.view.checked[off]) tester.view.checked.erase(off);
        }
        tester.device.properties = {{"ScanData", std::string("F4901234567894")},
                                    {"ScanDataLabel", std::string("4901234567894")},
                                    {"ScanDataType", int32_t{104}}};
        tester.rules.DataEvent();
        EXPECT_EQ(tester.timeline, c.timeline) << c.what;
        EXPECT_EQ(tester.Status(), c.status) << c.what;

        // The label's properties are read after the re-arm.
        std::vector<std::string> reads;
        // Only property reads are kept, identified by the "Get " prefix, to compare against the
        // label reads each edition should make.
        for (const std::string& entry : tester.device.log) {
            if (entry.rfind("Get ", 0) == 0) reads.push_back(entry);
        }
        const bool common = c.edition == Edition::Common;
        std::vector<std::string> expected;
        if (c.labelRead) expected = common ? kLabelReads : std::vector<std::string>{"Get ScanData"};
        EXPECT_EQ(reads, expected) << c.what;
        // When AutoScan re-arms, the DataEventEnabled write must come before the ScanData read;
        // this compares their positions in the device log.
        if (c.labelRead && c.autoScan) {
            const auto& log = tester.device.log;
            const auto rearmed = std::find(log.begin(), log.end(), "Set DataEventEnabled=True");
            EXPECT_LT(rearmed - log.begin(), std::find(log.begin(), log.end(), "Get ScanData") - log.begin())
                << c.what;
        }
        EXPECT_EQ(tester.view.Text("Text1"), c.labelRead && common ? "4901234567894" : "") << c.what;
        EXPECT_EQ(tester.view.Text("txtScanDataType"), c.labelRead && common ? "104" : "") << c.what;
    }
}

TEST(ScannerTesterRulesTest, ErrorEventShowsItsMessageThenBothCodesJoined) {
    struct Case {
        int32_t resultCode;
        int32_t extended;
        const char* status;
    };
    // The two codes are joined as decimal text with nothing between them: 114 and 201 give
    // "114201", and 111 and 0 give "1110".
    const Case cases[] = {{114, 201, "Scanner Result Code = 114201"}, {111, 0, "Scanner Result Code = 1110"}};
    for (const Case& c : cases) {
        for (Edition edition : {Edition::Common, Edition::Family}) {
            Tester tester(edition);
            tester.rules.ErrorEvent(c.resultCode, c.extended);
            EXPECT_EQ(tester.view.log, (std::vector<std::string>{"Message Received OPOS Scanner Error Event",
                                                                 std::string("txtStatus:=") + c.status}))
                << Name(edition);
            // The error event only writes to the view: in either edition it neither reads from nor
            // writes to the device.
            EXPECT_TRUE(tester.device.log.empty()) << Name(edition);
        }
    }
}

}  // namespace
