// The cash drawer testers' handlers against a scripted window and two scripted drawers: which drawer
// each button addresses, the texts it writes, the DrawerOpen refresh, and the drawers' events.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testers/drawer/core/DrawerTester.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::drawer::DrawerEdition;
using testerstest::Calls;

// The handlers are wired to one scripted window and two scripted drawers. The two drawers are
// given opposite DrawerOpened values, so the OpenText refresh reveals which drawer was read.
struct Tester {
    // Defaults to the common edition; the family-edition tests pass their own edition.
    explicit Tester(const DrawerEdition& edition = testers::drawer::CommonEdition())
        : handlers(edition, view, first, second) {
        // The handler map is copied by name, so Press and the window checks can look up a button's
        // handler the way the form names it.
        for (auto& [name, handler] : handlers.Buttons()) buttons[name] = handler;
        // Drawer 1 reads closed and drawer 2 reads open, so an OpenText of "True" means drawer 2
        // was read.
        first.properties["DrawerOpened"] = false;
        second.properties["DrawerOpened"] = true;
    }
    void Press(const std::string& button) {
        // ASSERT_TRUE inside a void helper returns only from Press, not from the test. The unknown
        // name is reported and the handler call below is skipped.
        ASSERT_TRUE(buttons.count(button)) << button;
        buttons[button]();
    }
    std::string Text(const std::string& box) const { return view.Text(box); }
    testerstest::ScriptedView view;
    testerstest::ScriptedDevice first;
    testerstest::ScriptedDevice second;
    // Declared after view, first and second, because members are built in declaration order and
    // the constructor's initializer passes those three to DrawerHandlers.
    testers::drawer::DrawerHandlers handlers;
    std::map<std::string, std::function<void()>> buttons;
};

// Whether `device` was used at all (a call or a property).
bool Used(const testerstest::ScriptedDevice& device) {
    // The log holds both method calls and property reads and writes, so any access at all counts
    // as use.
    return !device.log.empty();
}

// Each case presses one button with drawer 2 selected and checks that exactly the expected drawer
// was touched.
TEST(DrawerTester, TheSelectionDecidesWhichDrawerSomeButtonsAddress) {
    // With "CashDrawer2" ticked: 2 for the buttons that follow the selection, 1 for the others.
    const struct {
        const char* button;
        int drawer;
    } cases[] = {
        {"Open", 2},          {"Close", 2},           {"OpenDrawer", 2},      {"SetDeviceEnabled", 2},
        {"DisableDevice", 2}, {"GetEnableDevice", 2}, {"DrawerOpened", 2},    {"ClaimDevice", 1},
        {"ReleaseDevice", 1}, {"CheckHealth", 1},     {"DirectIO", 1},        {"WaitForDrawerClose", 1},
        {"FreezeEvents", 1},  {"UnFreezeEvents", 1},  {"GetFreezeEvents", 1}, {"CheckHealthText", 1},
        {"Claimed", 1},       {"CapStatus", 1},       {"cmdLoopTest", 1},
    };
    for (const auto& c : cases) {
        Tester tester;
        // Ticking chkDrawer2 makes drawer 2 the selected drawer.
        tester.view.checked["chkDrawer2"] = true;
        tester.Press(c.button);
        // The DrawerOpen refresh reads the selected drawer; take it out before judging the button.
        for (auto* device : {&tester.first, &tester.second}) {
            // Every "Get DrawerOpened" entry is dropped from both logs, unless the pressed button
            // is DrawerOpened itself. Otherwise the refresh alone would make drawer 2 look used
            // after almost every button.
            std::vector<std::string> kept;
            for (const std::string& entry : device->log) {
                if (entry != "Get DrawerOpened" || std::string(c.button) == "DrawerOpened")
                    kept.push_back(entry);
            }
            device->log = kept;
        }
        // Exactly one of the two drawers may have been used: drawer 1 for buttons fixed to it,
        // drawer 2 for those that follow the selection.
        EXPECT_EQ(Used(tester.first), c.drawer == 1) << c.button;
        EXPECT_EQ(Used(tester.second), c.drawer == 2) << c.button;
        // Every handler but GetEnableDevice and the loop test ends showing drawer 2's DrawerOpen.
        const bool refreshed =
            std::string(c.button) != "GetEnableDevice" && std::string(c.button) != "cmdLoopTest";
        // "True" is drawer 2's DrawerOpened value shown by the refresh. GetEnableDevice and
        // cmdLoopTest leave OpenText empty.
        EXPECT_EQ(tester.Text("OpenText"), refreshed ? "True" : "") << c.button;
    }
}

