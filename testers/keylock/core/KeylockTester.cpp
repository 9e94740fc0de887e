/*
 * Builds the keylock testers' window description, the buzzer command table, and the handlers that
 * its buttons and the keylock's events call. An edition pairs a program entry with tester values,
 * either from the shared tables or derived once from FamilySpec. Window and KeylockHandlers both
 * read the edition, so button names and handler keys agree. Most buttons go through TesterFrame,
 * which is bound to the keylock. DirectIO and Auto Buzzer send the command selected in the list
 * box, whose item data Window fills from BuzzerCommands, and WaitForKeylockChange and the event
 * texts also serve the POS keyboard tester's keylock section.
 */
#include "testers/keylock/core/KeylockTester.h"

#include <algorithm>
#include <cmath>

#include "forms/core/ValueRules.h"
#include "testers/common/core/FamilyEdition.h"
#include "testers/common/core/FormColumns.h"

namespace testers::keylock {

namespace {

constexpr char kCommandList[] = "lstCommands";

// There is a single hosted control object, and Window reads hosted[0], so this list must not be
// empty.
const FamilyEditionSpec& FamilySpec() {
    static const FamilyEditionSpec spec{
        "KeylockCommonTester",
        "KeylockTester",
        {{"KeyLock1", "KeylockCtlLib.KeyLock"}},
        std::string(47, ' ') + "KV OPOS KeyLock  Tester" + std::string(8, ' '),
        nullptr};
    return spec;
}

// Shared by DirectIO and Auto Buzzer: 0 reads as OK, and any other result is appended to the
// failed text.
std::string StatusOf(int32_t result) {
    return result == 0 ? std::string("DirectIO Keylock OK")
                       : "DirectIO Keylock Failed: " + forms::DecimalText(result);
}

}  // namespace

// Both lookups are dereferenced, so the tables must hold an entry named KeylockCommonTester.
const KeylockEdition& CommonEdition() {
    static const KeylockEdition edition{*forms::FindProgram("KeylockCommonTester"),
                                        *forms::FindTesterValues("KeylockCommonTester")};
    return edition;
}

// Separate statics are needed because KeylockEdition holds only references; each one is built
// once, on the first call.
const KeylockEdition& FamilyEdition() {
    static const forms::ProgramEntry program = testers::FamilyProgram(FamilySpec());
    static const forms::TesterValues values = testers::FamilyValues(FamilySpec());
    static const KeylockEdition edition{program, values};
    return edition;
}

// Command numbers 1 to 15 in list order. Window stores each number as its list item's data, which
// ChosenCommand reads back, and AutoBuzzer's kBuzzerOff is the 2 in this table.
const std::vector<BuzzerCommand>& BuzzerCommands() {
    static const std::vector<BuzzerCommand> commands = {
        {1, "Request Keyboard FW Version"},
        {2, "Buzzer Off"},
        {3, "Key Entry Buzzer Enable (600Hz)"},
        {4, "Key Entry Buzzer Enable (1200Hz)"},
        {5, "Key Entry Buzzer Enable (2400Hz)"},
        {6, "Key Entry Buzzer Disable"},
        {7, "Single 100Ms Beep (600Hz)"},
        {8, "Buzzer On/Off at 100Ms Interval (600Hz)"},
        {9, "Buzzer On Continuously (600Hz)"},
        {10, "Single 100Ms Beep (1200Hz)"},
        {11, "Buzzer On/Off at 100Ms Interval (1200Hz)"},
        {12, "Buzzer On Continuously (1200Hz)"},
        {13, "Single 100Ms Beep (2400Hz)"},
        {14, "Buzzer On/Off at 100Ms Interval (2400Hz)"},
        {15, "Buzzer On Continuously (2400Hz)"},
    };
    return commands;
}

// Only the first hosted entry becomes a control. The claim and release buttons are named Claim and
// Release only when the claim method is Claim, and Buttons() keys those handlers by the edition's
// claimMethod and releaseMethod.
forms::FormDescription Window(const KeylockEdition& edition) {
    forms::FormDescription form;
    form.name = edition.program.window;
    form.title = edition.program.title;
    form.width = 760;
    form.height = 560;
    form.hosted.push_back(forms::Hosted(edition.program.hosted[0]));
    const bool family = std::string(edition.values.claimMethod) == "Claim";
    std::vector<forms::ItemEntry> conversions;
    for (const forms::ListItem& item : forms::BinaryConversionItems())
        conversions.push_back({item.text, item.data});
    AddColumn(form, 10, 10, 170,
              {Label("Methods", "Common Methods"), Button("Open", "Open"),
               family ? Button("Claim", "Claim") : Button("ClaimDevice", "ClaimDevice"),
               family ? Button("Release", "Release") : Button("ReleaseDevice", "ReleaseDevice"),
               Button("CheckHealth", "CheckHealth"), Button("DirectIO", "DirectIO (Buzzer)"),
               Button("Close", "Close")});
    AddColumn(form, 190, 10, 170,
              {Label("SpecificMethods", "Specific Methods"),
               Button("WaitForKeylockChange", "WaitForKeyLockChange"), Button("KeyPosition", "KeyPosition"),
               Button("cmdGetBinConv", "GetBinConversion"), Button("cmdSetBinConversion", "SetBinConversion"),
               DropDown("cboBinConversion", "NONE", conversions), Button("LoopTest", "LoopTest")});
    AddColumn(form, 370, 10, 170,
              {Label("Properties", "R/W Properties"), Button("GetEnableDevice", "GetEnableDevice"),
               Button("DeviceEnabled", "Enable Device"), Button("DisableDevice", "Disable Device"),
               Button("GetFreezeEvents", "GetFreezeEvents"), Button("UnFreezeEvents", "UnFreeze Events"),
               Button("FreezeEvents", "FreezeEvents")});
    AddColumn(form, 550, 10, 170,
              {Label("RProperties", "R Properties"), Button("CheckHealthText", "CheckHealthText"),
               Button("Claimed", "Claimed"), Button("ResultCode", "ResultCode"),
               Button("ResultCodeEx", "ResultCodeEx"), Button("State", "State"),
               Button("DeviceName", "DeviceName"), Button("SODescription", "SO Description")});
    // The buzzer list starts at y 322 and is 150 high, so it ends at 472, just above the FreezeEv
    // box at 478.
    AddColumn(form, 10, 300, 170, {Label("cmdBuzzer", "Buzzer Commands")});
    forms::ControlDescription list;
    list.kind = forms::ControlKind::ListBox;
    list.name = kCommandList;
    list.height = 150;
    for (const BuzzerCommand& command : BuzzerCommands())
        list.items.push_back({command.text, command.command});
    AddColumn(form, 10, 322, 530, {list});
    AddColumn(form, 600, 322, 120, {Button("AutoBuzzer", "Auto Buzzer"), Button("Exit", "EXIT")});
    AddColumn(form, 10, 478, 170, {CheckBox("chkFreezeEvent", "FreezeEv")});
    // Each label in the bottom row sits beside its box. AutoBuzzer reads its interval from the box
    // that edition.values.resultBox names.
    AddColumn(form, 10, 504, 60, {Label("lblStatus", "Status")});
    AddColumn(form, 70, 504, 300, {TextBox("txtStatus")});
    AddColumn(form, 380, 504, 70, {Label("lblResult", "ResultCode")});
    AddColumn(form, 450, 504, 80, {TextBox("txtResult")});
    AddColumn(form, 540, 504, 60, {Label("lblResultEx", "ResultEx")});
    AddColumn(form, 600, 504, 80, {TextBox("txtResultEx")});
    return form;
}

// Example: status "5" and result "250.4" give 5 passes of 250 ms, and an empty status and result
// give 10 passes of 1000 ms. A count of 40000 is refused, -3 runs no pass and 3.7 runs 3. An
// interval of 90000 is held to 60000 and -5 to 0. A NaN count fails both the limit test and the
// positive test, so it runs no pass.
std::optional<BuzzerRun> AutoBuzzerRun(std::string_view statusText, std::string_view resultText) {
    const double count = statusText.empty() ? 10.0 : forms::LeadingNumber(statusText);
    if (count > kMaxBuzzerPasses) return std::nullopt;
    BuzzerRun run;
    run.passes = count > 0 ? static_cast<int32_t>(std::trunc(count)) : 0;
    const double interval = resultText.empty() ? 1000.0 : std::nearbyint(forms::LeadingNumber(resultText));
    run.intervalMs =
        static_cast<uint32_t>(std::clamp(interval, 0.0, static_cast<double>(kMaxBuzzerInterval)));
    return run;
}

std::string BuzzerCountRefusalText(std::string_view statusText) {
    return "Buzzer count out of range (at most 32767): " + std::string(statusText);
}

std::string StatusEventText(int32_t data) {
    return "KeyLock Status Event = " + forms::DecimalText(data);
}

std::string DirectIOEventText(int32_t eventNumber, int32_t data, const std::string& text) {
    return "KeyLock Event Number = " + forms::DecimalText(eventNumber) + forms::DecimalText(data) + text;
}

// The position is asked first, and a refused answer ends the function there, so the time-out is
// never asked and nothing is called. An empty answer takes the fallback: 0 for the position and -1
// for the time-out. A nonzero result is still returned; only a refused answer yields nullopt.
std::optional<int32_t> WaitForKeylockChange(forms::FormView& view, forms::ControlObject& keylock) {
    auto ask = [&view](const char* prompt, int32_t fallback) -> std::optional<int32_t> {
        const std::string answer = view.Input(prompt, std::nullopt, "");
        if (answer.empty()) return fallback;
        const std::optional<int32_t> number = forms::WholeNumberAnswer(answer);
        if (!number) view.SetText(forms::kStatusLine, forms::NotANumberText(answer));
        return number;
    };
    const std::optional<int32_t> position = ask("0=Any, 1=Locked, 2=Normal, 3=SV, 4=Aux", 0);
    if (!position) return std::nullopt;
    const std::optional<int32_t> timeout = ask("Timeout in msec", -1);
    if (!timeout) return std::nullopt;
    const int32_t result = keylock.Call("WaitForKeylockChange", {*position, *timeout});
    view.SetText(forms::kStatusLine, result == 0
                                         ? std::string("WaitForKeylockChange Done")
                                         : "WaitForKeylockChange Failed: " + forms::DecimalText(result));
    return result;
}

// The frame is bound to the keylock, so every frame_ call acts on it. The sleep callable is moved
// in and used only by AutoBuzzer.
KeylockHandlers::KeylockHandlers(const KeylockEdition& edition, forms::FormView& view,
                                 forms::ControlObject& keylock, Sleep sleep)
    : edition_(edition),
      view_(view),
      keylock_(keylock),
      sleep_(std::move(sleep)),
      frame_(edition.program, edition.values, view, keylock) {}

std::vector<std::pair<std::string, std::function<void()>>> KeylockHandlers::Buttons() {
    using forms::PropertyKind;
    return {
        {"Open", [this] { frame_.Open(); }},
        {edition_.values.claimMethod, [this] { frame_.Claim(); }},
        {edition_.values.releaseMethod, [this] { frame_.PlainMethod(edition_.values.releaseMethod); }},
        {"CheckHealth", [this] { frame_.CheckHealth(); }},
        {"DirectIO", [this] { DirectIO(); }},
        {"Close", [this] { frame_.PlainMethod("Close"); }},
        {"WaitForKeylockChange",
         [this] {
             // Fills the result boxes whenever the keylock was called, even when the result is
             // nonzero; a refused answer leaves them as they were.
             if (WaitForKeylockChange(view_, keylock_)) frame_.FillResultBoxes();
         }},
        {"KeyPosition",
         [this] {
             // KeyPosition goes straight from the keylock into the status line, and the result
             // boxes are not filled.
             view_.SetText(forms::kStatusLine,
                           "KeyPosition: " + forms::DecimalText(keylock_.GetNumber("KeyPosition")));
         }},
        {"cmdGetBinConv", [this] { frame_.ReadProperty("BinaryConversion", PropertyKind::Number); }},
        {"cmdSetBinConversion", [this] { frame_.SetBinaryConversion(); }},
        {"LoopTest", [this] { frame_.RunLoopTest(); }},
        {"GetEnableDevice", [this] { frame_.ReadProperty("DeviceEnabled", PropertyKind::Bool); }},
        {"DeviceEnabled", [this] { frame_.WriteProperty("DeviceEnabled", true); }},
        {"DisableDevice", [this] { frame_.WriteProperty("DeviceEnabled", false); }},
        {"GetFreezeEvents", [this] { frame_.ReadProperty("FreezeEvents", PropertyKind::Bool); }},
        {"UnFreezeEvents", [this] { frame_.WriteProperty("FreezeEvents", false); }},
        {"FreezeEvents", [this] { frame_.WriteProperty("FreezeEvents", true); }},
        {"CheckHealthText", [this] { frame_.ReadProperty("CheckHealthText", PropertyKind::Text); }},
        {"Claimed", [this] { frame_.ReadProperty("Claimed", PropertyKind::Claimed); }},
        {"ResultCode", [this] { frame_.ReadProperty("ResultCode", PropertyKind::Number); }},
        {"ResultCodeEx", [this] { frame_.ReadProperty("ResultCodeExtended", PropertyKind::Number); }},
        {"State", [this] { frame_.ReadProperty("State", PropertyKind::Number); }},
        {"DeviceName", [this] { frame_.ReadProperty("DeviceName", PropertyKind::Text); }},
        {"SODescription", [this] { frame_.ReadProperty("ServiceObjectDescription", PropertyKind::Text); }},
        {"AutoBuzzer", [this] { AutoBuzzer(); }},
        {"Exit", [this] { frame_.Exit(); }},
    };
}

std::optional<int32_t> KeylockHandlers::ChosenCommand() {
    const std::optional<int32_t> command = view_.SelectedItemData(kCommandList);
    if (!command) view_.Message("Must select Buzzer Command First");
    return command;
}

// Data starts at 0 and text starts empty, and both go by std::ref so the call can write back into
// them. Only command 1 with result 0 shows data as the firmware version; every other case shows
// the OK or failed text, and the result boxes are filled either way.
void KeylockHandlers::DirectIO() {
    const std::optional<int32_t> command = ChosenCommand();
    if (!command) return;
    int32_t data = 0;
    std::string text;
    const int32_t result = keylock_.Call("DirectIO", {*command, std::ref(data), std::ref(text)});
    view_.SetText(forms::kStatusLine, result == 0 && *command == 1
                                          ? "Firmware Version: " + forms::DecimalText(data)
                                          : StatusOf(result));
    frame_.FillResultBoxes();
}

void KeylockHandlers::AutoBuzzer() {
    const std::optional<int32_t> command = ChosenCommand();
    if (!command) return;
    // The count is checked before any call, so a refused count sends nothing to the keylock.
    const std::string status = view_.Text(forms::kStatusLine);
    const std::optional<BuzzerRun> run = AutoBuzzerRun(status, view_.Text(edition_.values.resultBox));
    if (!run) {
        view_.SetText(forms::kStatusLine, BuzzerCountRefusalText(status));
        return;
    }
    // One data and one text for the whole run: what a call writes back goes to the next one.
    int32_t data = 0;
    std::string text;
    constexpr int32_t kBuzzerOff = 2;
    int32_t result = 0;
    // Each pass pauses, sends the chosen command, pauses again and sends Buzzer Off, so 5 passes
    // of 250 ms spend 2500 ms paused. A failing command stops before its Buzzer Off, and a failing
    // Buzzer Off ends the loop through the condition. With no passes, result stays 0 and the line
    // reads OK although nothing was sent.
    for (int32_t pass = 0; pass < run->passes && result == 0; ++pass) {
        sleep_(run->intervalMs);
        result = keylock_.Call("DirectIO", {*command, std::ref(data), std::ref(text)});
        if (result != 0) break;
        sleep_(run->intervalMs);
        result = keylock_.Call("DirectIO", {kBuzzerOff, std::ref(data), std::ref(text)});
    }
    view_.SetText(forms::kStatusLine, StatusOf(result));
    frame_.FillResultBoxes();
}

void KeylockHandlers::OnDirectIOEvent(int32_t eventNumber, int32_t data, const std::string& text) {
    view_.Message("Received OPOS Keylock DirectIO Event");
    view_.SetText(forms::kStatusLine, DirectIOEventText(eventNumber, data, text));
}

// The message box appears for every status event. showValues holds data by value, and the frame
// decides when to call it.
void KeylockHandlers::OnStatusUpdate(int32_t data) {
    forms::TesterFrame::EventSteps steps;
    steps.freeze = true;
    steps.message = "Received OPOS Keylock Status Update Event";
    steps.messageOnlyWhenChecked = false;
    steps.showValues = [this, data] { view_.SetText(forms::kStatusLine, StatusEventText(data)); };
    frame_.DisplayEvent(steps);
}

}  // namespace testers::keylock
