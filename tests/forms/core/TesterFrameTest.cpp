// The shared tester elements against a scripted window and control object: the texts they write,
// the values they call with, and the order of their steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/core/TesterFrame.h"
#include "forms/core/ValueRules.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using forms::PropertyKind;

using testerstest::Calls;
using testerstest::ScriptedDevice;
using testerstest::ScriptedView;

// Builds a frame for the named tester over a scripted view and device. The program must be one
// that both FindProgram and FindTesterValues know, since both results are dereferenced.
struct Tester {
    explicit Tester(const std::string& program)
        : frame(*forms::FindProgram(program), *forms::FindTesterValues(program), view, device) {}
    // view and device are declared before frame, so they are constructed before the frame that is
    // given references to them.
    ScriptedView view;
    ScriptedDevice device;
    forms::TesterFrame frame;
    // The status line, the box most steps report into.
    std::string Status() const { return view.Text("txtStatus"); }
};

// Open prompts once for the device name, and an empty answer uses the tester's default name. The
// device's Open result chooses between OK and "Failed: n", and the device word in the status
// differs per tester (PSU, VFD, MSR and so on).
TEST(TesterFrameTest, OpenAsksForTheNameAndTakesTheDefaultOnAnEmptyAnswer) {
    struct Case {
        const char* program;
        const char* answer;
        int32_t result;
        const char* opened;
        const char* status;
    };
    // The third case shows that a failing Open still uses the default name and reports the code
    // after "Failed: ".
    const Case cases[] = {
        {"ScannerCommonTester", "", 0, "Open(DefaultScanner)", "Open Scanner OK"},
        {"ScannerCommonTester", "MyScanner", 0, "Open(MyScanner)", "Open Scanner OK"},
        {"ScannerCommonTester", "", 104, "Open(DefaultScanner)", "Open Scanner Failed: 104"},
        {"PowerTester", "", 0, "Open(DefaultPower)", "Open PSU OK"},
        {"DisplayCommonTester", "", 0, "Open(LineDisplayService)", "Open VFD OK"},
        {"MsrCommonTester", "", 0, "Open(DefaultMSR)", "Open MSR OK"},
        {"PrinterCommonTester", "", 0, "Open(DefaultPOSPrinter)", "Open Printer OK"},
        {"KeylockCommonTester", "", 0, "Open(DefaultKeylock)", "Open Keylock OK"},
        {"KeyboardCommonTester", "", 0, "Open(DefaultPOSKeyboard)", "Open POSKeyboard OK"},
        {"DrawerCommonTester", "", 0, "Open(DefaultCashDrawer)", "Open CashDrawer OK"},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        tester.view.answers.push_back(c.answer);  // Cancel answers "" as well
        // Results queue up per method name, and each call takes the next one.
        tester.device.results["Open"].push_back(c.result);
        tester.frame.Open();
        ASSERT_EQ(tester.view.prompts.size(), 1u) << c.program;
        EXPECT_EQ(tester.view.prompts[0].prompt, "Input DeviceName");
        EXPECT_EQ(tester.view.prompts[0].title, std::optional<std::string>("Device Name"));
        EXPECT_EQ(Calls(tester.device), std::vector<std::string>{c.opened}) << c.program;
        EXPECT_EQ(tester.Status(), c.status) << c.program;
    }
}

