// The printer tester's own handlers in both editions against a scripted window and control object:
// the station rule, the print loops, the fixed-argument buttons, the property texts, the
// placeholders, the events and the window's controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "testers/printer/core/PrinterTester.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testerstest::Calls;
using testerstest::ScriptedView;

// The scripted printer, its calls recorded with their arguments joined by "," and the by-reference
// ones marked "&", so that a call's many arguments read apart.
class ScriptedDevice : public testerstest::ScriptedDevice {
  public:
    // Takes the result and log entry from the base device, then rewrites that entry with every
    // argument. This relies on the base call having just appended an entry for this call.
    int32_t Call(const std::string& method, const std::vector<forms::Argument>& args) override {
        const int32_t result = testerstest::ScriptedDevice::Call(method, args);
        std::string entry = method + "(";
        // Each argument is a variant, so exactly one `get_if` matches. Numbers show in decimal and
        // texts as they are, and by-reference ones carry a leading `&`. For example,
        // `DirectIO(1,&0,&)` has a value 1, a by-reference 0 and an empty by-reference text.
        for (size_t i = 0; i < args.size(); ++i) {
            if (i != 0) entry += ",";
            if (const auto* number = std::get_if<int32_t>(&args[i])) entry += forms::DecimalText(*number);
            if (const auto* text = std::get_if<std::string>(&args[i])) entry += *text;
            if (const auto* number = std::get_if<std::reference_wrapper<int32_t>>(&args[i])) {
                entry += "&" + forms::DecimalText(number->get());
            }
            if (const auto* text = std::get_if<std::reference_wrapper<std::string>>(&args[i])) {
                entry += "&" + text->get();
            }
        }
        // Replaces the base device's entry instead of adding a second one, so `Calls` still sees
        // one entry per call.
        log.back() = entry + ")";
        return result;
    }
};
using testers::printer::PrintLoop;

// Defaults to the common edition. `view` and `device` are declared before `tester`, so they exist
// when `tester` takes references to them.
struct Tester {
    explicit Tester(
        const testers::printer::PrinterEdition& edition = testers::printer::CommonPrinterEdition())
        : tester(edition, view, device) {}
    // Picks the station list item with the given text.
    void PickStation(const std::string& text) {
        // The selection records both the item's index and its data. A text that matches no item
        // leaves the list unselected.
        const auto& items = testers::printer::StationItems();
        for (size_t i = 0; i < items.size(); ++i) {
            if (text == items[i].text)
                view.selected[testers::printer::kStationList] = {static_cast<int32_t>(i), items[i].data};
        }
    }
    std::string Status() const { return view.Text("txtStatus"); }

    ScriptedView view;
    ScriptedDevice device;
    testers::printer::PrinterTester tester;
};

// Gives `times` copies of `call`, plus `last` unless it is empty. For example, `Repeat(normal, 3,
// "")` is three identical calls with no final one.
std::vector<std::string> Repeat(const std::string& call, int times, const std::string& last) {
    std::vector<std::string> calls(times, call);
    if (!last.empty()) calls.push_back(last);
    return calls;
}

