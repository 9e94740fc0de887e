// DisplayCommonTester's handlers against a scripted window and line display: the calls each button
// and scenario makes, the prompts and their bounds, the status texts, the user-defined character
// download from a font file, and the DirectIO event.
#include "testers/display/core/DisplayTester.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "tests/testers/core/ScriptedTester.h"

namespace {

using testers::display::DisplayTester;
using testerstest::Calls;
using testerstest::ScriptedDevice;
using testerstest::ScriptedView;

// The scripted display, also recording the by-reference arguments of DirectIO as they were passed.
class ScriptedDisplay : public ScriptedDevice {
  public:
    // Forwards every call to the base, so DirectIO is logged and takes its scripted result like
    // any other method. For DirectIO with three arguments, the data and string must arrive as
    // reference_wrappers, or std::get throws bad_variant_access. The argument values are recorded
    // before they are changed.
    int32_t Call(const std::string& method, const std::vector<forms::Argument>& args) override {
        if (method == "DirectIO" && args.size() == 3) {
            // A reference to the caller's own pData, not a copy. It is read into directIOData
            // before the write below changes it, so each entry holds the value that call received.
            const int32_t& data = std::get<std::reference_wrapper<int32_t>>(args[1]).get();
            const std::string& text = std::get<std::reference_wrapper<std::string>>(args[2]).get();
            directIO.push_back(text);
            directIOData.push_back(data);
            // The service object may change pData; the next record is sent with what it left.
            std::get<std::reference_wrapper<int32_t>>(args[1]).get() = data + 100;
        }
        // The base sees pData after it has been raised by 100. The recorded values are already
        // kept, so this ordering does not affect what the tests compare.
        return ScriptedDevice::Call(method, args);
    }
    // The string argument of each DirectIO call, in call order. The file tests compare it with the
    // expected record texts.
    std::vector<std::string> directIO;
    // The pData each DirectIO call received, in the same order as directIO. Because each call adds
    // 100, the i-th entry is 100 * i when the handler reuses one variable.
    std::vector<int32_t> directIOData;
};

// Stands in for the font file chooser. Leaving `picked` unset makes the handler see a cancelled
// choice. `shown` counts how often the chooser was opened, so the tests can check that the
// interactive source never opens it.
class ScriptedDialog : public testers::display::FontFileDialog {
  public:
    std::optional<std::string> PickFontFile() override {
        ++shown;
        return picked;
    }
    std::optional<std::string> picked;
    int shown = 0;
};

// One fresh tester with its own view, device, dialog and clock. `tester` is declared last, so it
// is constructed after the four objects whose references it is given.
struct Tester {
    Tester() : tester(view, device, dialog, clock) {}
    // Loads the answers the view will hand out, one per prompt in order. It then runs the handler
    // of the button whose control name matches. A failed lookup returns from Press only, and the
    // calling test goes on to its checks.
    void Press(const char* button, std::vector<std::string> answers = {}) {
        view.answers.assign(answers.begin(), answers.end());
        const testers::display::Button* found = testers::display::FindButton(button);
        ASSERT_NE(found, nullptr) << button;
        found->handler(tester);
    }
    // The status line text, which is where most handlers report their outcome.
    std::string Status() const { return view.Text("txtStatus"); }
    // The prompt texts in the order the handler asked them, including repeats when an answer was
    // refused.
    std::vector<std::string> Prompts() const {
        std::vector<std::string> texts;
        for (const auto& p : view.prompts) texts.push_back(p.prompt);
        return texts;
    }
    ScriptedView view;
    ScriptedDisplay device;
    ScriptedDialog dialog;
    platform::ManualClock clock;
    DisplayTester tester;
};

// Each button is run once with result 0 and once with 106, to pin both its OK wording and its
// failure wording. The wordings differ between buttons and are not derived from the method name.
TEST(DisplayTesterTest, MethodButtonsCallWithTheirAnswersAndWordTheirStatus) {
    const struct {
        const char* button;
        std::vector<std::string> answers;
        const char* call;
        const char* ok;
        const char* failed;
    } cases[] = {
        {"WriteLine1", {"Hello"}, "DisplayText(Hello,0)", "Write Line 1 OK", "Write Line 1 Failed: 106"},
        {"WriteLine2", {""}, "DisplayText(,1)", "Write Line 2 OK", "Write Line 2 Failed: 106"},
        {"DisplayAtRow1",
         {"1", "5", "At"},
         "DisplayTextAt(1,5,At,0)",
         "Write Line 1 OK",
         "Write Line 1 Failed: 106"},
        {"ClearText", {}, "ClearText()", "ClearText VFD OK", "ClearText VFD Failed: 106"},
        {"ScrollText", {"3", "19"}, "ScrollText(3,19)", "ScrollText VFD OK", "ScrollText VFD Failed: 106"},
        {"SetDescriptorOn",
         {"-4", "2"},
         "SetDescriptor(-4,2)",
         "SetDescriptor VFD OK",
         "SetDescriptor VFD Failed: 106"},
        {"ClearDescriptors",
         {},
         "ClearDescriptors()",
         "ClearDescriptors VFD OK",
         "ClearDescriptors VFD Failed: 106"},
        {"CreateWindow",
         {"0", "1", "2", "3", "4", "1000"},
         "CreateWindow(0,1,2,3,4,1000)",
         "CreateWindow VFD OK",
         "CreateWIndow VFD Failed: 106"},
        {"DestroyWindow", {}, "DestroyWindow()", "Destroy Window VFD OK", "Destroy Window VFD Failed: 106"},
        {"RefreshWindow",
         {"999"},
         "RefreshWindow(999)",
         "Refresh Window VFD OK",
         "Refresh Window VFD Failed: 106"},
    };
    // A new Tester for every case and result, so the call log, the scripted results and the view
    // texts start empty each time.
    for (const auto& c : cases) {
        for (const int32_t result : {0, 106}) {
            Tester t;
            // The method name is the call text up to the first parenthesis. For example,
            // "DisplayTextAt(1,5,At,0)" gives "DisplayTextAt", which is the key the scripted
            // results are stored under.
            const std::string method = std::string(c.call).substr(0, std::string(c.call).find('('));
            t.device.results[method].push_back(result);
            // ResultCode is scripted to match the returned value because txtResultCode shows the
            // ResultCode property. ResultCodeExtended 7 must then appear in txtResultEX.
            t.device.properties["ResultCode"] = result;
            t.device.properties["ResultCodeExtended"] = 7;
            t.Press(c.button, c.answers);
            EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call}) << c.button;
            EXPECT_EQ(t.Status(), result == 0 ? c.ok : c.failed) << c.button;
            EXPECT_EQ(t.view.Text("txtResultCode"), std::to_string(result)) << c.button;
            EXPECT_EQ(t.view.Text("txtResultEX"), "7") << c.button;
            // Every prompt these buttons raise is asked without its own title.
            for (const auto& prompt : t.view.prompts) EXPECT_FALSE(prompt.title.has_value()) << c.button;
        }
    }
}

