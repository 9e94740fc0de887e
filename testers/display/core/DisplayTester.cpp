/*
 * Runs the line display tester's buttons: Buttons builds, once, a table tying each control name
 * and caption to a handler working on a DisplayTester. Handlers call methods and set properties on
 * the hosted control object through display_, ask for arguments through view_, and report in the
 * status line, while frame_, built from the tester tables' entries for kProgram, reads properties
 * back and fills the result and description boxes. Method buttons and number writes are table rows
 * run by RunMethodButton and RunNumberWrite; scenarios chain several calls in a fixed order.
 * OnDirectIOEvent answers the control object's DirectIO events.
 */
#include "testers/display/core/DisplayTester.h"

#include <climits>
#include <fstream>
#include <variant>

#include "forms/core/ValueRules.h"
#include "testers/display/core/FontFile.h"

namespace testers::display {

namespace {

using forms::DecimalText;
using forms::kStatusLine;
using forms::PropertyKind;
using NumberPrompt = DisplayTester::NumberPrompt;

// Key for both table lookups in the constructor; their results are dereferenced, so an entry under
// this name must exist.
constexpr const char* kProgram = "DisplayCommonTester";
// Bounds for a prompt side with no limit: AskNumber accepts any answer at or below a high end
// paired with kNoLow, 0 and negatives included.
constexpr int32_t kNoLow = INT32_MIN;
constexpr int32_t kNoHigh = INT32_MAX;

// LineDisplay values the handlers pass.
constexpr int32_t kNormal = 0;
constexpr int32_t kBlink = 1;
constexpr int32_t kMarqueeInit = 5;
constexpr int32_t kMarqueeLeft = 3;
constexpr int32_t kMarqueeWalk = 0;
constexpr int32_t kScrollLeft = 3;
constexpr int32_t kCharacterSetAscii = 998;
constexpr int32_t kCharacterSetWindows = 999;
constexpr int32_t kUserCharacters = 1;  // DirectIO command of the user-defined characters
// Pause between the steps of DisplayTwoLines, taken through the injected clock.
constexpr uint32_t kCharacterSetPauseMs = 1000;

// Zero is success; any other result is appended in decimal, so ("ClearText VFD", 106) gives
// "ClearText VFD Failed: 106".
std::string OkOrFailed(const std::string& lead, int32_t result) {
    return result == 0 ? lead + " OK" : lead + " Failed: " + DecimalText(result);
}

// A method button: its arguments come from prompts or are fixed, then the status line and the
// result boxes.
struct TextPrompt {
    // Whatever the input box answers is passed on as the string argument, with no check.
    const char* text;
};
using ArgumentSource = std::variant<int32_t, NumberPrompt, TextPrompt>;

// Arguments are listed in call order; okLead heads the status on a zero result and failLead on any
// other.
struct MethodButton {
    const char* method;
    std::vector<ArgumentSource> arguments;
    const char* okLead;
    const char* failLead;
};

// Arguments are gathered in order before the call; a number answer AskNumber rejects ends the
// button with no call, dropping answers already given, while an out-of-range number is simply
// asked again.
void RunMethodButton(DisplayTester& tester, const MethodButton& button) {
    forms::FormView& view = tester.Frame().View();
    std::vector<forms::Argument> args;
    for (const ArgumentSource& source : button.arguments) {
        if (const auto* fixed = std::get_if<int32_t>(&source)) {
            args.emplace_back(*fixed);
        } else if (const auto* number = std::get_if<NumberPrompt>(&source)) {
            const std::optional<int32_t> answer = tester.AskNumber(*number);
            if (!answer) return;
            args.emplace_back(*answer);
        } else {
            args.emplace_back(view.Input(std::get<TextPrompt>(source).text, std::nullopt, ""));
        }
    }
    // Goes through the frame's device rather than display_; the status and result boxes are filled
    // whatever the result.
    const int32_t result = tester.Frame().Device().Call(button.method, args);
    view.SetText(kStatusLine, OkOrFailed(result == 0 ? button.okLead : button.failLead, result));
    tester.Frame().FillResultBoxes();
}

// A number property write: the value fixed or asked, read back into the status line.
struct NumberWrite {
    // Written and then read back under the same name.
    const char* property;
    std::variant<int32_t, NumberPrompt> value;
    // Whether the result boxes are refreshed after the read-back.
    bool resultBoxes;
};

// A rejected answer returns before anything is written; otherwise the status line shows the
// read-back value rather than the value written.
void RunNumberWrite(DisplayTester& tester, const NumberWrite& write) {
    int32_t value = 0;
    if (const auto* fixed = std::get_if<int32_t>(&write.value)) {
        value = *fixed;
    } else {
        const std::optional<int32_t> answer = tester.AskNumber(std::get<NumberPrompt>(write.value));
        if (!answer) return;
        value = *answer;
    }
    tester.Frame().Device().SetNumber(write.property, value);
    tester.Frame().ReadProperty(write.property, PropertyKind::Number);
    if (write.resultBoxes) tester.Frame().FillResultBoxes();
}

}  // namespace

std::string LineText(int32_t line, int32_t i) {
    return "KV Line " + DecimalText(line) + " VFD = " + DecimalText(i);
}

// Plain ASCII followed by escaped bytes above 127; DisplayTwoLines writes it under each of its two
// character sets.
std::string CharacterSetText() {
    return "ASCII Text for Line1ANSI \xA2 \xA3 \xF3 \xFA \xF1 \xD1 \xAA \xBA";
}

// Keeps references to view, display, dialog and clock, which must outlive the tester; frame_
// shares the same view and display.
DisplayTester::DisplayTester(forms::FormView& view, forms::ControlObject& display, FontFileDialog& dialog,
                             const platform::Clock& clock)
    : view_(view),
      display_(display),
      dialog_(dialog),
      clock_(clock),
      frame_(*forms::FindProgram(kProgram), *forms::FindTesterValues(kProgram), view, display) {}

void DisplayTester::Status(const std::string& text) {
    view_.SetText(kStatusLine, text);
}

void DisplayTester::StatusOf(const std::string& lead, int32_t result) {
    Status(OkOrFailed(lead, result));
}

// Asks until the answer is either not a whole number or lies within [low, high]: with bounds 0 and
// 19, 25 asks again, 7 is returned, and "abc" writes NotANumberText to the status line and gives
// nullopt, which callers treat as a cancel.
std::optional<int32_t> DisplayTester::AskNumber(const NumberPrompt& prompt) {
    for (;;) {
        const std::string answer = view_.Input(prompt.text, std::nullopt, "");
        const std::optional<int32_t> number = forms::WholeNumberAnswer(answer);
        if (!number) {
            Status(forms::NotANumberText(answer));
            return std::nullopt;
        }
        if (*number >= prompt.low && *number <= prompt.high) return number;
    }
}

// An empty answer falls back to the program's default device name; the description boxes are
// filled whether or not the open succeeded.
void DisplayTester::Open() {
    std::string name = view_.Input("Input DeviceName", std::string("Device Name"), "");
    if (name.empty()) name = frame_.Program().defaultDeviceName;
    OpenNamed(name);
    frame_.FillDescriptionBoxes();
}

// Reports only: AppSim and KvAppSim go on to claim and enable even after a failed open.
void DisplayTester::OpenNamed(const std::string& name) {
    const int32_t result = display_.Call("Open", {name});
    // A failed Open says OPEN in capitals.
    Status(result == 0 ? "Open VFD OK" : "OPEN VFD Failed: " + DecimalText(result));
}

// ---------------------------------------------------------------------------------------------
// Scenarios

void DisplayTester::ClaimAndEnable() {
    // DeviceEnabled is set even when the claim failed, and its read-back then takes the status
    // line in place of the claim's result.
    StatusOf("ClaimDevice VFD", display_.Call("ClaimDevice", {int32_t{0}}));
    display_.SetBool("DeviceEnabled", true);
    frame_.ReadProperty("DeviceEnabled", PropertyKind::Bool);
}

// The count has no lower bound, so 0 or less still opens, claims and enables but writes nothing;
// the status keeps only the last write's result.
void DisplayTester::AppSim() {
    const std::optional<int32_t> count = AskNumber({"Enter # of reps Count for WRITEs(1-999)", kNoLow, 999});
    if (!count) return;
    OpenNamed(kScenarioDeviceName);
    ClaimAndEnable();
    for (int32_t i = 1; i <= *count; ++i) {
        StatusOf("Write Line 1",
                 display_.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, LineText(1, i), kNormal}));
    }
    frame_.FillResultBoxes();
}