// Which boxes Open and Close fill depends on the tester: named description boxes, the printer's
// Text1 to Text6, result boxes under differing names, or none at all. MsrCommonTester's Close
// empties the version boxes its Open filled.
TEST(TesterFrameTest, DescriptionBoxesFollowOpenAndCloseAsEachTesterFillsThem) {
    struct Case {
        const char* program;
        const char* action;
        std::map<std::string, std::string> boxes;  // the boxes written, with their texts
    };
    const std::map<std::string, std::string> named = {
        {"txtCODescription", "CO"},  {"txtCOVersion", "1008000"},  {"txtSODescription", "SO"},
        {"txtSOVersion", "1002003"}, {"txtDevDescription", "Dev"}, {"txtDevName", "Name"}};
    // Copies the first map and adds the second; map insert keeps existing keys, so on a clash the
    // first map's text wins.
    auto with = [](std::map<std::string, std::string> boxes, std::map<std::string, std::string> more) {
        boxes.insert(more.begin(), more.end());
        return boxes;
    };
    const std::map<std::string, std::string> results = {{"txtResult", "106"}, {"txtResultEx", "7"}};
    // The printer tester has no Close case, KeyboardCommonTester and ScannerCommonTester fill no
    // box, and PowerTester's Close writes only its two result boxes.
    const Case cases[] = {
        {"DisplayCommonTester", "Open", with(named, {{"txtResultCode", "106"}, {"txtResultEX", "7"}})},
        {"DisplayCommonTester", "Close", with(named, {{"txtResultCode", "106"}, {"txtResultEX", "7"}})},
        {"MsrCommonTester", "Open",
         with(results, {{"txtCOVersion", "1008000"}, {"txtSOVersion", "1002003"}})},
        {"MsrCommonTester", "Close", with(results, {{"txtCOVersion", ""}, {"txtSOVersion", ""}})},
        {"DrawerCommonTester", "Open", with(with(named, results), {{"txtState", "2"}})},
        {"DrawerCommonTester", "Close", with(with(named, results), {{"txtState", "2"}})},
        {"PowerTester", "Open", with(named, {{"txtResult", "106"}, {"txtResultEX", "7"}})},
        {"PowerTester", "Close", {{"txtResult", "106"}, {"txtResultEX", "7"}}},
        {"PrinterCommonTester",
         "Open",
         {{"Text1", "CO"},
          {"Text2", "1008000"},
          {"Text3", "SO"},
          {"Text4", "1002003"},
          {"Text5", "Dev"},
          {"Text6", "Name"}}},
        {"KeylockCommonTester", "Open", results},
        {"KeylockCommonTester", "Close", results},
        {"KeyboardCommonTester", "Open", {}},
        {"ScannerCommonTester", "Open", {}},
        {"ScannerCommonTester", "Close", {}},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        // Every property any tester reads gets a distinct value, so each box's text shows which
        // property filled it.
        tester.device.properties = {{"ControlObjectDescription", std::string("CO")},
                                    {"ControlObjectVersion", 1008000},
                                    {"ServiceObjectDescription", std::string("SO")},
                                    {"ServiceObjectVersion", 1002003},
                                    {"DeviceDescription", std::string("Dev")},
                                    {"DeviceName", std::string("Name")},
                                    {"ResultCode", 106},
                                    {"ResultCodeExtended", 7},
                                    {"State", 2}};
        if (std::string(c.action) == "Open") {
            tester.frame.Open();
        } else {
            tester.frame.PlainMethod("Close");
        }
        // The status box is left out, because every action writes it and other tests check it.
        std::map<std::string, std::string> written = tester.view.texts;
        written.erase("txtStatus");
        EXPECT_EQ(written, c.boxes) << c.program << ' ' << c.action;
    }
}

TEST(TesterFrameTest, DescriptionBoxesAreFilledInTheirOrderBeforeTheResultBoxes) {
    Tester tester("DrawerCommonTester");
    tester.frame.Open();
    const std::vector<std::string> order = {"Get ControlObjectDescription",
                                            "Get ControlObjectVersion",
                                            "Get ServiceObjectDescription",
                                            "Get ServiceObjectVersion",
                                            "Get DeviceDescription",
                                            "Get DeviceName",
                                            "Get ResultCode",
                                            "Get ResultCodeExtended",
                                            "Get State"};
    // Skips the log's first entry so only the reads after the Open call are compared: descriptions
    // and versions, then device, results and state.
    const std::vector<std::string> after(tester.device.log.begin() + 1, tester.device.log.end());
    EXPECT_EQ(after, order);
}

