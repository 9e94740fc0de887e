// The POS keyboard testers' handlers against a scripted window, POS keyboard and keylock: the key
// text, the DirectIO test commands, the result line, the events with their re-arming, and the
// keylock section.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testers/keyboard/core/KeyboardTester.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::keyboard::KeyboardEdition;
using testerstest::Calls;

// The handlers are wired to a scripted window, POS keyboard and keylock. handlers is declared
// after the three objects it is given, so they are built first.
struct Tester {
    explicit Tester(const KeyboardEdition& edition = testers::keyboard::CommonEdition())
        : handlers(edition, view, keyboard, keylock) {
        for (auto& [name, handler] : handlers.Buttons()) buttons[name] = handler;
    }
    void Press(const std::string& button) {
        ASSERT_TRUE(buttons.count(button)) << button;
        buttons[button]();
    }
    std::string Text(const std::string& box) const { return view.Text(box); }
    testerstest::ScriptedView view;
    testerstest::ScriptedDevice keyboard;
    testerstest::ScriptedDevice keylock;
    testers::keyboard::KeyboardHandlers handlers;
    std::map<std::string, std::function<void()>> buttons;
};

// KeyText shows the upper 16 bits in hex, padded with spaces to four places and blank when zero,
// then the same half as a signed decimal. The lower half follows, zero-padded when the upper half
// is nonzero and space-padded otherwise. Examples: 0x10041 gives "   1:1, 0x0041", and 0x8000E01C
// gives an upper half of -32768.
TEST(KeyboardTester, KeyTextShowsBlankPaddedHalvesAndTheSignedUpperHalf) {
    const struct {
        int32_t key;
        const char* text;
    } cases[] = {
        {0x12345678, "POSKey Data = 0x1234:4660, 0x5678"},
        {0x41, "POSKey Data = 0x    :0, 0x  41"},
        {0x10041, "POSKey Data = 0x   1:1, 0x0041"},
        {-1, "POSKey Data = 0xFFFF:-1, 0xFFFF"},
        {static_cast<int32_t>(0x8000E01C), "POSKey Data = 0x8000:-32768, 0xE01C"},
        {0, "POSKey Data = 0x    :0, 0x   0"},
    };
    // The key value is streamed as the failure label, so a failing case shows which input it was.
    for (const auto& c : cases) EXPECT_EQ(testers::keyboard::KeyText(c.key), c.text) << c.key;
}

// The status line picks the DirectIO command. A number is used as given, and 4.6 rounds to 5. Text
// that is not a number gives command 0 with 255. An empty line gives command 1. 40000 is refused
// with no call.
TEST(KeyboardTester, DirectIOTakesItsCommandFromTheStatusLine) {
    const struct {
        const char* status;
        int32_t result;
        const char* call;
        const char* after;
    } cases[] = {
        {"", 0, "DirectIO(1,&1,&DirectIO 1)", "DirectIO OK"},
        {"Open POSKeyboard OK", 0, "DirectIO(0,&255,&)", "DirectIO OK"},
        {"7", 106, "DirectIO(7,&255,&)", "DirectIO Failed: 106"},
        {"3", 0, "DirectIO(3,&3,&404142434445464748494:4;4<4=4?)", "DirectIO OK"},
        {"4.6", 0, "DirectIO(5,&5,&068105114101 99116073 79 32053)", "DirectIO OK"},
        {"6", 0, "DirectIO(6,&6,&126)", "DirectIO OK"},
        {"2", 0, "DirectIO(2,&2,&30)", "DirectIO OK"},
    };
    for (const auto& c : cases) {
        Tester tester;
        tester.view.texts["txtStatus"] = c.status;
        // A nonzero queued result turns the status into "DirectIO Failed: " followed by the code.
        tester.keyboard.results["DirectIO"].push_back(c.result);
        tester.Press("DirectIO");
        EXPECT_EQ(Calls(tester.keyboard), std::vector<std::string>{c.call}) << c.status;
        EXPECT_EQ(tester.Text("txtStatus"), c.after) << c.status;
    }
    Tester tester;
    // 40000 is refused, so the keyboard's log stays empty: no call and no property access.
    tester.view.texts["txtStatus"] = "40000";
    tester.Press("DirectIO");
    EXPECT_TRUE(tester.keyboard.log.empty());
    EXPECT_EQ(tester.Text("txtStatus"), testers::keyboard::DirectIOCommandRefusalText("40000"));
}