// A loop that succeeds makes four plain calls and then a fifth whose texts end in CRLF. Results
// are consumed in order, so `{0,0,114}` fails on the third call, and `{101}` fails on the first.
// The stations here are 1 and 3 with nothing picked, and 6 for `Receipt & Slip`.
TEST(PrinterTesterTest, PrintLoopsCallFourTimesThenOnceWithCrLfAndStopAtTheFirstFailure) {
    const std::string normal = "PrintNormal(1,KV PrintNormal Test)";
    const std::string immediate = "PrintImmediate(6,KV Station PrintImmediate Test)";
    const std::string two =
        "PrintTwoNormal(3,KV Station ONE PrintTwoNormal Test,KV Station TWO PrintTwoNormal Test)";
    const struct Case {
        PrintLoop loop;
        const char* button;
        const char* station;  // picked item; "" for none
        // An empty list lets every call succeed, as the first case's OK status shows.
        std::vector<int32_t> results;
        std::vector<std::string> calls;
        const char* status;
    } cases[] = {
        {PrintLoop::Normal,
         "cmdPrintNormal",
         "",
         {},
         Repeat(normal, 4, "PrintNormal(1,KV PrintNormal Test\r\n)"),
         "PrintNormal Printer OK"},
        // Two calls went to the printer before the failure; no further call is made.
        {PrintLoop::Normal,
         "cmdPrintNormal",
         "",
         {0, 0, 114},
         Repeat(normal, 3, ""),
         "PrintNormal Printer Failed: 114"},
        {PrintLoop::TwoNormal,
         "PrintTwoNormal",
         "",
         {},
         Repeat(two, 4,
                "PrintTwoNormal(3,KV Station ONE PrintTwoNormal Test\r\n,KV Station TWO PrintTwoNormal "
                "Test\r\n)"),
         "PrintTwoNormal Printer OK"},
        {PrintLoop::Immediate,
         "PrintImmediate",
         "Receipt & Slip",
         {0, 0, 0, 0, 111},
         Repeat(immediate, 4, "PrintImmediate(6,KV Station PrintImmediate Test\r\n)"),
         "PrintImmediate Printer Failed: 111"},
        {PrintLoop::Normal,
         "cmdPrintNormal",
         "",
         {101},
         Repeat(normal, 1, ""),
         "PrintNormal Printer Failed: 101"},
    };
    for (const Case& c : cases) {
        Tester t;
        // Tests for an empty station text without building a string.
        if (*c.station != '\0') t.PickStation(c.station);
        // Names the method the loop calls, so the scripted results are queued under that method.
        const char* method = c.loop == PrintLoop::Normal      ? "PrintNormal"
                             : c.loop == PrintLoop::Immediate ? "PrintImmediate"
                                                              : "PrintTwoNormal";
        t.device.results[method] = {c.results.begin(), c.results.end()};
        ASSERT_TRUE(t.tester.Press(c.button));
        EXPECT_EQ(Calls(t.device), c.calls) << c.button;
        EXPECT_EQ(t.Status(), c.status) << c.button;
    }
}

// With nothing picked, single-station calls use 1 and `PrintTwoNormal` uses 3. Once an item is
// picked, both use that item's data.
TEST(PrinterTesterTest, StationRuleTakesTheItemDataOrTheDefaults) {
    const struct Case {
        const char* picked;
        int32_t station;
        int32_t twoStations;
    } cases[] = {{"", 1, 3},
                 {"Journal", 1, 1},
                 {"Journal & Receipt", 3, 3},
                 {"Journal & Slip", 5, 5},
                 {"Receipt", 2, 2},
                 {"Receipt & Slip", 6, 6},
                 {"Slip", 4, 4}};
    for (const Case& c : cases) {
        Tester t;
        if (*c.picked != '\0') t.PickStation(c.picked);
        EXPECT_EQ(t.tester.Station(), c.station) << c.picked;
        EXPECT_EQ(t.tester.Station(PrintLoop::TwoNormal), c.twoStations) << c.picked;
    }
}