// Claim takes its time-out from a prompt whose text and title vary by tester, and an empty answer
// gives 0. KeylockCommonTester asks nothing and passes 0. An answer that is not a 32-bit whole
// number, such as "soon" or 99999999999, is refused with no call.
TEST(TesterFrameTest, ClaimTakesTheTimeOutFromItsDialog) {
    struct Case {
        const char* program;
        std::vector<std::string> answers;
        std::optional<std::string> prompt;  // nullopt: no dialog
        std::optional<std::string> title;
        const char* called;  // nullptr: nothing called
        int32_t result;
        const char* status;
    };
    // The power tester's cases show the time-out passed by reference, written "&50"; an empty
    // answer there still gives 0.
    const Case cases[] = {
        {"ScannerCommonTester",
         {""},
         "Enter Timeout in Msec",
         std::nullopt,
         "ClaimDevice(0)",
         0,
         "ClaimDevice Scanner OK"},
        {"ScannerCommonTester",
         {"1000"},
         "Enter Timeout in Msec",
         std::nullopt,
         "ClaimDevice(1000)",
         102,
         "ClaimDevice Scanner Failed: 102"},
        {"ScannerCommonTester",
         {"-1"},
         "Enter Timeout in Msec",
         std::nullopt,
         "ClaimDevice(-1)",
         0,
         "ClaimDevice Scanner OK"},
        {"MsrCommonTester",
         {""},
         "Input Timeout Value",
         "ClaimDevice Timeout",
         "ClaimDevice(0)",
         0,
         "ClaimDevice MSR OK"},
        // The power unit's control takes the time-out by reference ("&").
        {"PowerTester", {"50"}, "Input Timeout Value", "Claim Timeout", "Claim(&50)", 0, "Claim Power OK"},
        {"PowerTester",
         {""},
         "Input Timeout Value",
         "Claim Timeout",
         "Claim(&0)",
         102,
         "Claim Power Failed: 102"},
        {"KeylockCommonTester",
         {},
         std::nullopt,
         std::nullopt,
         "ClaimDevice(0)",
         0,
         "ClaimDevice Keylock OK"},
        // An answer that is no whole number is refused without a call.
        {"ScannerCommonTester",
         {"soon"},
         "Enter Timeout in Msec",
         std::nullopt,
         nullptr,
         0,
         "Not a whole number: soon"},
        {"ScannerCommonTester",
         {"99999999999"},
         "Enter Timeout in Msec",
         std::nullopt,
         nullptr,
         0,
         "Not a whole number: 99999999999"},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        tester.view.answers.assign(c.answers.begin(), c.answers.end());
        // The power tester's control names the method Claim; the others use ClaimDevice.
        tester.device.results[c.program == std::string("PowerTester") ? "Claim" : "ClaimDevice"].push_back(
            c.result);
        tester.frame.Claim();
        if (c.prompt) {
            ASSERT_EQ(tester.view.prompts.size(), 1u) << c.program;
            EXPECT_EQ(tester.view.prompts[0].prompt, *c.prompt);
            EXPECT_EQ(tester.view.prompts[0].title, c.title);
        } else {
            EXPECT_TRUE(tester.view.prompts.empty());
        }
        const std::vector<std::string> expected =
            c.called != nullptr ? std::vector<std::string>{c.called} : std::vector<std::string>{};
        EXPECT_EQ(Calls(tester.device), expected) << c.program;
        EXPECT_EQ(tester.Status(), c.status) << c.program;
    }
}

// The drawer tester rewrites txtState after Claim; erasing the box between the steps proves that
// CheckHealth writes it again.
TEST(TesterFrameTest, ClaimAndHealthCheckRefreshTheDrawersResultBoxesAndState) {
    Tester tester("DrawerCommonTester");
    tester.device.properties = {{"ResultCode", 0}, {"ResultCodeExtended", 0}, {"State", 3}};
    tester.frame.Claim();
    EXPECT_EQ(tester.view.texts["txtState"], "3");
    tester.view.texts.erase("txtState");
    tester.frame.CheckHealth();
    EXPECT_EQ(tester.view.texts["txtState"], "3");
    EXPECT_EQ(tester.view.texts["txtResult"], "0");
}

// Each tester is fresh, so these methods run without an Open first and still report the device's
// answer in the status.
TEST(TesterFrameTest, PlainMethodsShowTheControlObjectsAnswerInEveryState) {
    struct Case {
        const char* program;
        const char* method;
        int32_t result;
        const char* status;
    };
    const Case cases[] = {
        {"ScannerCommonTester", "ReleaseDevice", 101, "ReleaseDevice Scanner Failed: 101"},
        {"ScannerCommonTester", "Close", 101, "Close Scanner Failed: 101"},
        {"ScannerCommonTester", "ClearInput", 0, "ClearInput Scanner OK"},
        {"PowerTester", "Release", 0, "Release PSU OK"},
        {"DrawerCommonTester", "Close", 0, "Close CashDrawer OK"},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        tester.device.results[c.method].push_back(c.result);
        tester.frame.PlainMethod(c.method);
        EXPECT_EQ(Calls(tester.device), std::vector<std::string>{std::string(c.method) + "()"});
        EXPECT_EQ(tester.Status(), c.status);
    }
}

