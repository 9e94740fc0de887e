// The power supply unit tester's handlers against a scripted window and power control: the numbers
// its boxes hold, the texts each button writes, SoftPowerOff's refusal shown like any result, and the
// unit's events.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testers/power/core/PowerTester.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testerstest::Calls;

// Bundles a scripted window and a scripted power control with the handlers built over them. The
// handlers are constructed from references to `view` and `power`, so those two fields must stay
// declared before `handlers` to exist first. The constructor copies every named button handler
// into `buttons`, so a test can press a button by its name.
struct Tester {
    Tester() : handlers(view, power) {
        for (auto& [name, handler] : handlers.Buttons()) buttons[name] = handler;
    }
    // An unknown name fails the test here. Because the fatal assertion sits in a helper, it only
    // returns from `Press` without calling anything, and the calling test runs on.
    void Press(const std::string& button) {
        ASSERT_TRUE(buttons.count(button)) << button;
        buttons[button]();
    }
    std::string Text(const std::string& box) const { return view.Text(box); }
    testerstest::ScriptedView view;
    testerstest::ScriptedDevice power;
    testers::power::PowerHandlers handlers;
    std::map<std::string, std::function<void()>> buttons;
};

// Worked cases. `&H37E` is 3·256+7·16+14 = 894, in either case and with spaces anywhere. Reading
// stops at the first character that is no digit, so `12abc` gives 12, and a text with no digits
// gives 0. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -7.5 gives -8. An exponent
// is read, so `1E3` gives 1000. Eight hex digits wrap to 32-bit two's complement, so FFFFFFFF
// gives -1. Nine hex digits, or a decimal outside int32, give no value.
TEST(PowerTester, BoxesHoldLeadingNumbersWithHexadecimalAfterAmpersandH) {
    const struct {
        const char* text;
        // An empty optional is the refusal expected for a box out of 32-bit range.
        std::optional<int32_t> value;
    } cases[] = {
        {"", 0},
        {"894", 894},
        {"&H37E", 894},
        {"&h37e", 894},
        {" &H 3 7E", 894},
        {" 1 2 ", 12},
        {"12abc", 12},
        {"abc", 0},
        {"&H", 0},
        {"&HZ", 0},
        {"2.5", 2},
        {"3.5", 4},
        {"-7.5", -8},
        {"-7", -7},
        {"1E3", 1000},
        {"&HFFFFFFFF", -1},
        {"&H80000000", INT32_MIN},
        {"&H100000000", {}},
        {"2147483647", INT32_MAX},
        {"2147483648", {}},
        {"-2147483649", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(testers::power::BoxNumber(c.text), c.value) << c.text;
}

// 2004 is 7·256+13·16+4, so it shows as `7D4`. Negative values show as their 32-bit two's
// complement, so -1 shows as eight F digits.
TEST(PowerTester, HexadecimalIsUpperCaseWithoutLeadingZeros) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {894, "37E"}, {2004, "7D4"}, {-1, "FFFFFFFF"}, {INT32_MIN, "80000000"}};
    for (const auto& c : cases) EXPECT_EQ(testers::power::HexText(c.value), c.text) << c.value;
}

// Each case presses one button on a fresh tester. An empty answer gives `Claim` a 0 timeout but
// gives `SoftPowerOff` a 1000 delay. A hexadecimal answer such as `&H0A` is read like a box,
// giving 10.
TEST(PowerTester, MethodButtonsShowTheirTextsAndResults) {
    const struct {
        const char* button;
        const char* answer;
        const char* method;
        int32_t result;
        const char* call;
        const char* status;
    } cases[] = {
        {"cmdOpen", "", "Open", 0, "Open(DefaultPower)", "Open PSU OK"},
        {"cmdClose", "", "Close", 101, "Close()", "Close PSU Failed: 101"},
        {"cmdClaim", "", "Claim", 0, "Claim(&0)", "Claim Power OK"},
        {"cmdClaim", "250", "Claim", 102, "Claim(&250)", "Claim Power Failed: 102"},
        {"cmdRelease", "", "Release", 103, "Release()", "Release PSU Failed: 103"},
        {"cmdCHealth", "", "CheckHealth", 0, "CheckHealth(&1)", "CheckH Level-1:OK"},
        {"cmdDirectIO", "", "DirectIO", 0, "DirectIO(&0,&0,&)", "DirectIO PSU OK"},
        {"cmdSPowerOff", "", "SoftPowerOff", 0, "SoftPowerOff(&1000)", "SoftPowrOff OK"},
        {"cmdSPowerOff", "&H0A", "SoftPowerOff", 0, "SoftPowerOff(&10)", "SoftPowrOff OK"},
        // A delay beyond what the unit carries goes to the service object, whose refusal shows.
        {"cmdSPowerOff", "3000", "SoftPowerOff", 106, "SoftPowerOff(&3000)", "SoftPowrOff Failed: 106"},
        {"cmdSoftDump", "", "SoftDump", 0, "SoftDump()", "SoftDump OK"},
        {"cmdSoftDump", "", "SoftDump", 111, "SoftDump()", "SoftDump Failed: 111"},
    };
    for (const auto& c : cases) {
        Tester tester;
        // The answer is queued even for buttons that never prompt, so every case sets up the same
        // way.
        tester.view.answers.push_back(c.answer);
        tester.power.results[c.method].push_back(c.result);
        // `ResultCode` is set to the method's own result, so `txtResult` must show that number
        // whichever of the two the handler reads.
        tester.power.properties["ResultCode"] = c.result;
        tester.power.properties["ResultCodeExtended"] = 0;
        tester.Press(c.button);
        // Exactly one device call per press: no property write or second call goes with it.
        EXPECT_EQ(Calls(tester.power), std::vector<std::string>{c.call}) << c.button;
        EXPECT_EQ(tester.Text("txtStatus"), c.status);
        EXPECT_EQ(tester.Text("txtResult"), std::to_string(c.result)) << c.button;
        EXPECT_EQ(tester.Text("txtResultEX"), "0") << c.button;
    }
    // Checks the delay prompt's text and title on their own, with no answer queued.
    Tester tester;
    tester.Press("cmdSPowerOff");
    EXPECT_EQ(tester.view.prompts.at(0).prompt, "Input Delay in second");
    EXPECT_EQ(tester.view.prompts.at(0).title, std::optional<std::string>("SoftPowerOff Delay"));
}