// A refused answer repeats the same prompt. For example, CursorRowSet refuses 2 and -1 and accepts
// 1, which gives three identical prompts. Bounds are inclusive, so 19, 5, 1, 998 and 0 are
// accepted. MarqueeUnitWait and the descriptor attribute accept a negative value.
TEST(DisplayTesterTest, BoundedPromptsAskAgainUntilTheAnswerIsInsideTheirBounds) {
    const struct {
        const char* button;
        std::vector<std::string> answers;
        std::vector<std::string> prompts;
        const char* call;  // nullptr: a property write, see `set`
        const char* set;
    } cases[] = {
        {"CursorRowSet",
         {"2", "-1", "1"},
         {"Enter Cursor Row (0 or 1)", "Enter Cursor Row (0 or 1)", "Enter Cursor Row (0 or 1)"},
         nullptr,
         "Set CursorRow=1"},
        {"CursorColumnSet",
         {"20", "19"},
         {"Enter Column (0-19)", "Enter Column (0-19)"},
         nullptr,
         "Set CursorColumn=19"},
        {"MarqueType",
         {"6", "5"},
         {"Enter MarqueeType: None=0, Up=1, Down=2, Left=3, Right=4, Init=5 ",
          "Enter MarqueeType: None=0, Up=1, Down=2, Left=3, Right=4, Init=5 "},
         nullptr,
         "Set MarqueeType=5"},
        {"SetMarqueeFormat",
         {"2", "1"},
         {"Enter MarqueeFormat: DISP_MF_WALK=0, DISP_MF_PLACE=1",
          "Enter MarqueeFormat: DISP_MF_WALK=0, DISP_MF_PLACE=1"},
         nullptr,
         "Set MarqueeFormat=1"},
        {"CharacterSet",
         {"99", "1001", "998"},
         {"Enter Characterset (DISP_CS_WINDOWS=999, DISP_CS_ANSI=998)",
          "Enter Characterset (DISP_CS_WINDOWS=999, DISP_CS_ANSI=998)",
          "Enter Characterset (DISP_CS_WINDOWS=999, DISP_CS_ANSI=998)"},
         nullptr,
         "Set CharacterSet=998"},
        {"MarqueeUnitWaitGet",
         {"-250"},
         {"Enter Unit Wait Milli Seconds) "},
         nullptr,
         "Set MarqueeUnitWait=-250"},
        {"SetDescriptorOn",
         {"20", "19", "3", "-1"},
         {"Enter Descriptor (0-19)", "Enter Descriptor (0-19)",
          "Enter Descriptor Attribute: 0=Off, 1=On, 2=Blink",
          "Enter Descriptor Attribute: 0=Off, 1=On, 2=Blink"},
         "SetDescriptor(19,-1)",
         nullptr},
        {"CreateWindow",
         {"1001", "-1", "0", "0", "0", "0", "0", "0"},
         {"Enter ViewPortRow (0-n)", "Enter ViewPortRow (0-n)", "Enter ViewPortRow (0-n)",
          "Enter ViewPortColumn (0-n)", "Enter ViewPortHeight (0-n)", "Enter ViewPortWidth (0-n)",
          "Enter WindowHeight (0-n)", "Enter WindowWidth (0-n)"},
         "CreateWindow(0,0,0,0,0,0)",
         nullptr},
        {"DisplayAtRow1",
         {"1000", "0", "-3", "2", "x"},
         {"Enter Display Row (0-n)", "Enter Display Row (0-n)", "Enter Display Column (0-n)",
          "Enter Display Column (0-n)", "Enter Text: "},
         "DisplayTextAt(0,2,x,0)",
         nullptr},
    };
    // A case either checks the single method call or looks for a property write.
    for (const auto& c : cases) {
        Tester t;
        t.Press(c.button, c.answers);
        EXPECT_EQ(t.Prompts(), c.prompts) << c.button;
        if (c.call != nullptr) {
            EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call}) << c.button;
        }
        // A property write is searched for anywhere in the log, because reads and other entries
        // can come before or after it.
        if (c.set != nullptr) {
            EXPECT_NE(std::find(t.device.log.begin(), t.device.log.end(), c.set), t.device.log.end())
                << c.button;
        }
    }
}

