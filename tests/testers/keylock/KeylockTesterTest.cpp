// The keylock testers' handlers against a scripted window and keylock: the buzzer commands sent once
// or repeated (with the count and interval held to what ends), the key-position wait, the events,
// and the family edition's claim words.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testers/keylock/core/KeylockTester.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::keylock::KeylockEdition;
using testerstest::Calls;

// Holds a scripted window and keylock together with the handlers under test. Members are built in
// declaration order, so view, keylock and sleeps exist before handlers receives them. The sleep
// callback only records each pause, so the intervals can be checked without waiting.
struct Tester {
    explicit Tester(const KeylockEdition& edition = testers::keylock::CommonEdition())
        : handlers(edition, view, keylock, [this](uint32_t ms) { sleeps.push_back(ms); }) {
        // Copies every named button handler into a map, so Press can find one by name and the
        // window test can check that each button has exactly one.
        for (auto& [name, handler] : handlers.Buttons()) buttons[name] = handler;
    }
    void Press(const std::string& button) {
        // Asserting first stops operator[] from inserting an empty function for an unknown name
        // and then calling it, which would throw std::bad_function_call.
        ASSERT_TRUE(buttons.count(button)) << button;
        buttons[button]();
    }
    // Selects a buzzer command as the list index command - 1 with item data command. For example,
    // Choose(9) stores {8, 9}, which matches the list where item 14 carries data 15.
    void Choose(int32_t command) { view.selected["lstCommands"] = {command - 1, command}; }
    std::string Text(const std::string& box) const { return view.Text(box); }
    testerstest::ScriptedView view;
    testerstest::ScriptedDevice keylock;
    std::vector<uint32_t> sleeps;
    testers::keylock::KeylockHandlers handlers;
    std::map<std::string, std::function<void()>> buttons;
};

// Each button gets a fresh Tester. With no command chosen, the only effect is the message: no
// keylock call and no pause.
TEST(KeylockTester, BuzzerButtonsNeedAChosenCommandAndTouchNothingWithout) {
    for (const char* button : {"DirectIO", "AutoBuzzer"}) {
        Tester tester;
        tester.view.texts = {{"txtStatus", "s"}, {"txtResult", "r"}, {"txtResultEx", "x"}};
        tester.Press(button);
        EXPECT_TRUE(tester.keylock.log.empty()) << button;
        EXPECT_EQ(tester.view.log, std::vector<std::string>{"Message Must select Buzzer Command First"});
        EXPECT_TRUE(tester.sleeps.empty());
    }
}

TEST(KeylockTester, DirectIOShowsTheFirmwareVersionForCommandOne) {
    const struct {
        int32_t command;
        int32_t result;
        const char* status;
    } cases[] = {
        {1, 0, "Firmware Version: 1234"},
        {1, 106, "DirectIO Keylock Failed: 106"},
        {7, 0, "DirectIO Keylock OK"},
    };
    // Command 1 shows the value written back into its data argument as the firmware version, but
    // only when DirectIO returns 0. Any other command reports plain OK, and txtResult shows the
    // code.
    for (const auto& c : cases) {
        Tester tester;
        tester.Choose(c.command);
        tester.keylock.results["DirectIO"].push_back(c.result);
        tester.keylock.properties["ResultCode"] = c.result;
        // Writes 1234 through the by-reference data argument, standing in for the value the device
        // hands back.
        tester.keylock.onCall = [](const std::string&, const std::vector<forms::Argument>& args) {
            std::get<std::reference_wrapper<int32_t>>(args[1]).get() = 1234;
        };
        tester.Press("DirectIO");
        EXPECT_EQ(Calls(tester.keylock),
                  std::vector<std::string>{"DirectIO(" + std::to_string(c.command) + ",&0,&)"});
        EXPECT_EQ(tester.Text("txtStatus"), c.status);
        EXPECT_EQ(tester.Text("txtResult"), std::to_string(c.result));
    }
}