// Both refusals are tested at once. The delay `99999999999` and the 9-digit mask `&H123456789`
// exceed 32 bits. An empty log shows that neither press reached the control, not even for a
// property. The status holds the refusal for the later press.
TEST(PowerTester, ADelayOrBoxBeyondThirtyTwoBitsIsRefusedWithoutACall) {
    Tester tester;
    tester.view.answers.push_back("99999999999");
    tester.Press("cmdSPowerOff");
    tester.view.texts["txtEventMask"] = "&H123456789";
    tester.Press("cmdSetEventMask");
    EXPECT_TRUE(tester.power.log.empty());
    EXPECT_EQ(tester.Text("txtStatus"), testers::power::BoxNumberRefusalText("&H123456789"));
}

// `EventMask` reads out as hexadecimal (894 shows as `37E`). After a write, the box holds the
// decimal value, `894`.
TEST(PowerTester, ClassPropertiesUseTheirOwnBoxes) {
    Tester tester;
    tester.power.properties["EventMask"] = 894;
    tester.Press("cmdGetEventMask");
    EXPECT_EQ(tester.Text("txtEventMask"), "37E");

    tester.view.texts["txtEventMask"] = "&H37E";
    tester.power.properties["ResultCode"] = 0;
    tester.power.properties["EventMask"] = 0;
    tester.Press("cmdSetEventMask");
    EXPECT_EQ(tester.Text("txtEventMask"), "894");
    EXPECT_EQ(tester.Text("txtResult"), "0");

    // The three warning settings share one box.
    tester.power.properties["WarningPF"] = 30;
    // The read fills `txtWarning` with 30. The `WarningBL` write then takes its value from that
    // same box.
    tester.Press("cmdGetWarningPF");
    tester.Press("cmdSetWarningBL");
    EXPECT_EQ(std::get<int32_t>(tester.power.properties["WarningBL"]), 30);
    EXPECT_EQ(tester.Text("txtWarning"), "30");

    // A refused write shows the value read back.
    tester.power.refused["PSaveMode"] = true;
    tester.power.properties["PSaveMode"] = 2;
    tester.view.texts["txtPSave"] = "9";
    tester.Press("cmdSetPSave");
    EXPECT_EQ(tester.Text("txtPSave"), "2");

    // `PowerStatus` has no box of its own, so its value lands in `txtStatus`.
    tester.power.properties["PowerStatus"] = 5;
    tester.Press("cmdGetPStatus");
    EXPECT_EQ(tester.Text("txtStatus"), "5");
}