// A non-numeric answer stops the handler at once, and the status quotes that answer. With {"2",
// "1.5x"}, the first value is taken and the second ends the handler, so nothing is called.
TEST(DisplayTesterTest, AnAnswerThatIsNoNumberEndsTheHandlerWithoutACall) {
    for (const auto& answers : std::vector<std::vector<std::string>>{{"abc"}, {""}, {"2", "1.5x"}}) {
        Tester t;
        t.Press("ScrollText", answers);
        EXPECT_TRUE(Calls(t.device).empty()) << answers.back();
        EXPECT_EQ(t.Status(), "Not a whole number: " + answers.back());
    }
}

// An empty answer opens "LineDisplayService". The boxes are filled from the properties read after
// opening, here the name and 1008000.
TEST(DisplayTesterTest, OpenShowsItsOwnTextsAndFillsEveryBox) {
    Tester t;
    t.device.properties["DeviceName"] = std::string("LineDisplayService");
    t.device.properties["ControlObjectVersion"] = 1008000;
    t.Press("Open", {""});
    EXPECT_EQ(Calls(t.device), std::vector<std::string>{"Open(LineDisplayService)"});
    EXPECT_EQ(t.Status(), "Open VFD OK");
    EXPECT_EQ(t.view.Text("txtDevName"), "LineDisplayService");
    EXPECT_EQ(t.view.Text("txtCOVersion"), "1008000");

    // A failed Open words its status in capitals, unlike the "Open VFD OK" success text. It still
    // fills txtResultCode from the ResultCode property.
    Tester failed;
    failed.device.results["Open"].push_back(109);
    failed.device.properties["ResultCode"] = 109;
    failed.Press("Open", {"Other"});
    EXPECT_EQ(Calls(failed.device), std::vector<std::string>{"Open(Other)"});
    EXPECT_EQ(failed.Status(), "OPEN VFD Failed: 109");
    EXPECT_EQ(failed.view.Text("txtResultCode"), "109");
}