// txtStatus holds the pass count and txtResult the interval in ms. Each pass sends the chosen
// command and then command 2, with a pause before every call. Empty boxes give 10 passes at 1000
// ms (20 calls). Text that is not a number gives no pass, and the first failing call ends the run
// with its code.
TEST(KeylockTester, AutoBuzzerRunsWholePassesOfTheCommandAndBuzzerOff) {
    const struct {
        const char* status;
        const char* result;
        int32_t failingCall;  // 1-based; 0: none fails
        size_t calls;
        std::vector<uint32_t> firstSleeps;
        const char* after;
    } cases[] = {
        {"", "", 0, 20, {1000, 1000}, "DirectIO Keylock OK"},
        {"3", "0", 0, 6, {0, 0}, "DirectIO Keylock OK"},
        {"Open Keylock OK", "", 0, 0, {}, "DirectIO Keylock OK"},
        {"", "", 4, 4, {1000, 1000}, "DirectIO Keylock Failed: 111"},
        {"", "", 1, 1, {1000}, "DirectIO Keylock Failed: 111"},
        // A negative or fractional count ends: no pass, or its whole part.
        {"-3", "0", 0, 0, {}, "DirectIO Keylock OK"},
        {"2.7", "0", 0, 4, {0, 0}, "DirectIO Keylock OK"},
        {"-0.5", "0", 0, 0, {}, "DirectIO Keylock OK"},
        // The interval is held to 0..60000 ms.
        {"1", "-50", 0, 2, {0, 0}, "DirectIO Keylock OK"},
        {"1", "1e12", 0, 2, {60000, 60000}, "DirectIO Keylock OK"},
        {"1", "12.5", 0, 2, {12, 12}, "DirectIO Keylock OK"},
    };
    for (const auto& c : cases) {
        Tester tester;
        tester.Choose(9);
        tester.view.texts = {{"txtStatus", c.status}, {"txtResult", c.result}};
        // Queues 0 for each call before the failing one, then 111. For example, failingCall 4
        // queues 0,0,0,111, so the run stops after the fourth call, in its second pass.
        if (c.failingCall > 0) {
            for (int32_t i = 1; i < c.failingCall; ++i) tester.keylock.results["DirectIO"].push_back(0);
            tester.keylock.results["DirectIO"].push_back(111);
        }
        // txtResult ends up showing this ResultCode, replacing the interval typed into it.
        tester.keylock.properties["ResultCode"] = 7;
        tester.Press("AutoBuzzer");
        const std::vector<std::string> calls = Calls(tester.keylock);
        ASSERT_EQ(calls.size(), c.calls) << c.status;
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i], i % 2 == 0 ? "DirectIO(9,&0,&)" : "DirectIO(2,&0,&)") << c.status << " " << i;
        EXPECT_EQ(tester.sleeps.size(), calls.size()) << c.status;  // one pause before every call
        EXPECT_TRUE(std::equal(c.firstSleeps.begin(), c.firstSleeps.end(), tester.sleeps.begin()))
            << c.status;
        EXPECT_EQ(tester.Text("txtStatus"), c.after) << c.status;
        EXPECT_EQ(tester.Text("txtResult"), "7") << c.status;
    }
}

// A count of 40000 is refused before any call. The expected text comes from BuzzerCountRefusalText
// rather than being spelled out here.
TEST(KeylockTester, AutoBuzzerRefusesACountBeyondSixteenBitsAndPassesItsVariablesOn) {
    Tester tester;
    tester.Choose(8);
    tester.view.texts = {{"txtStatus", "40000"}, {"txtResult", "0"}};
    tester.Press("AutoBuzzer");
    EXPECT_TRUE(tester.keylock.log.empty());
    EXPECT_EQ(tester.Text("txtStatus"), testers::keylock::BuzzerCountRefusalText("40000"));

    // What a call writes back into its data and text is what the next call sends.
    Tester carried;
    carried.Choose(8);
    carried.view.texts = {{"txtStatus", "1"}, {"txtResult", "0"}};
    // Adds 5 to the data and appends x to the string on each call. The second call sends &5 and
    // &x, so one pair of variables is carried from call to call rather than reset. Count 1 and
    // interval 0 give one pass of two calls.
    carried.keylock.onCall = [](const std::string&, const std::vector<forms::Argument>& args) {
        std::get<std::reference_wrapper<int32_t>>(args[1]).get() += 5;
        std::get<std::reference_wrapper<std::string>>(args[2]).get() += "x";
    };
    carried.Press("AutoBuzzer");
    EXPECT_EQ(Calls(carried.keylock), (std::vector<std::string>{"DirectIO(8,&0,&)", "DirectIO(2,&5,&x)"}));
}