// `Receipt & Slip` is picked, so its data 6 appears as the station argument wherever a button
// passes one. The other arguments are fixed per button.
TEST(PrinterTesterTest, FixedButtonsCallWithTheirTestDataAndTheStation) {
    const struct Case {
        const char* button;
        const char* call;
        int32_t result;
        const char* status;
    } cases[] = {
        {"BeginInsertion", "BeginInsertion(5000)", 0, "BeginInsertion Printer OK"},
        {"BeginRemoval", "BeginRemoval(30000)", 0, "BeginRemoval Printer OK"},
        {"EndInsertion", "EndInsertion()", 0, "EndInsertion Printer OK"},
        {"EndRemoval", "EndRemoval()", 106, "EndRemoval Printer Failed: 106"},
        {"CutPaper", "CutPaper(100)", 0, "CutPaper Printer OK"},
        {"RotatePrint", "RotatePrint(6,258)", 0, "RotatePrint Printer OK"},
        {"PrintBarCode", "PrintBarCode(6,1234567891234,104,208,285,1,-13)", 0, "PrintBarCode Printer OK"},
        {"PrintBitmap", "PrintBitmap(6,c:\\kv.bmp,0,-1)", 114, "PrintBitmap Printer Failed: 114"},
        {"SetBitmap", "SetBitmap(1,6,c:\\kv.bmp,0,-1)", 0, "SetBitmap Printer OK"},
        {"SetLogo", "SetLogo(1,KV OPOS Printer)", 0, "SetLogo Printer OK"},
        {"DirectIO", "DirectIO(1,&0,&)", 0, "DirectIO Printer OK"},
        {"ClearOutput", "ClearOutput()", 0, "ClearOutput Printer OK"},
        {"ReleaseDevice", "ReleaseDevice()", 101, "ReleaseDevice Printer Failed: 101"},
        {"CheckHealth", "CheckHealth(1)", 0, "HealthCheck Printer OK"},
    };
    for (const Case& c : cases) {
        Tester t;
        t.PickStation("Receipt & Slip");
        const std::string call = c.call;
        // Results are keyed by the method name, the text before `(`. For example, `CutPaper(100)`
        // gives `CutPaper`.
        t.device.results[call.substr(0, call.find('('))] = {c.result};
        ASSERT_TRUE(t.tester.Press(c.button)) << c.button;
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call});
        EXPECT_EQ(t.Status(), c.status);
    }
}

// No button here makes a method call. Only the buttons with a `write` leave a `Set` entry in the
// log.
TEST(PrinterTesterTest, PropertyButtonsShowTheirLabelledValues) {
    const struct Case {
        const char* button;
        const char* write;  // the write the button makes; "" for a read
        const char* status;
    } cases[] = {
        {"EnableDevice", "Set DeviceEnabled=True", "Printer Device Enabled = True"},
        {"DisableDevice", "Set DeviceEnabled=False", "Printer Device Enabled = False"},
        {"FreezeEvents", "Set FreezeEvents=True", "Printer FreezeEvents = True"},
        {"UnFreezeEvents", "Set FreezeEvents=False", "Printer FreezeEvents = False"},
        {"GetEnableDevice", "", "Printer Device Enabled = False"},
        // Right after Open nothing is frozen.
        {"GetFreezeEvents", "", "Printer FreezeEvents = False"},
        {"Claimed", "", "-1"},
        {"CheckHealthText", "", "Internal HCheck: Successful"},
        {"DeviceName", "", "DefaultPOSPrinter"},
        {"ResultCode", "", "-32768"},
        // Beyond 16 bits the whole value is shown.
        {"ResultCodeEx", "", "100021"},
        {"State", "", "2"},
        {"PrtSpecificProperties", "", "Printer Specific Properties TBD"},
    };
    for (const Case& c : cases) {
        Tester t;
        // The properties are replaced for each case. The status texts are read from this map:
        // `Claimed` true shows as `-1`, and the `ResultCodeEx` button shows `ResultCodeExtended`.
        t.device.properties = {{"Claimed", true},
                               {"CheckHealthText", std::string("Internal HCheck: Successful")},
                               {"DeviceName", std::string("DefaultPOSPrinter")},
                               {"ResultCode", int32_t{-32768}},
                               {"ResultCodeExtended", int32_t{100021}},
                               {"State", int32_t{2}}};
        ASSERT_TRUE(t.tester.Press(c.button)) << c.button;
        EXPECT_EQ(t.Status(), c.status) << c.button;
        EXPECT_TRUE(Calls(t.device).empty()) << c.button;
        // A read expects no matching entry, and a write expects its exact `Set` text somewhere in
        // the log.
        const bool wrote = std::find(t.device.log.begin(), t.device.log.end(), c.write) != t.device.log.end();
        EXPECT_EQ(wrote, *c.write != '\0') << c.button;
    }
}