// The scenario number comes from its text box and must be a whole number; 0 runs an open-close
// loop, 1 sets up two marquee windows, 2 clears twice and creates a window, and any other number
// only refreshes the result boxes.
void DisplayTester::KvAppSim() {
    const std::string text = view_.Text(kScenarioNumberBox);
    if (!forms::WholeNumberAnswer(text)) {
        Status(forms::NotANumberText(text));
        frame_.FillResultBoxes();
        return;
    }
    // Compared as the number it is: "1.5" is none of the scenarios.
    const double scenario = forms::LeadingNumber(text);
    if (scenario == 0) {
        const std::string statusText = view_.Text(kStatusLine);
        // The loop count is parsed from the status line's text; a text LoopRounds rejects stops
        // the scenario with a range message and no calls.
        const std::optional<int16_t> rounds = forms::LoopRounds(statusText);
        if (!rounds) {
            Status(forms::LoopCountOutOfRangeText(statusText));
            frame_.FillResultBoxes();
            return;
        }
        // Written before the loop, this stays after a full run; a failed Open replaces it with the
        // failing round, while a failed Close stops without a message.
        Status("Loop Test OK, Count=" + DecimalText(*rounds));
        for (int32_t n = 1; n <= *rounds; ++n) {
            const int32_t opened = display_.Call("Open", {std::string(kScenarioDeviceName)});
            if (opened != 0) {
                Status("OPEN VFD Failed: " + DecimalText(opened) + ", Count=" + DecimalText(n));
                break;
            }
            if (display_.Call("Close", {}) != 0) break;
        }
    } else if (scenario == 1) {
        OpenNamed(kScenarioDeviceName);
        ClaimAndEnable();
        // Both rows go to the CreateWindow method and differ only in their first argument; created
        // only labels the status.
        const std::vector<forms::Argument> window[2] = {
            {int32_t{0}, int32_t{0}, int32_t{1}, int32_t{20}, int32_t{1}, int32_t{20}},
            {int32_t{1}, int32_t{0}, int32_t{1}, int32_t{20}, int32_t{1}, int32_t{20}}};
        const char* created[2] = {"CreateWindow", "CreateWindow2"};
        for (int w = 0; w < 2; ++w) {
            StatusOf(created[w], display_.Call("CreateWindow", window[w]));
            // Marquee type and format are set after each create, before the next one.
            display_.SetNumber("MarqueeType", kMarqueeInit);
            display_.SetNumber("MarqueeFormat", kMarqueeWalk);
        }
        const char* texts[2] = {"Window1ABCDEFGHIJKLM", "Window2ABCDEFGHIJKLM"};
        // Windows are numbered 1 and 2 while texts is indexed from 0, hence texts[w - 1]; each
        // window's MarqueeType becomes kMarqueeLeft after its text is written.
        for (int32_t w = 1; w <= 2; ++w) {
            display_.SetNumber("CurrentWindow", w);
            StatusOf(
                "Write Line " + DecimalText(w),
                display_.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, std::string(texts[w - 1]), kNormal}));
            display_.SetNumber("MarqueeType", kMarqueeLeft);
        }
    } else if (scenario == 2) {
        // Two clears; a failure is reported but stops nothing, and a later CreateWindow failure
        // overwrites that status.
        for (int i = 0; i < 2; ++i) {
            const int32_t cleared = display_.Call("ClearText", {});
            if (cleared != 0) Status("ClearText Failed: " + DecimalText(cleared));
        }
        const int32_t created = display_.Call(
            "CreateWindow", {int32_t{0}, int32_t{0}, int32_t{1}, int32_t{20}, int32_t{1}, int32_t{20}});
        if (created != 0) Status("CreateWindow Failed: " + DecimalText(created));
    }
    frame_.FillResultBoxes();
}