// Both drawers and both outcomes are covered; a nonzero result turns "OK" into "Failed: " followed
// by the code.
TEST(DrawerTester, OpenAndCloseNameTheControlAndFillTheNineBoxesFromIt) {
    const struct {
        const char* button;
        bool second;
        int32_t result;
        const char* status;
    } cases[] = {
        {"Close", false, 0, "Close OPOSCashDrawer1 OK"},
        {"Close", true, 101, "Close OPOSCashDrawer2 Failed: 101"},
        {"Open", false, 0, "Open OPOSCashDrawer1 OK"},
        {"Open", true, 109, "Open OPOSCashDrawer2 Failed: 109"},
    };
    for (const auto& c : cases) {
        Tester tester;
        tester.view.checked["chkDrawer2"] = c.second;
        testerstest::ScriptedDevice& drawer = c.second ? tester.second : tester.first;
        // Queues the value the scripted method returns for this button's call.
        drawer.results[c.button].push_back(c.result);
        // Replaces the whole property set, so DrawerOpened is given again here alongside the nine
        // values the boxes should show.
        drawer.properties = {{"ControlObjectDescription", std::string("CO")},
                             {"ControlObjectVersion", 1008000},
                             {"ServiceObjectDescription", std::string("SO")},
                             {"ServiceObjectVersion", 1003007},
                             {"DeviceDescription", std::string("Dev")},
                             {"DeviceName", std::string("Name")},
                             {"ResultCode", c.result},
                             {"ResultCodeExtended", 0},
                             {"State", 2},
                             {"DrawerOpened", false}};
        tester.Press(c.button);
        // The status names OPOSCashDrawer1 or OPOSCashDrawer2 according to the check box.
        EXPECT_EQ(tester.Text("txtStatus"), c.status);
        const std::map<std::string, std::string> boxes = {{"txtCODescription", "CO"},
                                                          {"txtCOVersion", "1008000"},
                                                          {"txtSODescription", "SO"},
                                                          {"txtSOVersion", "1003007"},
                                                          {"txtDevDescription", "Dev"},
                                                          {"txtDevName", "Name"},
                                                          {"txtResult", std::to_string(c.result)},
                                                          {"txtResultEx", "0"},
                                                          {"txtState", "2"}};
        // Each of the nine boxes shows its property as text, with numbers in decimal, for example
        // 1008000.
        for (const auto& [box, text] : boxes) EXPECT_EQ(tester.Text(box), text) << c.button << " " << box;
    }
}

// An empty answer to the Open prompt opens the device named DefaultCashDrawer on drawer 1.
TEST(DrawerTester, AnEmptyAnswerOpensTheDefaultDrawer) {
    Tester tester;
    tester.view.answers.push_back("");
    tester.Press("Open");
    EXPECT_EQ(Calls(tester.first), std::vector<std::string>{"Open(DefaultCashDrawer)"});
}

TEST(DrawerTester, OpenDrawerAndWaitForDrawerCloseShowTheirOwnTexts) {
    const struct {
        const char* button;
        const char* answer;
        int32_t result;
        const char* call;
        const char* status;
    } cases[] = {
        {"OpenDrawer", "", 0, "OpenDrawer()", "OPOSCashDrawer1 is Open"},
        {"OpenDrawer", "", 106, "OpenDrawer()", "OPOSCashDrawer1 Open Failed 106"},
        {"WaitForDrawerClose", "3000", 0, "WaitForDrawerClose(3000,60,500,1000)", "CashDrawer Closed"},
        {"WaitForDrawerClose", "-5", 105, "WaitForDrawerClose(-5,60,500,1000)",
         "CashDrawer Close Failed, ReturnCode = 105"},
        {"WaitForDrawerClose", "", 0, "WaitForDrawerClose(0,60,500,1000)", "CashDrawer Closed"},
    };
    for (const auto& c : cases) {
        Tester tester;
        tester.view.answers.push_back(c.answer);
        // The queued result decides between the OK text and the failure text, for example 106
        // gives "Open Failed 106".
        tester.first.results[c.button].push_back(c.result);
        // State 3 differs from the default-looking value, so txtState proves each handler
        // refreshes the state box.
        tester.first.properties["State"] = 3;
        tester.Press(c.button);
        // WaitForDrawerClose passes the answered beep timeout, then 60, 500 and 1000. An empty
        // answer gives 0.
        EXPECT_EQ(Calls(tester.first), std::vector<std::string>{c.call}) << c.button;
        EXPECT_EQ(tester.Text("txtStatus"), c.status);
        EXPECT_EQ(tester.Text("txtState"), "3") << c.button;
    }
    // A fresh tester with no queued answers checks the prompt's wording and that it has no title.
    Tester tester;
    tester.Press("WaitForDrawerClose");
    ASSERT_EQ(tester.view.prompts.size(), 1u);
    EXPECT_EQ(tester.view.prompts[0].prompt, "Enter BeepTimeout (In ms) ");
    EXPECT_EQ(tester.view.prompts[0].title, std::nullopt);
}