// With freezing and messages both checked, each status event writes `FreezeEvents` true, shows its
// message, then writes `FreezeEvents` false. `txtStatusEvent` gains `&` plus the hexadecimal value
// plus CRLF per event. `txtEventData` holds only the latest value.
TEST(PowerTester, StatusEventsAddALineAndFreezeAroundTheirWork) {
    Tester tester;
    tester.view.checked["chkFreezeEvent"] = true;
    tester.view.checked["chkMSGBox"] = true;
    std::vector<std::string> timeline;
    // The view and the control share one timeline, so messages and property writes interleave in
    // the order they really happened.
    tester.view.timeline = &timeline;
    tester.power.timeline = &timeline;
    tester.handlers.OnStatusUpdate(2004);
    tester.handlers.OnStatusUpdate(-1);
    EXPECT_EQ(tester.Text("txtStatusEvent"), "&7D4\r\n&FFFFFFFF\r\n");
    EXPECT_EQ(tester.Text("txtEventData"), "Data = FFFFFFFF");
    const std::vector<std::string> once = {
        "Set FreezeEvents=True", "Message Received KV Power StatusUpdate Event", "Set FreezeEvents=False"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(timeline, twice);
}

// `chkFreezeEvent` is checked and `chkMSGBox` is left unchecked. Yet these two events still show
// their messages and make no property write at all. The error event's first two values go to the
// result boxes, and its third goes to the locus text.
TEST(PowerTester, DirectIOAndErrorEventsAlwaysShowTheirBoxesAndLeaveFreezingAlone) {
    Tester tester;
    tester.view.checked["chkFreezeEvent"] = true;
    tester.handlers.OnDirectIOEvent(7);
    EXPECT_EQ(tester.Text("txtEventData"), "EventNumber :7");
    tester.handlers.OnErrorEvent(111, 0, 1);
    EXPECT_EQ(tester.Text("txtResult"), "111");
    EXPECT_EQ(tester.Text("txtResultEX"), "0");
    EXPECT_EQ(tester.Text("txtEventData"), "Error Locus :1");
    EXPECT_TRUE(tester.power.log.empty());
    std::vector<std::string> messages;
    for (const std::string& entry : tester.view.log) {
        // `rfind` from position 0 is a starts-with test: it keeps only message entries.
        if (entry.rfind("Message ", 0) == 0) messages.push_back(entry);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Message Received KV Power DirectIO Event",
                                                  "Message Received KV Power Error Event"}));
}

TEST(PowerTester, TheWindowHasAHandlerForEveryButton) {
    const forms::FormDescription form = testers::power::Window();
    Tester tester;
    std::set<std::string> names;
    for (const auto& control : form.controls) {
        // `insert(...).second` is false for a name already seen, so a duplicate control name fails
        // here.
        EXPECT_TRUE(names.insert(control.name).second) << control.name;
        if (control.kind == forms::ControlKind::Button) {
            EXPECT_EQ(tester.buttons.count(control.name), 1u) << control.name;
        }
    }
    for (const char* name : {"txtStatusEvent", "txtEventData", "txtEventMask", "txtPSave", "txtWarning",
                             "cmboDirectIO", "chkFreezeEvent", "chkMSGBox", "txtResult", "txtResultEX"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // The title is padded with exactly 47 leading spaces before the text.
    EXPECT_EQ(form.title, std::string(47, ' ') + "KV Power Management Tester");
    ASSERT_EQ(form.hosted.size(), 1u);
    EXPECT_EQ(form.hosted[0].progId, "PowerCtlLib.Power");
}

// The unit's control is bound by its fixed dispatch identifiers, not by name: the window hosts it
// with them, and every member a button or an event uses is one of them.
TEST(PowerTester, EveryMemberUsedHasItsFixedDispatchIdentifier) {
    // The map is keyed by name, so a repeated name would collapse. A size of 27 therefore also
    // shows that the names are distinct.
    std::map<std::string, int32_t> ids;
    for (const forms::MemberId& id : testers::power::PowerMemberIds()) ids[id.name] = id.dispid;
    // 1 to 26 and 30: the properties from 1, the methods from 20, SoftDump apart.
    EXPECT_EQ(ids.size(), 27u);
    EXPECT_EQ(ids["CheckHealthText"], 1);
    EXPECT_EQ(ids["WarningFA"], 19);
    EXPECT_EQ(ids["Open"], 20);
    EXPECT_EQ(ids["SoftPowerOff"], 26);
    EXPECT_EQ(ids["SoftDump"], 30);
    const forms::FormDescription form = testers::power::Window();
    ASSERT_EQ(form.hosted.size(), 1u);
    // The hosted control carries as many identifiers as the list names, and the events use the
    // same set.
    EXPECT_EQ(form.hosted[0].memberIds.size(), ids.size());

    Tester tester;
    tester.view.checked["chkFreezeEvent"] = true;
    // An empty answer is queued before each handler, so every prompting button gets its answer.
    for (const auto& [name, handler] : tester.buttons) {
        tester.view.answers.push_back("");
        handler();
    }
    tester.handlers.OnDirectIOEvent(1);
    tester.handlers.OnErrorEvent(111, 0, 1);
    tester.handlers.OnStatusUpdate(2004);
    std::set<std::string> used;
    for (std::string entry : tester.power.log) {
        // Property entries read `Get X` or `Set X=...`, and method entries read `X(...)`. The
        // prefix is stripped, and the name is cut at the first `(` or `=`. For example, `Set
        // FreezeEvents=True` gives `FreezeEvents`, and `Claim(&0)` gives `Claim`.
        if (entry.rfind("Get ", 0) == 0 || entry.rfind("Set ", 0) == 0) entry = entry.substr(4);
        used.insert(entry.substr(0, entry.find_first_of("(=")));
    }
    // A lower bound on members used, so the check below cannot pass just because too few entries
    // were logged.
    EXPECT_GT(used.size(), 20u);
    for (const std::string& member : used) EXPECT_EQ(ids.count(member), 1u) << member;
}

}  // namespace