void DisplayTester::DisplayAndMarquee() {
    display_.SetNumber("MarqueeType", kMarqueeInit);
    display_.SetNumber("MarqueeFormat", kMarqueeWalk);
    // The display-type list's index picks the call: 0 DisplayText, 1 ClearText, 2 ScrollText, 4
    // DisplayTextAt blinking, 5 DisplayText blinking, and 3 or no selection (-1) DisplayTextAt
    // normal.
    const int32_t position = view_.SelectedIndex(kDisplayTypeList).value_or(-1);
    // Read before the status line is overwritten with this call's result, so the text on the
    // status line is what gets written.
    const std::string text = view_.Text(kStatusLine);
    int32_t result = 0;
    switch (position) {
        case 0:
            result = display_.Call("DisplayText", {text, kNormal});
            break;
        case 1:
            result = display_.Call("ClearText", {});
            break;
        case 2:
            result = display_.Call("ScrollText", {kScrollLeft, int32_t{5}});
            break;
        case 4:
            result = display_.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, text, kBlink});
            break;
        case 5:
            result = display_.Call("DisplayText", {text, kBlink});
            break;
        default:  // 3, or nothing selected
            result = display_.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, text, kNormal});
            break;
    }
    // Reports the index, -1 when nothing is selected: index 2 with result 0 gives "Write(2) OK".
    Status(result == 0 ? "Write(" + DecimalText(position) + ") OK"
                       : "Write Failed(" + DecimalText(position) + ") : " + DecimalText(result));
    // The marquee list's index is written as the MarqueeType value, following its None, Up, Down,
    // Left, Right, Init order; no selection gives kMarqueeLeft.
    display_.SetNumber("MarqueeType", view_.SelectedIndex(kMarqueeTypeList).value_or(kMarqueeLeft));
    frame_.FillResultBoxes();
}