// These buttons only read a property and show it: booleans as True/False and numbers as digits.
// They make no method call and leave txtResultCode empty.
TEST(DisplayTesterTest, PropertyButtonsReadWhatTheyName) {
    const struct {
        const char* button;
        const char* property;
        ScriptedDevice::Value value;
        const char* status;
    } cases[] = {
        {"Rows", "DeviceRows", 2, "2"},
        {"Columns", "DeviceColumns", 20, "20"},
        {"CapBlink", "CapBlink", 1, "1"},
        {"CapBrightness", "CapBrightness", false, "False"},
        {"CapHMarquee", "CapHMarquee", true, "True"},
        {"Claimed", "Claimed", true, "True"},
        {"CharacterSetList", "CharacterSetList", std::string("101,998,999"), "101,998,999"},
        {"MarqueeUnitWait", "MarqueeUnitWait", 40, "40"},
        {"GetCursorUpdate", "CursorUpdate", true, "True"},
    };
    for (const auto& c : cases) {
        Tester t;
        t.device.properties[c.property] = c.value;
        t.Press(c.button);
        EXPECT_EQ(t.Status(), c.status) << c.button;
        EXPECT_TRUE(Calls(t.device).empty()) << c.button;
        EXPECT_EQ(t.view.Text("txtResultCode"), "") << c.button;
    }
}

// CharSetRead writes 0 to CharacterSet before reading it. Because that write is refused, the read
// still gives 998, and the log holds exactly the write and the read. DeviceBrightnessOff, by
// contrast, shows "0" and does fill txtResultCode.
TEST(DisplayTesterTest, ReadCharSetWritesZeroFirstAndFillsNoResultBox) {
    Tester t;
    t.device.properties["CharacterSet"] = 998;
    t.device.refused["CharacterSet"] = true;
    t.Press("CharSetRead");
    EXPECT_EQ(t.device.log, (std::vector<std::string>{"Set CharacterSet=0", "Get CharacterSet"}));
    EXPECT_EQ(t.Status(), "998");

    Tester brightness;
    brightness.Press("DeviceBrightnessOff");
    EXPECT_EQ(brightness.Status(), "0");
    EXPECT_EQ(brightness.view.Text("txtResultCode"), "0");
}

// CheckHealth is called with level 1. The status carries its result after two spaces, even when
// the result is 0.
TEST(DisplayTesterTest, CheckHealthShowsTheResultWhateverItIs) {
    Tester t;
    t.Press("CheckHealth");
    EXPECT_EQ(Calls(t.device), std::vector<std::string>{"CheckHealth(1)"});
    EXPECT_EQ(t.Status(), "HealthStatus VFD:  0");
}

TEST(DisplayTesterTest, AppSimOpensClaimsEnablesAndWritesLineOneCountTimes) {
    Tester t;
    t.device.properties["DeviceEnabled"] = true;
    t.Press("APPSim", {"1000", "2"});
    EXPECT_EQ(Calls(t.device), (std::vector<std::string>{"Open(DefaultLineDisplay)", "ClaimDevice(0)",
                                                         "DisplayTextAt(0,0,KV Line 1 VFD = 1,0)",
                                                         "DisplayTextAt(0,0,KV Line 1 VFD = 2,0)"}));
    EXPECT_EQ(t.Status(), "Write Line 1 OK");

    // A failed Open does not stop the claim. With a count of 0 and DeviceEnabled refused, nothing
    // is written and the status reads "False".
    Tester none;
    none.device.results["Open"].push_back(109);
    none.device.refused["DeviceEnabled"] = true;
    none.Press("APPSim", {"0"});
    EXPECT_EQ(Calls(none.device), (std::vector<std::string>{"Open(DefaultLineDisplay)", "ClaimDevice(0)"}));
    EXPECT_EQ(none.Status(), "False");
}