// The level passed to CheckHealth comes from one of four variants: a list's item data, a list's
// position plus 1, a dialog answer, or a fixed 1. The status wording differs too;
// DisplayCommonTester shows its result after two spaces even on success.
TEST(TesterFrameTest, HealthCheckLevelAndTextsFollowTheTestersVariant) {
    struct Case {
        const char* program;
        std::optional<std::pair<int32_t, int32_t>> selected;  // index, item data
        std::vector<std::string> answers;
        int32_t result;
        const char* called;
        const char* status;
    };
    const Case cases[] = {
        // list: the item data of the selected level; none selected gives 1
        {"ScannerCommonTester", std::nullopt, {}, 0, "CheckHealth(1)", "HealthCheck Scanner OK"},
        {"ScannerCommonTester", std::make_pair(2, 3), {}, 0, "CheckHealth(3)", "HealthCheck Scanner OK"},
        {"ScannerCommonTester",
         std::make_pair(1, 2),
         {},
         106,
         "CheckHealth(2)",
         "HealthCheck Scanner Failed: 106"},
        // list position: the position plus 1
        {"DisplayCommonTester", std::nullopt, {}, 0, "CheckHealth(1)", "HealthStatus VFD:  0"},
        {"DisplayCommonTester", std::make_pair(1, 99), {}, 111, "CheckHealth(2)", "HealthStatus VFD:  111"},
        // dialog: an empty answer gives 1
        {"MsrCommonTester", std::nullopt, {""}, 0, "CheckHealth(1)", "CheckH Level-1:OK"},
        // by reference for the power unit's control
        {"PowerTester", std::nullopt, {"3"}, 106, "CheckHealth(&3)", "CheckH Level-3:Failed: 106"},
        {"KeylockCommonTester", std::nullopt, {"two"}, 0, nullptr, "Not a whole number: two"},
        // fixed: always 1
        {"PrinterCommonTester", std::make_pair(2, 3), {}, 0, "CheckHealth(1)", "HealthCheck Printer OK"},
        {"KeyboardCommonTester",
         std::nullopt,
         {},
         111,
         "CheckHealth(1)",
         "HealthCheck POSKeyboard Failed: 111"},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        const forms::TesterValues& values = *forms::FindTesterValues(c.program);
        if (c.selected)
            tester.view.selected[values.healthCheckList ? values.healthCheckList : "none"] = *c.selected;
        tester.view.answers.assign(c.answers.begin(), c.answers.end());
        tester.device.results["CheckHealth"].push_back(c.result);
        tester.frame.CheckHealth();
        const std::vector<std::string> expected =
            c.called != nullptr ? std::vector<std::string>{c.called} : std::vector<std::string>{};
        EXPECT_EQ(Calls(tester.device), expected) << c.program;
        EXPECT_EQ(tester.Status(), c.status) << c.program;
        // Only the dialog variant prompts, and always with the same level text and title.
        if (values.healthCheck == forms::HealthCheckVariant::Dialog) {
            ASSERT_EQ(tester.view.prompts.size(), 1u);
            EXPECT_EQ(tester.view.prompts[0].prompt, "Input Level (Internal:1, External:2, Interactive:3)");
            EXPECT_EQ(tester.view.prompts[0].title, std::optional<std::string>("CheckHealth Level"));
        } else {
            EXPECT_TRUE(tester.view.prompts.empty()) << c.program;
        }
    }
}