// The handler asks for a position and then a timeout. Empty answers send 0 and -1, given numbers
// pass through, and a failing result shows its code. An answer that is not a whole number stops
// before any call. In every case the first prompt lists the positions and has no title.
TEST(KeylockTester, WaitForKeylockChangeAsksForPositionAndTimeOut) {
    const struct {
        std::deque<std::string> answers;
        int32_t result;
        std::vector<std::string> calls;
        const char* status;
    } cases[] = {
        {{"", ""}, 0, {"WaitForKeylockChange(0,-1)"}, "WaitForKeylockChange Done"},
        {{"2", "5000"}, 112, {"WaitForKeylockChange(2,5000)"}, "WaitForKeylockChange Failed: 112"},
        {{"Normal", ""}, 0, {}, "Not a whole number: Normal"},
    };
    for (const auto& c : cases) {
        Tester tester;
        tester.view.answers = c.answers;
        tester.keylock.results["WaitForKeylockChange"].push_back(c.result);
        tester.Press("WaitForKeylockChange");
        EXPECT_EQ(Calls(tester.keylock), c.calls);
        EXPECT_EQ(tester.Text("txtStatus"), c.status);
        EXPECT_EQ(tester.view.prompts.at(0).prompt, "0=Any, 1=Locked, 2=Normal, 3=SV, 4=Aux");
        EXPECT_EQ(tester.view.prompts.at(0).title, std::nullopt);
    }
}

// With chkFreezeEvent checked, the view and keylock share one timeline, so messages and property
// writes appear in their true order. The DirectIO event's text joins number, data and string: 5, 7
// and ab give 57ab.
TEST(KeylockTester, EventsShowTheirTextsAndOnlyStatusEventsFreeze) {
    Tester tester;
    tester.view.checked["chkFreezeEvent"] = true;
    std::vector<std::string> timeline;
    tester.view.timeline = &timeline;
    tester.keylock.timeline = &timeline;
    tester.handlers.OnDirectIOEvent(5, 7, "ab");
    EXPECT_EQ(tester.Text("txtStatus"), "KeyLock Event Number = 57ab");
    tester.handlers.OnStatusUpdate(2);
    EXPECT_EQ(tester.Text("txtStatus"), "KeyLock Status Event = 2");
    // FreezeEvents is set True before the status update's message and False after it, while the
    // DirectIO event writes nothing.
    EXPECT_EQ(timeline, (std::vector<std::string>{
                            "Message Received OPOS Keylock DirectIO Event", "Set FreezeEvents=True",
                            "Message Received OPOS Keylock Status Update Event", "Set FreezeEvents=False"}));
    // With the box left unchecked, a status update writes nothing to the keylock.
    Tester unchecked;
    unchecked.handlers.OnStatusUpdate(3);
    EXPECT_TRUE(unchecked.keylock.log.empty());
}

TEST(KeylockTester, ClaimingNeverAsksAndEachEditionUsesItsWords) {
    const struct {
        const KeylockEdition& edition;
        const char* claim;
        const char* release;
        const char* claimed;
        const char* released;
    } cases[] = {
        {testers::keylock::CommonEdition(), "ClaimDevice", "ReleaseDevice", "ClaimDevice Keylock OK",
         "ReleaseDevice Keylock OK"},
        {testers::keylock::FamilyEdition(), "Claim", "Release", "Claim Keylock OK", "Release Keylock OK"},
    };
    for (const auto& c : cases) {
        Tester tester(c.edition);
        // Claim sends a timeout of 0 without any prompt and Release takes no arguments; only the
        // method names and status words differ between editions.
        tester.Press(c.claim);
        EXPECT_TRUE(tester.view.prompts.empty());
        EXPECT_EQ(tester.Text("txtStatus"), c.claimed);
        tester.Press(c.release);
        EXPECT_EQ(tester.Text("txtStatus"), c.released);
        EXPECT_EQ(Calls(tester.keylock),
                  (std::vector<std::string>{std::string(c.claim) + "(0)", std::string(c.release) + "()"}));

        // For the edition's window, control names must be unique, every button must have a
        // handler, and lstCommands must hold 15 commands with none selected.
        const forms::FormDescription form = testers::keylock::Window(c.edition);
        EXPECT_EQ(form.title, c.edition.program.title);
        std::set<std::string> names;
        for (const auto& control : form.controls) {
            EXPECT_TRUE(names.insert(control.name).second) << control.name;
            if (control.kind == forms::ControlKind::Button) {
                EXPECT_EQ(tester.buttons.count(control.name), 1u) << control.name;
            }
            if (control.name == "lstCommands") {
                ASSERT_EQ(control.items.size(), 15u);
                EXPECT_EQ(control.items[0].text, "Request Keyboard FW Version");
                EXPECT_EQ(control.items[14].data, 15);
                EXPECT_FALSE(control.selected.has_value());
            }
        }
        EXPECT_EQ(names.count("lstCommands"), 1u);
    }
    // The family title is padded with 47 spaces before it and 8 after, with two spaces inside.
    EXPECT_EQ(testers::keylock::FamilyEdition().program.title,
              std::string(47, ' ') + "KV OPOS KeyLock  Tester" + std::string(8, ' '));
}

}  // namespace