// APPSim2 reads its scenario from txtAPPLSimNo rather than from a prompt, so an empty box ends it
// with the no-number status.
TEST(DisplayTesterTest, KvAppSimLoopRunsTheStatusLinesRoundsAndStopsAtAFailedOpen) {
    Tester t;
    t.Press("APPSim2");  // scenario "0" is typed by the operator; an empty box is no number
    EXPECT_EQ(t.Status(), "Not a whole number: ");

    // Scenario 0 with the status box left empty runs two open/close rounds.
    Tester loop;
    loop.view.texts["txtAPPLSimNo"] = "0";
    loop.Press("APPSim2");
    EXPECT_EQ(Calls(loop.device), (std::vector<std::string>{"Open(DefaultLineDisplay)", "Close()",
                                                            "Open(DefaultLineDisplay)", "Close()"}));
    EXPECT_EQ(loop.Status(), "Loop Test OK, Count=2");

    // With "3" in the status box, the second Open fails. The loop stops there without a Close, and
    // the status gives the failure and the round it happened in.
    Tester failed;
    failed.view.texts["txtAPPLSimNo"] = "0";
    failed.view.texts["txtStatus"] = "3";
    failed.device.results["Open"] = {0, 107};
    failed.Press("APPSim2");
    EXPECT_EQ(Calls(failed.device),
              (std::vector<std::string>{"Open(DefaultLineDisplay)", "Close()", "Open(DefaultLineDisplay)"}));
    EXPECT_EQ(failed.Status(), "OPEN VFD Failed: 107, Count=2");

    // A failed Close ends the loop after one round, yet the status still reads "Loop Test OK,
    // Count=2".
    Tester closeFails;
    closeFails.view.texts["txtAPPLSimNo"] = "0";
    closeFails.device.results["Close"] = {106};
    closeFails.Press("APPSim2");
    EXPECT_EQ(Calls(closeFails.device), (std::vector<std::string>{"Open(DefaultLineDisplay)", "Close()"}));
    EXPECT_EQ(closeFails.Status(), "Loop Test OK, Count=2");
}

// Scenario 1 creates two windows with marquee type 5 and format 0. It then selects each window,
// writes it, and sets marquee type 3. The result boxes are read once, at the end.
TEST(DisplayTesterTest, KvAppSimWindowsAndClearScenarios) {
    Tester windows;
    windows.view.texts["txtAPPLSimNo"] = "1";
    windows.device.properties["DeviceEnabled"] = true;
    windows.Press("APPSim2");
    EXPECT_EQ(windows.device.log,
              (std::vector<std::string>{
                  "Open(DefaultLineDisplay)", "ClaimDevice(0)", "Set DeviceEnabled=True", "Get DeviceEnabled",
                  "CreateWindow(0,0,1,20,1,20)", "Set MarqueeType=5", "Set MarqueeFormat=0",
                  "CreateWindow(1,0,1,20,1,20)", "Set MarqueeType=5", "Set MarqueeFormat=0",
                  "Set CurrentWindow=1", "DisplayTextAt(0,0,Window1ABCDEFGHIJKLM,0)", "Set MarqueeType=3",
                  "Set CurrentWindow=2", "DisplayTextAt(0,0,Window2ABCDEFGHIJKLM,0)", "Set MarqueeType=3",
                  "Get ResultCode", "Get ResultCodeExtended"}));
    EXPECT_EQ(windows.Status(), "Write Line 2 OK");

    // Scenario 2 clears twice and creates one window but leaves the status line as it was. Only a
    // failing ClearText, the second one here, writes a status.
    Tester clear;
    clear.view.texts["txtAPPLSimNo"] = "2";
    clear.view.texts["txtStatus"] = "as it was";
    clear.Press("APPSim2");
    EXPECT_EQ(Calls(clear.device),
              (std::vector<std::string>{"ClearText()", "ClearText()", "CreateWindow(0,0,1,20,1,20)"}));
    EXPECT_EQ(clear.Status(), "as it was");

    Tester failing;
    failing.view.texts["txtAPPLSimNo"] = "2";
    failing.device.results["ClearText"] = {0, 106};
    failing.Press("APPSim2");
    EXPECT_EQ(failing.Status(), "ClearText Failed: 106");

    // Any scenario other than 0, 1 or 2, including non-integers and negatives, makes no call but
    // still sets txtResultCode to "0".
    for (const char* other : {"3", "1.5", "-1"}) {
        Tester t;
        t.view.texts["txtAPPLSimNo"] = other;
        t.Press("APPSim2");
        EXPECT_TRUE(Calls(t.device).empty()) << other;
        EXPECT_EQ(t.view.Text("txtResultCode"), "0") << other;
    }
}