// Reads show values as text without calling any device method. Claimed shows as -1 or 0 in four
// testers and as True or False in the others; numbers show in decimal, Booleans as True or False,
// and text as it is.
TEST(TesterFrameTest, PropertyReadsShowValuesAsText) {
    struct Row {
        const char* program;
        bool claimed;
        const char* shown;
    };
    // Claimed is a number in four testers and True/False in the others.
    const Row claimedRows[] = {
        {"MsrCommonTester", true, "-1"},        {"PrinterCommonTester", false, "0"},
        {"KeyboardCommonTester", true, "-1"},   {"ScannerCommonTester", true, "-1"},
        {"ScannerCommonTester", false, "0"},    {"DisplayCommonTester", true, "True"},
        {"DrawerCommonTester", false, "False"}, {"PowerTester", true, "True"},
        {"KeylockCommonTester", true, "True"},
    };
    for (const Row& row : claimedRows) {
        Tester tester(row.program);
        tester.device.properties["Claimed"] = row.claimed;
        tester.frame.ReadProperty("Claimed", PropertyKind::Claimed);
        EXPECT_EQ(tester.Status(), row.shown) << row.program;
    }
    Tester tester("ScannerCommonTester");
    tester.device.properties = {{"State", 2},
                                {"DeviceEnabled", true},
                                {"DeviceName", std::string("Scanner A")},
                                {"ResultCodeExtended", -5}};
    // FreezeEvents is never set on the device, so its read shows False.
    const std::pair<const char*, std::pair<PropertyKind, const char*>> reads[] = {
        {"State", {PropertyKind::Number, "2"}},
        {"ResultCodeExtended", {PropertyKind::Number, "-5"}},
        {"DeviceEnabled", {PropertyKind::Bool, "True"}},
        {"FreezeEvents", {PropertyKind::Bool, "False"}},
        {"DeviceName", {PropertyKind::Text, "Scanner A"}},
    };
    for (const auto& [property, expected] : reads) {
        tester.frame.ReadProperty(property, expected.first);
        EXPECT_EQ(tester.Status(), expected.second) << property;
    }
    // Property reads do not appear among the device's method calls.
    EXPECT_TRUE(Calls(tester.device).empty());
}

// After a write the status shows the property as read back. The device refuses DeviceEnabled, so
// True is written but False is shown, and the result box gets ResultCode.
TEST(TesterFrameTest, PropertyWritesShowTheValueReadBackNotTheValueWritten) {
    Tester tester("DrawerCommonTester");
    tester.device.properties = {{"ResultCode", 106}, {"ResultCodeExtended", 0}, {"DeviceEnabled", false}};
    tester.device.refused["DeviceEnabled"] = true;
    tester.frame.WriteProperty("DeviceEnabled", true);
    EXPECT_EQ(tester.Status(), "False");
    EXPECT_EQ(tester.view.texts["txtResult"], "106");

    tester.frame.WriteProperty("FreezeEvents", true);
    EXPECT_EQ(tester.Status(), "True");
    // The write and its read-back are the fourth and third log entries from the end; two more
    // entries follow them.
    EXPECT_EQ(tester.device.log.end()[-4], "Set FreezeEvents=True");
    EXPECT_EQ(tester.device.log.end()[-3], "Get FreezeEvents");
}

// Each toggle reads the property, writes its negation and shows the read-back, so True goes to
// False and back again. txtResult shows 0 because ResultCode is never set on the device.
TEST(TesterFrameTest, ToggleWritesTheNegationAndShowsIt) {
    Tester tester("MsrCommonTester");
    tester.device.properties = {{"DecodeData", true}};
    tester.frame.ToggleProperty("DecodeData");
    EXPECT_EQ(tester.Status(), "False");
    tester.frame.ToggleProperty("DecodeData");
    EXPECT_EQ(tester.Status(), "True");
    EXPECT_EQ(tester.view.texts["txtResult"], "0");
}