// Each round writes both lines twice, normal and blinking; only the round's last write is
// reported, and a count of 0 or less writes nothing.
void DisplayTester::DisplayLoop() {
    const std::optional<int32_t> count = AskNumber({"Enter Loop Count (1-999)", kNoLow, 999});
    if (!count) return;
    for (int32_t i = 1; i <= *count; ++i) {
        display_.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, LineText(1, i), kNormal});
        display_.Call("DisplayTextAt", {int32_t{1}, int32_t{0}, LineText(2, i), kBlink});
        display_.Call("DisplayTextAt", {int32_t{0}, int32_t{0}, LineText(1, i), kBlink});
        StatusOf("Write Line 1",
                 display_.Call("DisplayTextAt", {int32_t{1}, int32_t{0}, LineText(2, i), kNormal}));
    }
    frame_.FillResultBoxes();
}

// A property set gives no result, so ResultCode is read after each CharacterSet write; the clear
// and both pauses run even when the ASCII set failed, and a failed Windows set returns without
// filling the result boxes.
void DisplayTester::DisplayTwoLines() {
    display_.SetNumber("CharacterSet", kCharacterSetAscii);
    int32_t refused = display_.GetNumber("ResultCode");
    if (refused != 0) {
        Status("Set CharacterSet to DISP_CS_ASCII Failed: " + DecimalText(refused));
    } else {
        Status("Set CharacterSet to DISP_CS_ASCII OK");
        StatusOf("Write Line 1", display_.Call("DisplayText", {CharacterSetText(), kNormal}));
        frame_.FillResultBoxes();
    }
    clock_.Sleep(kCharacterSetPauseMs);
    StatusOf("ClearText VFD", display_.Call("ClearText", {}));
    clock_.Sleep(kCharacterSetPauseMs);
    display_.SetNumber("CharacterSet", kCharacterSetWindows);
    refused = display_.GetNumber("ResultCode");
    if (refused != 0) {
        Status("Set CharacterSet to DISP_CS_WINDOWS Failed: " + DecimalText(refused));
        return;
    }
    Status("Set CharacterSet to DISP_CS_WINDOWS OK");
    StatusOf("Write Line 1", display_.Call("DisplayText", {CharacterSetText(), kNormal}));
    frame_.FillResultBoxes();
}

// ---------------------------------------------------------------------------------------------
// User-defined characters

void DisplayTester::DirectIO() {
    // Asks again for any number but 1 or 2; a non-number answer ends the button without filling
    // the result boxes.
    std::optional<int32_t> source;
    do {
        source = AskNumber({"Enter: 1=Interactive, 2=Read from File", kNoLow, kNoHigh});
        if (!source) return;
    } while (*source != 1 && *source != 2);
    if (*source == 1) {
        // Passed by reference so that the call can write back into data and text; data starts at
        // 0.
        int32_t data = 0;
        std::string text = view_.Input("Enter Data (Start, Count,Bitmaps...): ", std::nullopt, "");
        StatusOf("DirectIO VFD",
                 display_.Call("DirectIO", {kUserCharacters, std::ref(data), std::ref(text)}));
    } else {
        SendFontFile();
    }
    frame_.FillResultBoxes();
}