// APPSim3 writes whatever is typed in the status box, and DispType's selected position picks the
// operation. With no selection it behaves like position 3 and reports -1. Marquee type 5 is always
// written first, and 3 is written later.
TEST(DisplayTesterTest, DisplayAndMarqueeWritesTheStatusLineByTheSelectedOperation) {
    const struct {
        std::optional<int32_t> position;
        const char* call;
        const char* status;
    } cases[] = {
        {std::nullopt, "DisplayTextAt(0,0,typed,0)", "Write(-1) OK"},
        {0, "DisplayText(typed,0)", "Write(0) OK"},
        {1, "ClearText()", "Write(1) OK"},
        {2, "ScrollText(3,5)", "Write(2) OK"},
        {3, "DisplayTextAt(0,0,typed,0)", "Write(3) OK"},
        {4, "DisplayTextAt(0,0,typed,1)", "Write(4) OK"},
        {5, "DisplayText(typed,1)", "Write(5) OK"},
    };
    for (const auto& c : cases) {
        Tester t;
        t.view.texts["txtStatus"] = "typed";
        if (c.position) t.view.selected["DispType"] = {*c.position, 0};
        t.Press("APPSim3");
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{c.call}) << c.status;
        EXPECT_EQ(t.Status(), c.status);
        EXPECT_EQ(t.device.log.front(), "Set MarqueeType=5");
        EXPECT_NE(std::find(t.device.log.begin(), t.device.log.end(), "Set MarqueeType=3"),
                  t.device.log.end());
    }
    // MqType's selected position becomes the MarqueeType written. A failed write puts the
    // selection number in parentheses before the result.
    Tester failed;
    failed.view.selected["MqType"] = {1, 0};
    failed.device.results["DisplayTextAt"] = {111};
    failed.Press("APPSim3");
    EXPECT_EQ(failed.Status(), "Write Failed(-1) : 111");
    EXPECT_NE(std::find(failed.device.log.begin(), failed.device.log.end(), "Set MarqueeType=1"),
              failed.device.log.end());
}

TEST(DisplayTesterTest, DisplayLoopWritesBothLinesNormalAndBlinkingAndShowsOnlyTheFourthResult) {
    Tester t;
    t.device.results["DisplayTextAt"] = {106, 106, 106, 0};
    t.Press("cmdDisplayLoop", {"1"});
    EXPECT_EQ(Calls(t.device),
              (std::vector<std::string>{
                  "DisplayTextAt(0,0,KV Line 1 VFD = 1,0)", "DisplayTextAt(1,0,KV Line 2 VFD = 1,1)",
                  "DisplayTextAt(0,0,KV Line 1 VFD = 1,1)", "DisplayTextAt(1,0,KV Line 2 VFD = 1,0)"}));
    EXPECT_EQ(t.Status(), "Write Line 1 OK");

    // 1000 is refused and re-asked, so 999 rounds run: 999 * 4 = 3996 writes. A count of 0 writes
    // nothing.
    Tester counted;
    counted.Press("cmdDisplayLoop", {"1000", "999"});
    EXPECT_EQ(Calls(counted.device).size(), 3996u);
    Tester none;
    none.Press("cmdDisplayLoop", {"0"});
    EXPECT_TRUE(Calls(none.device).empty());
}