// BeepTimeoutAnswer accepts a decimal from -32768 to 32767, with surrounding spaces allowed, and
// an empty answer means 0. It rejects values out of that range, an exponent such as 1e9, and
// trailing text such as 12ms.
TEST(DrawerTester, ABeepTimeoutThatIsNoSixteenBitNumberIsRefusedWithoutACall) {
    const struct {
        const char* answer;
        std::optional<int16_t> value;
    } cases[] = {
        {"", 0},       {"3000", 3000}, {" 12 ", 12}, {"32767", 32767}, {"-32768", -32768},
        {"32768", {}}, {"-32769", {}}, {"abc", {}},  {"1e9", {}},      {"12ms", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testers::drawer::BeepTimeoutAnswer(c.answer), c.value) << c.answer;
        // Only refused answers go on to the button check.
        if (c.value) continue;
        Tester tester;
        tester.view.answers.push_back(c.answer);
        tester.Press("WaitForDrawerClose");
        // A refused answer makes no call on the drawer and puts the refusal text for that answer
        // in the status line.
        EXPECT_TRUE(Calls(tester.first).empty()) << c.answer;
        EXPECT_EQ(tester.Text("txtStatus"), testers::drawer::BeepTimeoutRefusalText(c.answer));
    }
}

// DirectIO goes to drawer 1 with fixed arguments even while drawer 2 is selected.
TEST(DrawerTester, DirectIOSendsFixedArgumentsToTheFirstDrawer) {
    Tester tester;
    tester.view.checked["chkDrawer2"] = true;
    tester.Press("DirectIO");
    EXPECT_EQ(Calls(tester.first), std::vector<std::string>{"DirectIO(1,&1,&)"});
    EXPECT_EQ(tester.Text("txtStatus"), "DirectIO CashDrawer OK");
}

// Each case feeds one status event with Freeze Event and Message Box both ticked.
TEST(DrawerTester, StatusEventsShowOpenOnlyForOneAndFreezeOnlyForTheFirstDrawer) {
    const struct {
        int drawer;
        int32_t data;
        const char* status;
    } texts[] = {
        {1, 1, "Status Update Event Data: CD is Open, Return = 1"},
        {1, 0, "Status Update Event Data: CD is Closed, Return = 0"},
        {1, 2004, "Status Update Event Data: CD is Closed, Return = 2004"},
        {2, 1, "Status Update Event Data: CD2 is Open, Return = 1"},
        {2, -1, "Status Update Event Data: CD2 is Closed, Return = -1"},
    };
    for (const auto& t : texts) {
        Tester tester;
        tester.view.checked["chkFreezeEvent"] = true;
        tester.view.checked["chkMessageBox"] = true;
        std::vector<std::string> timeline;
        // One shared timeline records the window's and both drawers' entries in the order they
        // happen, so their interleaving can be checked.
        tester.view.timeline = &timeline;
        tester.first.timeline = &timeline;
        tester.second.timeline = &timeline;
        tester.handlers.OnStatusUpdate(t.drawer, t.data);
        // Only data 1 reads as Open; 0, 2004 and -1 read as Closed. Drawer 2's text says CD2 and
        // drawer 1's says CD.
        EXPECT_EQ(tester.Text("txtStatus"), t.status);
        const std::vector<std::string> expected =
            t.drawer == 1
                ? std::vector<std::string>{"Set FreezeEvents=True",
                                           "Message Received OPOS CashDrawer Status Update Event",
                                           "Set FreezeEvents=False"}
                : std::vector<std::string>{"Message Received OPOS OPOSCashDrawer2 Status Update Event"};
        // For drawer 1 the message box is shown between FreezeEvents set to true and back to
        // false. Drawer 2 shows only its box, named OPOSCashDrawer2.
        EXPECT_EQ(timeline, expected) << t.drawer;
        // The refresh reads the selected drawer, drawer 1, whose DrawerOpened is false.
        EXPECT_EQ(tester.Text("OpenText"), "False");  // drawer 1 is selected
    }
    // Without "Message Box" no box; drawer 1's DirectIO event shows its box whatever it says.
    Tester tester;
    // This fresh tester has no check boxes ticked, so the status event must raise no box.
    tester.handlers.OnStatusUpdate(1, 1);
    tester.handlers.OnDirectIOEvent();
    std::vector<std::string> messages;
    // Keeps only the window's message-box entries, which begin with "Message ".
    for (const std::string& entry : tester.view.log) {
        if (entry.rfind("Message ", 0) == 0) messages.push_back(entry);
    }
    // Only the DirectIO event's box remains, showing that event's box does not depend on the
    // Message Box check box.
    EXPECT_EQ(messages, std::vector<std::string>{"Message Received OPOS CashDrawer DirectIO Event"});
}