// The four writes that are not on/off flags show "Result = " with ResultCode in txtKeyData. The
// three flag toggles leave it untouched.
TEST(KeyboardTester, WritesOtherThanTheFlagsShowTheResultLine) {
    const struct {
        const char* button;
        const char* property;
        bool resultLine;
    } cases[] = {
        {"cmdAutoDisableT", "AutoDisable", true},        {"cmdAutoDisableF", "AutoDisable", true},
        {"cmdSetEventTypes", "EventTypes", true},        {"cmdSetBinConversion", "BinaryConversion", true},
        {"DataEventEnabled", "DataEventEnabled", false}, {"DeviceEnabled", "DeviceEnabled", false},
        {"FreezeEvents", "FreezeEvents", false},
    };
    for (const auto& c : cases) {
        Tester tester;
        // ResultCode 106 makes the result line recognisable.
        tester.keyboard.properties = {{"ResultCode", 106},         {"AutoDisable", false},
                                      {"EventTypes", 1},           {"BinaryConversion", 0},
                                      {"DataEventEnabled", false}, {"DeviceEnabled", false},
                                      {"FreezeEvents", false}};
        tester.Press(c.button);
        EXPECT_EQ(tester.Text("txtKeyData"), c.resultLine ? "Result = 106" : "") << c.button;
        // A write counts if any log entry starts with "Set " and the property's name.
        bool written = false;
        for (const std::string& entry : tester.keyboard.log)
            written = written || entry.rfind("Set " + std::string(c.property), 0) == 0;
        EXPECT_TRUE(written) << c.button;
    }
    // No entry chosen: EventTypes 1 and BinaryConversion 0.
    Tester tester;
    // With no entry chosen, cmdSetEventTypes writes 1 and cmdSetBinConversion writes 0.
    tester.Press("cmdSetEventTypes");
    tester.Press("cmdSetBinConversion");
    // With a selection of {1, 2} in cboEventTypes, the next EventTypes write is 2.
    tester.view.selected["cboEventTypes"] = {1, 2};
    tester.Press("cmdSetEventTypes");
    std::vector<std::string> writes;
    for (const std::string& entry : tester.keyboard.log) {
        if (entry.rfind("Set ", 0) == 0) writes.push_back(entry);
    }
    EXPECT_EQ(writes,
              (std::vector<std::string>{"Set EventTypes=1", "Set BinaryConversion=0", "Set EventTypes=2"}));
}

TEST(KeyboardTester, ReadsShowClaimedAsANumberAndKeyDataAsKeyText) {
    Tester tester;
    tester.keyboard.properties = {{"Claimed", true}, {"CapKeyUp", false}, {"POSKeyData", 0x41}};
    // A true Claimed is shown as the number -1, while a boolean read such as CapKeyUp is shown as
    // "False".
    tester.Press("Claimed");
    EXPECT_EQ(tester.Text("txtStatus"), "-1");
    tester.Press("cmdCapKeyup");
    EXPECT_EQ(tester.Text("txtStatus"), "False");
    // POSKeyData writes its KeyText to txtKeyData and leaves the status line as the previous read
    // left it.
    tester.Press("POSKeyData");
    EXPECT_EQ(tester.Text("txtKeyData"), "POSKey Data = 0x    :0, 0x  41");
    EXPECT_EQ(tester.Text("txtStatus"), "False");
    tester.Press("CheckHealth");
    // CheckHealth uses level 1 and asks nothing.
    EXPECT_EQ(Calls(tester.keyboard), std::vector<std::string>{"CheckHealth(1)"});
    EXPECT_TRUE(tester.view.prompts.empty());
}

TEST(KeyboardTester, DataEventsShowTheKeyAndReArmOnlyWithAutoScan) {
    // The same data event is run with AutoScan off and then on.
    for (const bool autoScan : {false, true}) {
        Tester tester;
        tester.view.checked["AutoScan"] = autoScan;
        tester.keyboard.properties["POSKeyData"] = 0x12345678;
        std::vector<std::string> timeline;
        tester.view.timeline = &timeline;
        tester.keyboard.timeline = &timeline;
        tester.handlers.OnDataEvent(0);
        EXPECT_EQ(tester.Text("txtStatus"), "POSKeyboard Data Event Status = 0");
        EXPECT_EQ(tester.Text("txtKeyData"), "POSKey Data = 0x1234:4660, 0x5678");
        std::vector<std::string> expected = {"Message Received OPOS POSKeyboard Data Event"};
        // With AutoScan, DataEventEnabled is set back to true only after the message box, as the
        // timeline order shows.
        if (autoScan) expected.push_back("Set DataEventEnabled=True");  // after the box is closed
        EXPECT_EQ(timeline, expected);
    }
}