// The round count comes from the status line: "3" gives three Open and Close rounds, while "Close
// Printer OK" or "-4" give none. An empty line gives two rounds for the printer tester and one for
// the power tester. A failed Open ends the loop after writing its line with its round number, a
// failed Close does not change the lines, and 40000 is refused.
TEST(TesterFrameTest, LoopTestRunsTheCountedRoundsOfOpenAndClose) {
    struct Case {
        const char* program;
        const char* status;                // the line before the test
        std::vector<int32_t> openResults;  // per round; missing rounds answer 0
        std::vector<int32_t> closeResults;
        std::vector<std::string> calls;
        std::vector<std::string> lines;  // the status line texts written
    };
    const Case cases[] = {
        {"PrinterCommonTester",
         "",
         {},
         {},
         {"Open(DefaultPOSPrinter)", "Close()", "Open(DefaultPOSPrinter)", "Close()"},
         {"OPEN OK, Count=1", "OPEN OK, Count=2"}},
        {"DrawerCommonTester",
         "3",
         {},
         {},
         {"Open(DefaultCashDrawer)", "Close()", "Open(DefaultCashDrawer)", "Close()",
          "Open(DefaultCashDrawer)", "Close()"},
         {"OPEN OK, Count=1", "OPEN OK, Count=2", "OPEN OK, Count=3"}},
        {"PrinterCommonTester", "Close Printer OK", {}, {}, {}, {}},
        {"KeyboardCommonTester", "-4", {}, {}, {}, {}},
        {"PrinterCommonTester",
         "5",
         {0, 109},
         {},
         {"Open(DefaultPOSPrinter)", "Close()", "Open(DefaultPOSPrinter)"},
         {"OPEN OK, Count=1", "OPEN Printer Failed: 109, Count=2"}},
        {"KeylockCommonTester",
         "",
         {109},
         {},
         {"Open(DefaultKeylock)"},
         {"Open Keylock Failed: 109, Count=1"}},
        {"PowerTester", "", {}, {106}, {"Open(DefaultPower)", "Close()"}, {"OPEN OK, Count=1"}},
        {"KeyboardCommonTester",
         "2",
         {0, 0},
         {0, 106},
         {"Open(DefaultPOSKeyboard)", "Close()", "Open(DefaultPOSKeyboard)", "Close()"},
         {"OPEN OK, Count=1", "OPEN OK, Count=2"}},
        // A count beyond 16 bits is refused: no round runs.
        {"DrawerCommonTester", "40000", {}, {}, {}, {"Loop count out of range (at most 32767): 40000"}},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        // The count is read from the status box, so the case's text is written there first.
        tester.view.texts["txtStatus"] = c.status;
        tester.device.results["Open"].assign(c.openResults.begin(), c.openResults.end());
        tester.device.results["Close"].assign(c.closeResults.begin(), c.closeResults.end());
        tester.frame.RunLoopTest();
        EXPECT_EQ(Calls(tester.device), c.calls) << c.program << " \"" << c.status << '"';
        std::vector<std::string> lines;
        // View log entries read box:=text; only the text is kept.
        for (const std::string& entry : tester.view.log) lines.push_back(entry.substr(entry.find(":=") + 2));
        EXPECT_EQ(lines, c.lines) << c.program << " \"" << c.status << '"';
        // When no line is written, the status keeps the text it started with.
        EXPECT_EQ(tester.Status(), c.lines.empty() ? c.status : c.lines.back());
        EXPECT_TRUE(tester.view.prompts.empty());
    }
}

// RunRounds calls the callback with round numbers from 1, and returning true continues; a count of
// 32767, the largest accepted, reaches round 32767.
TEST(TesterFrameTest, LoopTestRoundsAreNumberedUpToTheLargest16BitCount) {
    Tester tester("PrinterCommonTester");
    tester.view.texts["txtStatus"] = "32767";
    int32_t last = 0;
    tester.frame.RunRounds([&](int32_t n) {
        last = n;
        return true;
    });
    EXPECT_EQ(last, 32767);
}

// BinaryConversion writes a value taken from the selected list entry, and 0 when nothing is
// selected; the printer tester writes the position (1, not the item data 77). Testers then report
// through the status, the result boxes, a keyboard line or a worded status.
TEST(TesterFrameTest, BinaryConversionWritesTheSelectedValue) {
    struct Case {
        const char* program;
        std::optional<std::pair<int32_t, int32_t>> selected;
        int32_t resultCode;
        const char* written;
        const char* status;
        std::map<std::string, std::string> boxes;
    };
    const Case cases[] = {
        {"DisplayCommonTester",
         std::nullopt,
         0,
         "Set BinaryConversion=0",
         "0",
         {{"txtResultCode", "0"}, {"txtResultEX", "0"}}},
        {"MsrCommonTester",
         std::make_pair(2, 2),
         0,
         "Set BinaryConversion=2",
         "2",
         {{"txtResult", "0"}, {"txtResultEx", "0"}}},
        {"PrinterCommonTester", std::make_pair(1, 77), 0, "Set BinaryConversion=1", "1", {}},
        {"PrinterCommonTester", std::nullopt, 0, "Set BinaryConversion=0", "0", {}},
        {"KeyboardCommonTester",
         std::make_pair(1, 1),
         106,
         "Set BinaryConversion=1",
         "1",
         {{"txtKeyData", "Result = 106"}}},
        {"ScannerCommonTester",
         std::nullopt,
         0,
         "Set BinaryConversion=0",
         "Set BinaryConversion OK - Level = 0",
         {}},
        {"ScannerCommonTester",
         std::make_pair(2, 2),
         106,
         "Set BinaryConversion=2",
         "Set BinaryConversion Failed: 106",
         {}},
    };
    for (const Case& c : cases) {
        Tester tester(c.program);
        const forms::TesterValues& values = *forms::FindTesterValues(c.program);
        // Selections are keyed by the tester's binary-conversion list name.
        if (c.selected) tester.view.selected[values.binaryConversionList] = *c.selected;
        tester.device.properties["ResultCode"] = c.resultCode;
        tester.frame.SetBinaryConversion();
        // The write is the device's first log entry.
        EXPECT_EQ(tester.device.log.at(0), c.written) << c.program;
        EXPECT_EQ(tester.Status(), c.status) << c.program;
        std::map<std::string, std::string> boxes = tester.view.texts;
        boxes.erase("txtStatus");
        EXPECT_EQ(boxes, c.boxes) << c.program;
    }
}