// A cancelled dialog does nothing. Each record that is not skipped is sent as its own DirectIO
// call, the status keeping the last result, and a truncated tail is reported afterwards in its
// place.
void DisplayTester::SendFontFile() {
    const std::optional<std::string> path = dialog_.PickFontFile();
    if (!path) return;
    std::ifstream file(*path, std::ios::binary);
    if (!file) {
        Status("Cannot open font file: " + *path);
        return;
    }
    FontFileReader reader(file);
    int32_t data = 0;  // one variable for every record, as the service object may change it
    while (const std::optional<FontRecord> record = reader.Next()) {
        if (record->Skipped()) continue;
        std::string text = FontRecordText(*record);
        StatusOf("DirectIO VFD",
                 display_.Call("DirectIO", {kUserCharacters, std::ref(data), std::ref(text)}));
    }
    if (reader.TruncatedBytes() != 0) Status(TruncatedRecordText(reader.TruncatedBytes()));
}

// Argument 0 is the event number, 1 the number data and 2 the text; the text is shown in a
// message, in the status line, and written back to the display after "Vfd Ver#: ".
void DisplayTester::OnDirectIOEvent(forms::EventArguments& args) {
    const std::string text = args.Text(2);
    view_.Message(text);
    Status("DirectIO VFD Event: Event# = " + DecimalText(args.Number(0)) +
           "  DevData: = " + DecimalText(args.Number(1)) + "  String = " + text);
    display_.Call("DisplayText", {"Vfd Ver#: " + text, kNormal});
}

// ---------------------------------------------------------------------------------------------
// The buttons