TEST(KeyboardTester, DirectIOAndErrorEventsJoinTheirValues) {
    Tester tester;
    // The event's values are joined with no separator: 5, 7 and "ab" give "57ab".
    tester.handlers.OnDirectIOEvent(5, 7, "ab");
    EXPECT_EQ(tester.Text("txtStatus"), "POSKeyboard DirectIO = 57ab");
    // 111, 0, 2 and 12 are joined into "1110212".
    tester.handlers.OnErrorEvent(111, 0, 2, 12);
    EXPECT_EQ(tester.Text("txtStatus"), "POSKeyboard Result Code = 1110212");
    tester.handlers.OnKeylockStatusUpdate(2);
    EXPECT_EQ(tester.Text("txtStatus"), "KeyLock Status Event = 2");
    std::vector<std::string> messages;
    // Keeps only message-box entries, one per event in the order raised.
    for (const std::string& entry : tester.view.log) {
        if (entry.rfind("Message ", 0) == 0) messages.push_back(entry);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Message Received OPOS POSKeyboard DirectIO Event",
                                                  "Message Got OPOS POSKeyboard Error Event",
                                                  "Message Received OPOS Keylock Status Update Event"}));
}

// Keylock Open sets DeviceEnabled true even when Open returned 109. The status still reports the
// failure, and the keyboard is never touched.
TEST(KeyboardTester, KeylockOpenEnablesEvenAfterAFailedOpen) {
    for (const int32_t result : {0, 109}) {
        Tester tester;
        tester.keylock.results["Open"].push_back(result);
        tester.Press("cmdKLOpen");
        EXPECT_EQ(tester.keylock.log,
                  (std::vector<std::string>{"Open(DefaultKeylock)", "Set DeviceEnabled=True"}));
        EXPECT_EQ(tester.Text("txtStatus"), result == 0 ? "Open Keylock OK" : "Open Keylock Failed: 109");
        EXPECT_TRUE(tester.keyboard.log.empty());
    }
    Tester tester;
    // Both prompts answered empty give WaitForKeylockChange the arguments 0 and -1.
    tester.view.answers = {"", ""};
    tester.Press("cmdKLWait");
    EXPECT_EQ(Calls(tester.keylock), std::vector<std::string>{"WaitForKeylockChange(0,-1)"});
    EXPECT_EQ(tester.Text("txtStatus"), "WaitForKeylockChange Done");
}

// For each edition this checks the claim button's name, its prompt title and status text, and that
// the window has unique control names with a handler for every button.
TEST(KeyboardTester, EachEditionClaimsWithItsWordsAndHasAHandlerForEveryButton) {
    const struct {
        const KeyboardEdition& edition;
        const char* claim;
        const char* title;
        const char* claimed;
    } cases[] = {
        {testers::keyboard::CommonEdition(), "ClaimDevice", "ClaimDevice Timeout",
         "ClaimDevice POSKeyboard OK"},
        {testers::keyboard::FamilyEdition(), "Claim", "Claim Timeout", "Claim POSKeyboard OK"},
    };
    for (const auto& c : cases) {
        Tester tester(c.edition);
        // The single answer is the claim timeout, passed through as 5000.
        tester.view.answers = {"5000"};
        tester.Press(c.claim);
        EXPECT_EQ(Calls(tester.keyboard), std::vector<std::string>{std::string(c.claim) + "(5000)"});
        EXPECT_EQ(tester.view.prompts.at(0).title, std::optional<std::string>(c.title));
        EXPECT_EQ(tester.Text("txtStatus"), c.claimed);
        const forms::FormDescription form = testers::keyboard::Window(c.edition);
        std::set<std::string> names;
        for (const auto& control : form.controls) {
            EXPECT_TRUE(names.insert(control.name).second) << control.name;
            if (control.kind == forms::ControlKind::Button) {
                EXPECT_EQ(tester.buttons.count(control.name), 1u) << control.name;
            }
        }
        // The window hosts two controls, the POS keyboard and the keylock scripted here.
        ASSERT_EQ(form.hosted.size(), 2u);
        EXPECT_EQ(form.title, c.edition.program.title);
    }
    // The family title's surrounding spaces are part of the expected text.
    EXPECT_EQ(testers::keyboard::FamilyEdition().program.title, " KV OPOS POSKBD Tester        ");
}

}  // namespace