// With freeze on and chkFreezeEvent checked, FreezeEvents is set first and cleared last. The
// message follows when chkMsgBox is checked. When the rearm box chkautoscan is checked, the rearm
// properties are set true before or after the values, as rearmBeforeValues says.
TEST(TesterFrameTest, EventDisplayTakesItsStepsInOrderAsTheSwitchesSay) {
    struct Case {
        const char* what;
        std::vector<std::string> checked;
        bool rearmBeforeValues;
        std::vector<std::string> order;
    };
    // The first case checks no box, so only the values step runs even though freeze and a rearm
    // box are configured.
    const Case cases[] = {
        {"no switch", {}, true, {"values"}},
        {"all switches, re-armed before the values",
         {"chkFreezeEvent", "chkMsgBox", "chkautoscan"},
         true,
         {"Set FreezeEvents=True", "Message Got OPOS Scanner Data Event", "Set DeviceEnabled=True",
          "Set DataEventEnabled=True", "values", "Set FreezeEvents=False"}},
        {"re-armed after the values",
         {"chkautoscan"},
         false,
         {"values", "Set DeviceEnabled=True", "Set DataEventEnabled=True"}},
        {"message box only", {"chkMsgBox"}, true, {"Message Got OPOS Scanner Data Event", "values"}},
    };
    for (const Case& c : cases) {
        Tester tester("ScannerCommonTester");
        for (const std::string& box : c.checked) tester.view.checked[box] = true;
        std::vector<std::string> order;
        forms::TesterFrame::EventSteps steps;
        steps.freeze = true;
        steps.message = "Got OPOS Scanner Data Event";
        steps.showValues = [&] { order.push_back("values"); };
        steps.rearmBox = "chkautoscan";
        steps.rearmProperties = {"DeviceEnabled", "DataEventEnabled"};
        steps.rearmBeforeValues = c.rearmBeforeValues;
        // View and device append to one shared timeline, so their steps interleave in the order
        // they ran.
        tester.view.timeline = &order;
        tester.device.timeline = &order;
        tester.frame.DisplayEvent(steps);
        EXPECT_EQ(order, c.order) << c.what;
    }
}

// With messageOnlyWhenChecked false, the message is shown even though no box is checked.
TEST(TesterFrameTest, EventMessageShownAlwaysWhereTheTesterSaysSo) {
    Tester tester("ScannerCommonTester");
    forms::TesterFrame::EventSteps steps;
    steps.message = "Received OPOS Scanner Error Event";
    steps.messageOnlyWhenChecked = false;
    tester.frame.DisplayEvent(steps);
    EXPECT_EQ(tester.view.log, std::vector<std::string>{"Message Received OPOS Scanner Error Event"});
}

// Placeholder writes its text to the status box and Exit only logs; neither touches the device.
TEST(TesterFrameTest, PlaceholderAndExit) {
    Tester tester("ScannerCommonTester");
    tester.frame.Placeholder("TBD");
    tester.frame.Exit();
    EXPECT_EQ(tester.view.log, (std::vector<std::string>{"txtStatus:=TBD", "Exit"}));
    EXPECT_TRUE(tester.device.log.empty());
}

}  // namespace