namespace {

using G = ButtonGroup;

// The property name is captured as a pointer, so it must outlive the table; the literals passed
// here do.
Button Read(const char* control, const char* caption, G group, const char* property, PropertyKind kind) {
    return {control, caption, group,
            [property, kind](DisplayTester& t) { t.Frame().ReadProperty(property, kind); }};
}

Button BoolWrite(const char* control, const char* caption, G group, const char* property, bool value) {
    return {control, caption, group,
            [property, value](DisplayTester& t) { t.Frame().WriteProperty(property, value); }};
}

// Table order is window order: the window starts a new group label wherever the group changes, so
// each group's buttons must stay adjacent.
std::vector<Button> MakeButtons() {
    constexpr auto N = PropertyKind::Number;
    constexpr auto B = PropertyKind::Bool;
    constexpr auto T = PropertyKind::Text;
    std::vector<Button> buttons = {
        {"Open", "Open ", G::CommonMethods, [](DisplayTester& t) { t.Open(); }},
        {"ClaimDevice", "ClaimDevice", G::CommonMethods, [](DisplayTester& t) { t.ClaimDevice(); }},
        {"ReleaseDevice", "ReleaseDevice", G::CommonMethods, [](DisplayTester& t) { t.ReleaseDevice(); }},
        {"CheckHealth", "CheckHealth", G::CommonMethods, [](DisplayTester& t) { t.CheckHealth(); }},
        {"Close", "Close ", G::CommonMethods, [](DisplayTester& t) { t.Close(); }},
        {"DirectIO", "Direct IO", G::CommonMethods, [](DisplayTester& t) { t.DirectIO(); }},
        {"Exit", "Exit", G::CommonMethods, [](DisplayTester& t) { t.Exit(); }},
    };
    // Shared by the CreateWindow row, which copies all six into its arguments.
    const NumberPrompt kWindowPrompts[6] = {
        {"Enter ViewPortRow (0-n)", 0, 1000},    {"Enter ViewPortColumn (0-n)", 0, 1000},
        {"Enter ViewPortHeight (0-n)", 0, 1000}, {"Enter ViewPortWidth (0-n)", 0, 1000},
        {"Enter WindowHeight (0-n)", 0, 1000},   {"Enter WindowWidth (0-n)", 0, 1000}};
    // Paired with methods by index and read up to the size of methods, so both lists must keep the
    // same length and order.
    const std::pair<const char*, const char*> methodNames[] = {{"WriteLine1", "Display Text Normal"},
                                                               {"WriteLine2", "Display Text  Blink"},
                                                               {"DisplayAtRow1", "Display At "},
                                                               {"ClearText", "ClearText"},
                                                               {"ScrollText", "ScrollText"},
                                                               {"SetDescriptorOn", "SetDescriptorOn"},
                                                               {"ClearDescriptors", "ClearDescriptors"},
                                                               {"CreateWindow", "Create Window"},
                                                               {"DestroyWindow", "DestroyWindow"},
                                                               {"RefreshWindow", "Refresh Window"}};
    const MethodButton methods[] = {
        {"DisplayText", {TextPrompt{"Enter Text String "}, kNormal}, "Write Line 1", "Write Line 1"},
        {"DisplayText", {TextPrompt{"Enter VFD Text String: "}, kBlink}, "Write Line 2", "Write Line 2"},
        {"DisplayTextAt",
         {NumberPrompt{"Enter Display Row (0-n)", 0, 999}, NumberPrompt{"Enter Display Column (0-n)", 0, 999},
          TextPrompt{"Enter Text: "}, kNormal},
         "Write Line 1",
         "Write Line 1"},
        {"ClearText", {}, "ClearText VFD", "ClearText VFD"},
        {"ScrollText",
         {NumberPrompt{"Enter Direction: 1=Up, 2=Down, 3=Left, 4=Right", kNoLow, 4},
          NumberPrompt{"Enter Scroll Units (0-19)", kNoLow, 19}},
         "ScrollText VFD",
         "ScrollText VFD"},
        {"SetDescriptor",
         {NumberPrompt{"Enter Descriptor (0-19)", kNoLow, 19},
          NumberPrompt{"Enter Descriptor Attribute: 0=Off, 1=On, 2=Blink", kNoLow, 2}},
         "SetDescriptor VFD",
         "SetDescriptor VFD"},
        {"ClearDescriptors", {}, "ClearDescriptors VFD", "ClearDescriptors VFD"},
        {"CreateWindow",
         {kWindowPrompts[0], kWindowPrompts[1], kWindowPrompts[2], kWindowPrompts[3], kWindowPrompts[4],
          kWindowPrompts[5]},
         "CreateWindow VFD",
         "CreateWIndow VFD"},  // capital I as the tester has always shown it
        {"DestroyWindow", {}, "Destroy Window VFD", "Destroy Window VFD"},
        {"RefreshWindow",
         {NumberPrompt{"Enter Current Window (0 - 999)", 0, 999}},
         "Refresh Window VFD",
         "Refresh Window VFD"},
    };
    for (size_t i = 0; i < std::size(methods); ++i) {
        buttons.push_back({methodNames[i].first, methodNames[i].second, G::SpecificMethods,
                           [button = methods[i]](DisplayTester& t) { RunMethodButton(t, button); }});
    }
    const std::vector<Button> scenarios = {
        {"APPSim", "APPSim", G::Scenarios, [](DisplayTester& t) { t.AppSim(); }},
        {"APPSim2", "KV APPSim", G::Scenarios, [](DisplayTester& t) { t.KvAppSim(); }},
        {"APPSim3", "Disp+ Marqee", G::Scenarios, [](DisplayTester& t) { t.DisplayAndMarquee(); }},
        {"cmdDisplayLoop", "Display Loop", G::Scenarios, [](DisplayTester& t) { t.DisplayLoop(); }},
        {"Command1", "Display Two Lines", G::Scenarios, [](DisplayTester& t) { t.DisplayTwoLines(); }},
    };
    buttons.insert(buttons.end(), scenarios.begin(), scenarios.end());

    const std::vector<Button> common = {
        BoolWrite("DeviceEnabledOn", "Enable Device", G::CommonReadWrite, "DeviceEnabled", true),
        BoolWrite("DeviceEnabledOff", "Disable Device", G::CommonReadWrite, "DeviceEnabled", false),
        Read("GetDeviceEnable", "Get DeviceEnable", G::CommonReadWrite, "DeviceEnabled", B),
        BoolWrite("FreezeEventsTrue", "Freeze Events", G::CommonReadWrite, "FreezeEvents", true),
        BoolWrite("FreezeEventsFalse", "Unfreeze Events", G::CommonReadWrite, "FreezeEvents", false),
        Read("GetFreezeEvent", "Get Freeze Event", G::CommonReadWrite, "FreezeEvents", B),
        {"cmdSetBinConv", "SetBinaryConv", G::CommonReadWrite,
         [](DisplayTester& t) { t.Frame().SetBinaryConversion(); }},
        Read("cmdGetBinaryConv", "Get BinaryConv", G::CommonReadWrite, "BinaryConversion", N),
        Read("CheckHealthText", "CheckHealthText", G::CommonRead, "CheckHealthText", T),
        Read("Claimed", "Claimed", G::CommonRead, "Claimed", PropertyKind::Claimed),
        Read("State", "State", G::CommonRead, "State", N),
        Read("ResultCode", "Result Code", G::CommonRead, "ResultCode", N),
        Read("ResultCodeEx", "Result Code Ex", G::CommonRead, "ResultCodeExtended", N),
        Read("DeviceName", "Device Name", G::CommonRead, "DeviceName", T),
        Read("SOVersion", "SO Version", G::CommonRead, "ServiceObjectVersion", N),
    };
    buttons.insert(buttons.end(), common.begin(), common.end());

    // Number writes, fixed or asked, each bound to its control and caption.
    const struct {
        const char* control;
        const char* caption;
        NumberWrite write;
    } writes[] = {
        {"DeviceBrigtnessOn", "Brightness On", {"DeviceBrightness", 100, true}},
        {"DeviceBrightnessOff", "Brightness Off", {"DeviceBrightness", 0, true}},
        {"CharacterSet",
         "Set Char Set",
         {"CharacterSet",
          NumberPrompt{"Enter Characterset (DISP_CS_WINDOWS=999, DISP_CS_ANSI=998)", 100, 1000}, true}},
        {"CharSetRead", "Read Char Set", {"CharacterSet", 0, false}},
        {"CurrentWindowSet",
         "Set Window",
         {"CurrentWindow", NumberPrompt{"Enter Current Window (0 - 999)", 0, 999}, true}},
        {"CursorRowSet",
         "Set Cursor Row",
         {"CursorRow", NumberPrompt{"Enter Cursor Row (0 or 1)", 0, 1}, true}},
        {"CursorColumnSet",
         "Set Cursor Col",
         {"CursorColumn", NumberPrompt{"Enter Column (0-19)", 0, 19}, true}},
        {"MarqueType",
         "Set Marquee       Type",
         {"MarqueeType",
          NumberPrompt{"Enter MarqueeType: None=0, Up=1, Down=2, Left=3, Right=4, Init=5 ", kNoLow, 5},
          true}},
        {"SetMarqueeFormat",
         "Set Marquee     Format",
         {"MarqueeFormat", NumberPrompt{"Enter MarqueeFormat: DISP_MF_WALK=0, DISP_MF_PLACE=1", kNoLow, 1},
          true}},
        // Of the two unit-wait buttons this one writes, whatever its name says.
        {"MarqueeUnitWaitGet",
         "Set Marquee     Unit Wait",
         {"MarqueeUnitWait", NumberPrompt{"Enter Unit Wait Milli Seconds) ", kNoLow, kNoHigh}, true}},
        {"MarqueeRepeatWaitSet",
         "Set Marquee Repeat Wait",
         {"MarqueeRepeatWait", NumberPrompt{"Enter Repeat Wait (Milli Seconds) ", kNoLow, kNoHigh}, true}},
        {"InterCharacterWaitSet",
         "Set Inter   Char Wait",
         {"InterCharacterWait", NumberPrompt{"Enter Character Wait (Milli Seconds) ", kNoLow, kNoHigh},
          true}},
    };
    // Each write is copied into its handler, as the writes array is local.
    for (const auto& w : writes) {
        buttons.push_back({w.control, w.caption, G::SpecificReadWrite,
                           [write = w.write](DisplayTester& t) { RunNumberWrite(t, write); }});
    }
    // Property reads and boolean writes of the specific groups, placed after the number writes of
    // the same group.
    const std::vector<Button> specific = {
        Read("GetBrightness", "Get Brightness", G::SpecificReadWrite, "DeviceBrightness", N),
        Read("CurrentWindowGet", "Get Window", G::SpecificReadWrite, "CurrentWindow", N),
        Read("CursorRowGet", "Get Cursor Row", G::SpecificReadWrite, "CursorRow", N),
        Read("CursorColumnGet", "Get Cursor Col", G::SpecificReadWrite, "CursorColumn", N),
        BoolWrite("CursorUpdateTrue", "CursorUpdateOn", G::SpecificReadWrite, "CursorUpdate", true),
        BoolWrite("CursorUpdateOff", "CursorUpdateOff", G::SpecificReadWrite, "CursorUpdate", false),
        Read("GetCursorUpdate", "GetCurUpdate", G::SpecificReadWrite, "CursorUpdate", B),
        Read("MarqueeTypeGet", "Get Marquee       Type", G::SpecificReadWrite, "MarqueeType", N),
        Read("GetMarqueeFormat", "Get Marque        Format", G::SpecificReadWrite, "MarqueeFormat", N),
        Read("MarqueeUnitWait", "Get Marquee     Unit Wait", G::SpecificReadWrite, "MarqueeUnitWait", N),
        Read("MarqueeRepeatWaitGet", "Get Marquee Repeat Wait", G::SpecificReadWrite, "MarqueeRepeatWait", N),
        Read("InterCharWaitGet", "Get Inter Char Wait", G::SpecificReadWrite, "InterCharacterWait", N),
        Read("CapBlink", "Get CapBlink", G::SpecificRead, "CapBlink", N),
        Read("CapBrightness", "Get  CapBrightness", G::SpecificRead, "CapBrightness", B),
        Read("CapCharacterSet", "Get CapChar Set", G::SpecificRead, "CapCharacterSet", N),
        Read("CapDescriptors", "Get CapDescriptors", G::SpecificRead, "CapDescriptors", B),
        Read("CapHMarquee", "Get CapHMarquee", G::SpecificRead, "CapHMarquee", B),
        Read("CapVMarquee", "Get CapVMarquee", G::SpecificRead, "CapVMarquee", B),
        Read("CapICharWait", "Get CapIChar Wait", G::SpecificRead, "CapICharWait", B),
        Read("DeviceWindows", "Get Max Windows", G::SpecificRead, "DeviceWindows", N),
        Read("DeviceRows", "Get Max Rows", G::SpecificRead, "DeviceRows", N),
        Read("DeviceColumns", "Get Max Columns", G::SpecificRead, "DeviceColumns", N),
        Read("DeviceDescriptors", "Get Max Descript's", G::SpecificRead, "DeviceDescriptors", N),
        // The window buttons show the device's rows and columns, not the window's.
        Read("Rows", "GetWindowRows", G::SpecificRead, "DeviceRows", N),
        Read("Columns", "GetWindowCol", G::SpecificRead, "DeviceColumns", N),
        Read("CharacterSetList", "Get Char Set List", G::SpecificRead, "CharacterSetList", T),
    };
    buttons.insert(buttons.end(), specific.begin(), specific.end());
    return buttons;
}

}  // namespace

// Built on the first call and kept for the program's life, so handlers may hold references to its
// buttons, as the form's click bindings do.
const std::vector<Button>& Buttons() {
    static const std::vector<Button> buttons = MakeButtons();
    return buttons;
}

// Linear search; the first button with that control name wins, and nullptr means there is none.
const Button* FindButton(std::string_view control) {
    for (const Button& button : Buttons()) {
        if (control == button.control) return &button;
    }
    return nullptr;
}

const char* GroupLabel(ButtonGroup group) {
    switch (group) {
        case ButtonGroup::CommonMethods:
            return "Common Methods";
        case ButtonGroup::SpecificMethods:
            return "Specific Methods";
        case ButtonGroup::Scenarios:
            return "Scenarios";
        case ButtonGroup::CommonReadWrite:
            return "Common R/W Properties";
        case ButtonGroup::CommonRead:
            return "Common  R Properties";
        case ButtonGroup::SpecificReadWrite:
            return "Specific R/W Properties";
        case ButtonGroup::SpecificRead:
            return "Specific  Read Only  Properties";
    }
    // Reached only for a value outside the enum's named groups.
    return "";
}

}  // namespace testers::display