TEST(PrinterTesterTest, AdditionalPropertiesShowsItsMessageThenTheStatusLine) {
    Tester t;
    // The log keeps the view's order, so the message must come before the status line.
    ASSERT_TRUE(t.tester.Press("cmdAddProp"));
    EXPECT_EQ(t.view.log, (std::vector<std::string>{"Message Printer Additional Properties TBD ",
                                                    "txtStatus:=Additional Properties TBD"}));
}

// DirectIO joins its values with no separator: 7, -2 and `abc` give `7-2abc`. The error event
// shows only its first two values, 114 and 203, so `114203`, and drops the 2 and the 12.
TEST(PrinterTesterTest, EventsShowTheirMessageThenTheirValuesJoined) {
    using Handler = void (testers::printer::PrinterTester::*)(forms::EventArguments&);
    const struct Case {
        Handler handler;
        std::vector<std::variant<int32_t, std::string>> args;
        const char* message;
        const char* status;
    } cases[] = {
        {&testers::printer::PrinterTester::OnDirectIOEvent,
         {int32_t{7}, int32_t{-2}, std::string("abc")},
         "Got OPOS Printer DirectIO Event",
         "Printer DirectIO Event = 7-2abc"},
        {&testers::printer::PrinterTester::OnErrorEvent,
         {int32_t{114}, int32_t{203}, int32_t{2}, int32_t{12}},
         "Got OPOS Printer Error Event",
         "Printer Result Code = 114203"},
        {&testers::printer::PrinterTester::OnOutputCompleteEvent,
         {int32_t{42}},
         "Got OPOS Printer OutputComplete Event",
         "Printer Output ID = 42"},
        {&testers::printer::PrinterTester::OnStatusUpdateEvent,
         {int32_t{2001}},
         "Got OPOS Printer Status Update Event",
         "Status Update Evant Data = 2001"},
    };
    for (const Case& c : cases) {
        Tester t;
        forms::EventArguments args{c.args};
        (t.tester.*c.handler)(args);
        EXPECT_EQ(t.view.log, (std::vector<std::string>{std::string("Message ") + c.message,
                                                        std::string("txtStatus:=") + c.status}));
        // No by-reference argument is changed, and nothing is frozen around the handler.
        EXPECT_EQ(args.values, c.args);
        // The empty device log shows that the handlers make no property reads or writes, freezing
        // included.
        EXPECT_TRUE(t.device.log.empty());
    }
}