TEST(DisplayTesterTest, DisplayTwoLinesGoesOnAfterARefusedAsciiSetAndWaitsOnTheClock) {
    // Every CharacterSet write refused: the refusal is shown, the waits still pass, and the
    // Windows set's refusal ends the sequence.
    Tester t;
    // With every CharacterSet write refused, the sequence reads ResultCode after each write and
    // still clears between them. The clock ends at 2000.
    t.device.refused["CharacterSet"] = true;
    t.device.properties["ResultCode"] = 106;
    t.Press("Command1");
    EXPECT_EQ(t.device.log, (std::vector<std::string>{"Set CharacterSet=998", "Get ResultCode", "ClearText()",
                                                      "Set CharacterSet=999", "Get ResultCode"}));
    EXPECT_EQ(t.Status(), "Set CharacterSet to DISP_CS_WINDOWS Failed: 106");
    EXPECT_EQ(t.clock.TickCount(), 2000u);

    // When the writes succeed, the character set text is written before and after the ClearText.
    Tester shown;
    shown.Press("Command1");
    const std::string text = testers::display::CharacterSetText();
    EXPECT_EQ(Calls(shown.device), (std::vector<std::string>{"DisplayText(" + text + ",0)", "ClearText()",
                                                             "DisplayText(" + text + ",0)"}));
    EXPECT_EQ(shown.Status(), "Write Line 1 OK");
    // Pins the exact bytes CharacterSetText returns, so any change to that text fails here.
    EXPECT_EQ(text, "ASCII Text for Line1ANSI \xA2 \xA3 \xF3 \xFA \xF1 \xD1 \xAA \xBA");
}