// The family edition says Claim and Release where the common edition says ClaimDevice and
// ReleaseDevice, and it omits "OPOS" from drawer names.
TEST(DrawerTester, TheFamilyEditionClaimsWithItsOwnWordsAndHasNoDrawerOpenBox) {
    Tester tester(testers::drawer::FamilyEdition());
    // Empty answers for the prompts the following presses raise; Claim's empty answer becomes the
    // timeout 0.
    tester.view.answers = {"", ""};
    tester.Press("Claim");
    EXPECT_EQ(tester.Text("txtStatus"), "Claim CashDrawer OK");
    EXPECT_EQ(tester.view.prompts.back().title, std::optional<std::string>("Claim Timeout"));
    tester.Press("Release");
    EXPECT_EQ(tester.Text("txtStatus"), "Release CashDrawer OK");
    tester.view.checked["chkDrawer2"] = true;
    tester.Press("Open");
    EXPECT_EQ(tester.Text("txtStatus"), "Open CashDrawer2 OK");
    tester.Press("OpenDrawer");
    EXPECT_EQ(tester.Text("txtStatus"), "CashDrawer2 is Open");
    tester.handlers.OnStatusUpdate(2, 1);
    // The family edition never writes OpenText, even after a status event.
    EXPECT_EQ(tester.view.texts.count("OpenText"), 0u);
    // Claim and Release go to drawer 1. They ran before chkDrawer2 was ticked, and Open and
    // OpenDrawer afterwards went to drawer 2.
    EXPECT_EQ(Calls(tester.first), (std::vector<std::string>{"Claim(0)", "Release()"}));
}

// For each edition this checks control names are unique, the expected controls are present or
// absent, the title matches, and every button has a handler.
TEST(DrawerTester, TheWindowsCarryTheirEditionsControls) {
    const struct {
        const DrawerEdition& edition;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {testers::drawer::CommonEdition(),
         {"Open",
          "ClaimDevice",
          "ReleaseDevice",
          "CheckHealth",
          "cboInput",
          "DirectIO",
          "Close",
          "GetEnableDevice",
          "SetDeviceEnabled",
          "DisableDevice",
          "GetFreezeEvents",
          "FreezeEvents",
          "UnFreezeEvents",
          "cmdLoopTest",
          "CheckHealthText",
          "Claimed",
          "DrawerOpened",
          "CapStatus",
          "OpenDrawer",
          "WaitForDrawerClose",
          "txtCODescription",
          "txtCOVersion",
          "txtSODescription",
          "txtSOVersion",
          "txtDevDescription",
          "txtDevName",
          "chkMessageBox",
          "chkDrawer2",
          "chkFreezeEvent",
          "txtStatus",
          "txtResult",
          "txtResultEx",
          "txtState",
          "OpenText",
          "Exit"},
         {"Claim", "Release"}},
        {testers::drawer::FamilyEdition(),
         {"Claim", "Release"},
         {"ClaimDevice", "ReleaseDevice", "OpenText"}},
    };
    for (const auto& c : cases) {
        const forms::FormDescription form = testers::drawer::Window(c.edition);
        std::set<std::string> names;
        for (const auto& control : form.controls) {
            // insert returns false in `.second` for a name already seen, so a duplicate control
            // name fails here.
            EXPECT_TRUE(names.insert(control.name).second) << control.name;
        }
        for (const std::string& name : c.present) EXPECT_EQ(names.count(name), 1u) << name;
        for (const std::string& name : c.absent) EXPECT_EQ(names.count(name), 0u) << name;
        EXPECT_EQ(form.title, c.edition.program.title);
        // The window hosts two controls, one per drawer.
        ASSERT_EQ(form.hosted.size(), 2u);
        // Every button of the window has a handler.
        Tester tester(c.edition);
        // Every Button control must have a handler in a Tester built for the same edition.
        for (const auto& control : form.controls) {
            if (control.kind == forms::ControlKind::Button) {
                EXPECT_EQ(tester.buttons.count(control.name), 1u) << control.name;
            }
        }
    }
    // The title's leading and trailing spaces are part of the expected text.
    EXPECT_EQ(testers::drawer::FamilyEdition().program.title, " KV OPOS CashDrawer Tester        ");
    EXPECT_EQ(testers::drawer::FamilyEdition().program.hosted[0].progId,
              std::string("DrawerCtlLib.CashDrawer"));
}

}  // namespace