// Both editions prompt for a claim timeout, and the answer 1000 is passed as the claim's argument.
// The release is scripted to fail with 103.
TEST(PrinterTesterTest, EditionsDifferInClaimWordsTitleStationLabelAndHostedControl) {
    const struct Case {
        const testers::printer::PrinterEdition* edition;
        const char* claim;
        const char* release;
        const char* claimTitle;
        const char* claimStatus;
        const char* releaseStatus;
        const char* hosted;
        const char* progId;
        const char* classId;  // "" where it is created by its ProgID
        std::string title;
        const char* stationLabel;
    } cases[] = {
        {&testers::printer::CommonPrinterEdition(), "ClaimDevice", "ReleaseDevice", "ClaimDevice Timeout",
         "ClaimDevice Printer OK", "ReleaseDevice Printer Failed: 103", "OPOSPOSPrinter1",
         "OposPOSPrinter_1_8_LibCtl.OPOSPOSPrinter", "",
         std::string(47, ' ') + "KV OPOS CCO POSPrinter Tester", "    Printer    Station"},
        {&testers::printer::FamilyPrinterEdition(), "Claim", "Release", "Claim Timeout", "Claim Printer OK",
         "Release Printer Failed: 103", "POSPrinter1", "PrinterControlLib.POSPrinter",
         "{A93AB4C3-08A4-11D0-9A0F-0020AFA49D5A}",
         std::string(47, ' ') + "KV OPOS Printer Tester" + std::string(8, ' '), "PrinterStation"},
    };
    for (const Case& c : cases) {
        Tester t(*c.edition);
        // One answer only, since the claim is the one button here that prompts.
        t.view.answers = {"1000"};
        t.device.results[c.release] = {103};
        ASSERT_TRUE(t.tester.Press(c.claim));
        ASSERT_EQ(t.view.prompts.size(), 1u);
        EXPECT_EQ(t.view.prompts[0].prompt, "Input Timeout Value");
        EXPECT_EQ(t.view.prompts[0].title, std::optional<std::string>(c.claimTitle));
        EXPECT_EQ(t.Status(), c.claimStatus);
        ASSERT_TRUE(t.tester.Press(c.release));
        EXPECT_EQ(t.Status(), c.releaseStatus);
        EXPECT_EQ(Calls(t.device),
                  (std::vector<std::string>{std::string(c.claim) + "(1000)", std::string(c.release) + "()"}));
        // The other edition's claim words are no buttons here.
        EXPECT_FALSE(t.tester.Press(std::string(c.claim) == "Claim" ? "ClaimDevice" : "Claim"));

        const forms::FormDescription form = testers::printer::PrinterTesterForm(*c.edition);
        EXPECT_EQ(form.name, "Mainform");
        // The common title has 47 leading spaces. The other edition's title also carries 8
        // trailing spaces.
        EXPECT_EQ(form.title, c.title);
        ASSERT_EQ(form.hosted.size(), 1u);
        EXPECT_EQ(form.hosted[0].name, c.hosted);
        EXPECT_EQ(form.hosted[0].progId, c.progId);
        EXPECT_EQ(form.hosted[0].classId, c.classId);
        std::set<std::string> names;
        for (const forms::ControlDescription& control : form.controls) {
            // `insert(...).second` is false on a repeat, so every control name must be unique.
            EXPECT_TRUE(names.insert(control.name).second) << "twice: " << control.name;
            if (control.name == "lblStation") {
                EXPECT_EQ(control.caption, c.stationLabel);
            }
        }
        // Every button the handlers know is on the window, and the claim buttons too.
        for (const std::string& button : testers::printer::PrinterTester::ButtonNames())
            EXPECT_EQ(names.count(button), 1u) << button;
        EXPECT_EQ(names.count(c.claim), 1u);
        EXPECT_EQ(names.count(c.release), 1u);
        for (const char* box :
             {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "txtStatus", "cboBCInput"}) {
            EXPECT_EQ(names.count(box), 1u) << box;
        }
    }
}

// The caption keeps its leading space, and no item is selected. Each combined item's data is the
// sum of its parts: Journal 1, Receipt 2 and Slip 4 give 3, 5 and 6.
TEST(PrinterTesterTest, TheStationListShowsJournalWithNothingSelected) {
    const forms::FormDescription form =
        testers::printer::PrinterTesterForm(testers::printer::CommonPrinterEdition());
    for (const forms::ControlDescription& control : form.controls) {
        if (control.name != testers::printer::kStationList) continue;
        EXPECT_EQ(control.caption, " Journal");
        EXPECT_FALSE(control.selected.has_value());
        std::vector<std::pair<std::string, int32_t>> items;
        for (const forms::ItemEntry& item : control.items) items.emplace_back(item.text, item.data);
        EXPECT_EQ(items, (std::vector<std::pair<std::string, int32_t>>{{"Journal", 1},
                                                                       {"Journal & Receipt", 3},
                                                                       {"Journal & Slip", 5},
                                                                       {"Receipt", 2},
                                                                       {"Receipt & Slip", 6},
                                                                       {"Slip", 4}}));
        // Returns at the first station list found, so the failure below is reached only when no
        // control has that name.
        return;
    }
    ADD_FAILURE() << "no station list";
}

}  // namespace