// A font file in the test's temporary folder, removed at the end.
class FontFile {
  public:
    // The name combines the test run's random seed with a counter shared by all FontFile objects,
    // so several files in one run get different paths. The bytes are written in binary, unchanged.
    explicit FontFile(const std::string& bytes) {
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tallyra-font-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(serial++) + ".fnt");
        std::ofstream(path_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The file is deleted when the object goes out of scope, at the end of each case's loop
    // iteration.
    ~FontFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// Pads to 21 values and writes each as two bytes, low byte first. For example, 65 becomes 0x41
// 0x00 and -1 becomes 0xFF 0xFF, so a full record is 42 bytes.
std::string Record(std::vector<int16_t> values) {
    values.resize(21, 0);
    std::string bytes;
    for (int16_t v : values) {
        bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
        bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
    }
    return bytes;
}

TEST(DisplayTesterTest, DirectIOFromAFileSendsEachRecordsOwnValuesAndSkipsZeroStarts) {
    // The expected texts hold a record's first twenty values, each followed by a comma. The 21st
    // value is not part of what is sent.
    const std::string a = "65,1,1,2,3,4,5,6,7,8,0,0,0,0,0,0,0,0,0,0,";
    const std::string b = "66,1,9,9,9,9,9,9,9,9,0,0,0,0,0,0,0,0,0,0,";
    const std::string c = "67,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> sent;
        std::string status;
    } cases[] = {
        {"zero start skipped",
         Record({0, 1, 5, 5}) + Record({65, 1, 1, 2, 3, 4, 5, 6, 7, 8}),
         {a},
         "DirectIO VFD OK"},
        {"three records",
         Record({65, 1, 1, 2, 3, 4, 5, 6, 7, 8}) + Record({66, 1, 9, 9, 9, 9, 9, 9, 9, 9}) + Record({67, 1}),
         {a, b, c},
         "DirectIO VFD OK"},
        // A record cut short is not sent: not even with the previous record's tail.
        {"last record cut short",
         Record({65, 1, 1, 2, 3, 4, 5, 6, 7, 8}) + Record({66, 1, 9, 9}).substr(0, 8),
         {a},
         "Font file ends inside a record: last 8 bytes not sent"},
        {"empty file", "", {}, ""},
    };
    // Answer "2" selects reading from the file. The chooser must open exactly once even for an
    // empty file, which sends nothing and leaves the status empty.
    for (const auto& k : cases) {
        Tester t;
        const FontFile file(k.file);
        t.dialog.picked = file.Path();
        t.Press("DirectIO", {"2"});
        EXPECT_EQ(t.device.directIO, k.sent) << k.name;
        EXPECT_EQ(t.Status(), k.status) << k.name;
        EXPECT_EQ(t.dialog.shown, 1) << k.name;
        EXPECT_EQ(t.view.Text("txtResultCode"), "0") << k.name;
        // One pData for the whole file: each call gets what the one before left in it.
        for (size_t i = 0; i < t.device.directIOData.size(); ++i)
            EXPECT_EQ(t.device.directIOData[i], static_cast<int32_t>(100 * i)) << k.name;
    }
}

// Records after a failed DirectIO are still sent. The status shows the result of the last record.
TEST(DisplayTesterTest, DirectIOReportsEachRecordAndGoesOnAfterAFailure) {
    Tester t;
    const FontFile file(Record({65, 1}) + Record({66, 1}));
    t.dialog.picked = file.Path();
    t.device.results["DirectIO"] = {0, 106};
    t.Press("DirectIO", {"2"});
    EXPECT_EQ(t.device.directIO.size(), 2u);
    EXPECT_EQ(t.Status(), "DirectIO VFD Failed: 106");
}

// Only 1 or 2 ends the source prompt. The interactive answer is sent as typed, with pData 0, and
// the file chooser is never opened.
TEST(DisplayTesterTest, DirectIOAsksForTheSourceUntilItIsOneOrTwo) {
    Tester t;
    t.Press("DirectIO", {"3", "0", "1", "32,1,1,2,3,4,5,6,7,8"});
    EXPECT_EQ(t.Prompts(),
              (std::vector<std::string>{
                  "Enter: 1=Interactive, 2=Read from File", "Enter: 1=Interactive, 2=Read from File",
                  "Enter: 1=Interactive, 2=Read from File", "Enter Data (Start, Count,Bitmaps...): "}));
    EXPECT_EQ(t.device.directIO, std::vector<std::string>{"32,1,1,2,3,4,5,6,7,8"});
    EXPECT_EQ(t.device.directIOData, std::vector<int32_t>{0});
    EXPECT_EQ(t.Status(), "DirectIO VFD OK");
    EXPECT_EQ(t.dialog.shown, 0);

    // A cancelled chooser sends nothing and leaves the status text as it was.
    Tester cancelled;
    cancelled.view.texts["txtStatus"] = "before";
    cancelled.Press("DirectIO", {"2"});
    EXPECT_TRUE(cancelled.device.directIO.empty());
    EXPECT_EQ(cancelled.Status(), "before");

    // A path that cannot be opened is named in the status, and nothing is sent.
    Tester missing;
    missing.dialog.picked = (std::filesystem::temp_directory_path() / "tallyra-no-such-font.fnt").string();
    missing.Press("DirectIO", {"2"});
    EXPECT_TRUE(missing.device.directIO.empty());
    EXPECT_EQ(missing.Status(), "Cannot open font file: " + *missing.dialog.picked);
}

TEST(DisplayTesterTest, TheDirectIOEventIsShownAndItsStringWrittenToTheDisplay) {
    for (const std::string text : {"1.02", ""}) {
        Tester t;
        forms::EventArguments args{{int32_t{7}, int32_t{-3}, text}};
        t.tester.OnDirectIOEvent(args);
        EXPECT_EQ(t.view.log.front(), "Message " + text);
        EXPECT_EQ(t.Status(), "DirectIO VFD Event: Event# = 7  DevData: = -3  String = " + text);
        EXPECT_EQ(Calls(t.device), std::vector<std::string>{"DisplayText(Vfd Ver#: " + text + ",0)"});
        EXPECT_EQ(args.Text(2), text);
        EXPECT_EQ(args.Number(1), -3);
        EXPECT_EQ(t.view.Text("txtResultCode"), "");
    }
}

// Press finds buttons by control name, so names must not repeat for a test to reach the handler it
// means. Every caption must also be non-empty.
TEST(DisplayTesterTest, EveryButtonHasItsOwnName) {
    std::vector<std::string> names;
    for (const auto& button : testers::display::Buttons()) {
        EXPECT_EQ(std::find(names.begin(), names.end(), button.control), names.end()) << button.control;
        names.push_back(button.control);
        EXPECT_NE(std::string(button.caption), "") << button.control;
    }
}

}  // namespace
