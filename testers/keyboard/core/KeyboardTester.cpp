/*
 * Builds the POS keyboard testers' window description and the handlers that its buttons and events
 * call. An edition pairs a program entry with tester values, either looked up in the shared tables
 * or derived once from FamilySpec. Window reads the edition to lay out and name its controls, and
 * KeyboardHandlers reads the same edition so that its handler keys match those names. Most buttons
 * go through the shared TesterFrame, which is bound to the POS keyboard. DirectIO, the event
 * types, the key data and the keylock section call the control objects directly, and KeyText
 * formats key data for both the POSKeyData button and the data event.
 */
#include "testers/keyboard/core/KeyboardTester.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "forms/core/ValueRules.h"
#include "testers/common/core/FamilyEdition.h"
#include "testers/common/core/FormColumns.h"
#include "testers/keylock/core/KeylockTester.h"

namespace testers::keyboard {

namespace {

// Window names these boxes and the handlers read or write them, so each name is written once,
// here.
constexpr char kKeyDataBox[] = "txtKeyData";
constexpr char kEventTypes[] = "cboEventTypes";

// A function-local static, built on first use, so FamilyProgram and FamilyValues see the same
// spec. The hosted list keeps the POS keyboard before the keylock, the order KeyboardEdition's
// comment gives.
const FamilyEditionSpec& FamilySpec() {
    static const FamilyEditionSpec spec{
        "KeyboardCommonTester",
        "KeyboardTester",
        {{"POSKeyboard1", "KeyboardCtlLib.POSKeyboard"}, {"KeyLock1", "KeylockCtlLib.KeyLock"}},
        " KV OPOS POSKBD Tester" + std::string(8, ' '),
        "Claim Timeout"};
    return spec;
}

}  // namespace

// Both lookups are dereferenced, so the tables must hold an entry named KeyboardCommonTester.
const KeyboardEdition& CommonEdition() {
    static const KeyboardEdition edition{*forms::FindProgram("KeyboardCommonTester"),
                                         *forms::FindTesterValues("KeyboardCommonTester")};
    return edition;
}

// The program and the values are statics of their own because KeyboardEdition holds only
// references, and a temporary would leave the edition dangling. Each static is built once, on the
// first call.
const KeyboardEdition& FamilyEdition() {
    static const forms::ProgramEntry program = testers::FamilyProgram(FamilySpec());
    static const forms::TesterValues values = testers::FamilyValues(FamilySpec());
    static const KeyboardEdition edition{program, values};
    return edition;
}

forms::FormDescription Window(const KeyboardEdition& edition) {
    forms::FormDescription form;
    form.name = edition.program.window;
    form.title = edition.program.title;
    form.width = 800;
    form.height = 620;
    for (const forms::HostedEntry& hosted : edition.program.hosted)
        form.hosted.push_back(forms::Hosted(hosted));
    // Only an edition whose claim method is Claim gets the Claim and Release buttons; any other
    // gets ClaimDevice and ReleaseDevice. Buttons() keys its handlers by values.claimMethod and
    // values.releaseMethod, so these names must match those values for the handlers to reach their
    // buttons.
    const bool family = std::string(edition.values.claimMethod) == "Claim";
    // Copies the shared binary-conversion list into the drop-down's item form, each text with its
    // data.
    std::vector<forms::ItemEntry> conversions;
    for (const forms::ListItem& item : forms::BinaryConversionItems())
        conversions.push_back({item.text, item.data});
    // Four columns, each 170 wide, start at x 10, 190, 370 and 550, which leaves 10 between them;
    // the last one ends at 720 on the 800-wide form.
    AddColumn(form, 10, 10, 170,
              {Label("CommonMethods", "Common Methods"), Button("Open", "Open"),
               family ? Button("Claim", "Claim") : Button("ClaimDevice", "ClaimDevice"),
               family ? Button("Release", "Release") : Button("ReleaseDevice", "ReleaseDevice"),
               Button("CheckHealth", "CheckHealth"), Button("ClearInput", "ClearInput"),
               Button("DirectIO", "DirectIO"), Button("Close", "Close")});
    AddColumn(
        form, 190, 10, 170,
        {Label("Properties", "Common R/W Properties"), Button("GetDataEvent", "GetDataEvent"),
         Button("DataEventEnabled", "Enable Data Event"), Button("DataEventDisabled", "Disable Data Event"),
         Button("GetDeviceEnable", "GetDeviceEnable"), Button("DeviceEnabled", "Enable Device"),
         Button("DisableDevice", "Disable Device"), Button("GetFreezeEvents", "GetFreezeEvents"),
         Button("UnFreezeEvents", "UnFreeze Events"), Button("FreezeEvents", "FreezeEvents"),
         Button("cmdKLOpen", "Keylock Open"), Button("cmdKLWait", "Keylock Wait")});
    // The event-type drop-down offers DOWN as 1 and DOWN_UP as 2 and starts on DOWN. This is the
    // same 1 that SetEventTypes falls back to when nothing is selected.
    AddColumn(
        form, 370, 10, 170,
        {Label("lblRWProperty", "Common R/W Properties"), Button("cmdAutoDisable", "GetAutoDisable"),
         Button("cmdAutoDisableT", "AutoDisable True"), Button("cmdAutoDisableF", "AutoDisable False"),
         Button("cmdBinConversion", "GetBinConversion"), Button("cmdSetBinConversion", "SetBinConversion"),
         DropDown("cboBinConversion", "NONE", conversions), Button("cmdDataCount", "DataCount"),
         Button("cmdCapKeyup", "CapKeyUp"), Button("cmdKeyEventType", "KeyEventType"),
         Button("cmdGetEventTypes", "GetEventTypes"), Button("cmdSetEventTypes", "SetEventTypes"),
         DropDown(kEventTypes, "DOWN", {{"DOWN", 1}, {"DOWN_UP", 2}})});
    AddColumn(form, 550, 10, 170,
              {Label("Label2", "Specific R Properties "), Button("POSKeyData", "POSKeyData"),
               Label("RProperties", "Common  R  Properties"), Button("CheckHealthText", "CheckHealthText"),
               Button("Claimed", "Claimed"), Button("ResultCode", "ResultCode"),
               Button("ResultCodeEx", "ResultCodeEx"), Button("State", "State"),
               Button("cmdDeviceDescription", "Device Description"), Button("DeviceName", "DeviceName"),
               Button("SOVersion", "SO Version"), Button("cmdCOVersion", "CO Version")});
    // Below the columns are the loop test and the Auto Scan box that OnDataEvent names for
    // re-arming, with EXIT at the right.
    AddColumn(form, 10, 470, 170, {Button("cmdLoopTest", "Loop Test"), CheckBox("AutoScan", "Auto Scan")});
    AddColumn(form, 660, 470, 120, {Button("Exit", "EXIT")});
    AddColumn(form, 10, 530, 80, {Label("lblStatus", "Status"), Label("Label3", "POSKeyData")});
    AddColumn(form, 90, 530, 690, {TextBox("txtStatus"), TextBox(kKeyDataBox)});
    return form;
}

// Example: key 0x00010005 prints as "   10005" under %8X, so the first four characters are "   1"
// and the upper half is 1, giving "POSKey Data = 0x   1:1, 0x0005". Key -1 prints as "FFFFFFFF",
// and its upper half 0xFFFF read as int16 is -1, giving "POSKey Data = 0xFFFF:-1, 0xFFFF". Nine
// bytes hold the eight digits and the terminator.
std::string KeyText(int32_t key) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%8X", static_cast<unsigned>(static_cast<uint32_t>(key)));
    // Shifting the unsigned value keeps the top 16 bits whatever the sign, and the int16 cast then
    // reads them as signed.
    const int32_t high = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(key) >> 16));
    const std::string h(digits);
    return "POSKey Data = 0x" + h.substr(0, 4) + ":" + forms::DecimalText(high) + ", 0x" + h.substr(4, 4);
}

// Test commands 1 to 6 each have their own starting data and text. Any other command, including 0
// and negatives, gets data 255 and an empty text.
DirectIOData DirectIOTestData(int32_t command) {
    switch (command) {
        case 1:
            return {1, "DirectIO 1"};
        case 2:
            return {2, "30"};
        case 3:
            return {3, "404142434445464748494:4;4<4=4?"};
        case 4:
            return {4, "606162636465666768696:6;6<6=6?"};
        case 5:
            return {5, "068105114101 99116073 79 32053"};
        case 6:
            return {6, "126"};
        default:
            return {255, ""};
    }
}

// An empty status line means command 1. Otherwise the leading number is rounded by nearbyint in
// the current rounding mode, so 7.6 gives 8 and 2.5 gives 2 under the default mode. The test is
// written negated so that a NaN, which fails both comparisons, is refused along with 40000 or
// -40000.
std::optional<int16_t> DirectIOCommand(std::string_view statusText) {
    if (statusText.empty()) return int16_t{1};
    const double rounded = std::nearbyint(forms::LeadingNumber(statusText));
    if (!(rounded >= std::numeric_limits<int16_t>::min() && rounded <= std::numeric_limits<int16_t>::max()))
        return std::nullopt;
    return static_cast<int16_t>(rounded);
}

// Quotes the status line as it was, so the refused text stays visible.
std::string DirectIOCommandRefusalText(std::string_view statusText) {
    return "DirectIO command out of range (-32768 to 32767): " + std::string(statusText);
}

// The frame is bound to the POS keyboard, so every frame_ call below acts on it; only OpenKeylock
// and the keylock wait reach the keylock.
KeyboardHandlers::KeyboardHandlers(const KeyboardEdition& edition, forms::FormView& view,
                                   forms::ControlObject& keyboard, forms::ControlObject& keylock)
    : edition_(edition),
      view_(view),
      keyboard_(keyboard),
      keylock_(keylock),
      frame_(edition.program, edition.values, view, keyboard) {}

// Each entry pairs a control name with a closure that captures this, so the handlers object must
// outlive every caller of these closures.
std::vector<std::pair<std::string, std::function<void()>>> KeyboardHandlers::Buttons() {
    using forms::PropertyKind;
    // read and write build closures for one property each. The property names passed in are string
    // literals, so the captured pointers stay valid.
    auto read = [this](const char* property, PropertyKind kind) {
        return [this, property, kind] { frame_.ReadProperty(property, kind); };
    };
    // Only the two AutoDisable buttons pass resultLine as true, which puts the ResultCode left by
    // the write into the key-data box.
    auto write = [this](const char* property, bool value, bool resultLine) {
        return [this, property, value, resultLine] {
            frame_.WriteProperty(property, value);
            if (resultLine) ResultLine();
        };
    };
    return {
        {"Open", [this] { frame_.Open(); }},
        {edition_.values.claimMethod, [this] { frame_.Claim(); }},
        {edition_.values.releaseMethod, [this] { frame_.PlainMethod(edition_.values.releaseMethod); }},
        {"CheckHealth", [this] { frame_.CheckHealth(); }},
        {"ClearInput", [this] { frame_.PlainMethod("ClearInput"); }},
        {"DirectIO", [this] { DirectIO(); }},
        {"Close", [this] { frame_.PlainMethod("Close"); }},
        {"GetDataEvent", read("DataEventEnabled", PropertyKind::Bool)},
        {"DataEventEnabled", write("DataEventEnabled", true, false)},
        {"DataEventDisabled", write("DataEventEnabled", false, false)},
        {"GetDeviceEnable", read("DeviceEnabled", PropertyKind::Bool)},
        {"DeviceEnabled", write("DeviceEnabled", true, false)},
        {"DisableDevice", write("DeviceEnabled", false, false)},
        {"GetFreezeEvents", read("FreezeEvents", PropertyKind::Bool)},
        {"UnFreezeEvents", write("FreezeEvents", false, false)},
        {"FreezeEvents", write("FreezeEvents", true, false)},
        {"cmdKLOpen", [this] { OpenKeylock(); }},
        {"cmdKLWait", [this] { keylock::WaitForKeylockChange(view_, keylock_); }},
        {"cmdAutoDisable", read("AutoDisable", PropertyKind::Bool)},
        {"cmdAutoDisableT", write("AutoDisable", true, true)},
        {"cmdAutoDisableF", write("AutoDisable", false, true)},
        {"cmdBinConversion", read("BinaryConversion", PropertyKind::Number)},
        {"cmdSetBinConversion", [this] { frame_.SetBinaryConversion(); }},
        {"cmdDataCount", read("DataCount", PropertyKind::Number)},
        {"cmdCapKeyup", read("CapKeyUp", PropertyKind::Bool)},
        {"cmdKeyEventType", read("POSKeyEventType", PropertyKind::Number)},
        {"cmdGetEventTypes", read("EventTypes", PropertyKind::Number)},
        {"cmdSetEventTypes", [this] { SetEventTypes(); }},
        {"POSKeyData", [this] { view_.SetText(kKeyDataBox, KeyText(keyboard_.GetNumber("POSKeyData"))); }},
        {"CheckHealthText", read("CheckHealthText", PropertyKind::Text)},
        {"Claimed", read("Claimed", PropertyKind::Claimed)},
        {"ResultCode", read("ResultCode", PropertyKind::Number)},
        {"ResultCodeEx", read("ResultCodeExtended", PropertyKind::Number)},
        {"State", read("State", PropertyKind::Number)},
        {"cmdDeviceDescription", read("DeviceDescription", PropertyKind::Text)},
        {"DeviceName", read("DeviceName", PropertyKind::Text)},
        {"SOVersion", read("ServiceObjectVersion", PropertyKind::Number)},
        {"cmdCOVersion", read("ControlObjectVersion", PropertyKind::Number)},
        {"cmdLoopTest", [this] { frame_.RunLoopTest(); }},
        {"Exit", [this] { frame_.Exit(); }},
    };
}

// Reads ResultCode right after the preceding call, so the box shows that call's outcome.
void KeyboardHandlers::ResultLine() {
    view_.SetText(kKeyDataBox, "Result = " + forms::DecimalText(keyboard_.GetNumber("ResultCode")));
}

// The status line is both the input and the output here: its leading number picks the command, and
// it is then overwritten with the refusal or the outcome.
void KeyboardHandlers::DirectIO() {
    const std::string status = view_.Text(forms::kStatusLine);
    const std::optional<int16_t> command = DirectIOCommand(status);
    if (!command) {
        view_.SetText(forms::kStatusLine, DirectIOCommandRefusalText(status));
        return;
    }
    // The test data is copied into locals because Call receives them through std::ref and may
    // write back into them, while test.text points into a literal. Result 0 shows DirectIO OK; any
    // other result is appended to DirectIO Failed.
    const DirectIOData test = DirectIOTestData(*command);
    int32_t data = test.data;
    std::string text = test.text;
    const int32_t result = keyboard_.Call("DirectIO", {int32_t{*command}, std::ref(data), std::ref(text)});
    view_.SetText(forms::kStatusLine, result == 0 ? std::string("DirectIO OK")
                                                  : "DirectIO Failed: " + forms::DecimalText(result));
}

// Writes the selected item's data, or 1 when nothing is selected. It then reads EventTypes back,
// so the status line shows what the property holds after the write rather than what was chosen,
// and puts ResultCode in the key-data box.
void KeyboardHandlers::SetEventTypes() {
    keyboard_.SetNumber("EventTypes", view_.SelectedItemData(kEventTypes).value_or(1));
    view_.SetText(forms::kStatusLine, forms::DecimalText(keyboard_.GetNumber("EventTypes")));
    ResultLine();
}

void KeyboardHandlers::OpenKeylock() {
    const int32_t result = keylock_.Call("Open", {std::string("DefaultKeylock")});
    view_.SetText(forms::kStatusLine, forms::MethodStatusText("Open", "Keylock", result));
    // Enabled whether or not the Open succeeded; how the enable went is not shown.
    keylock_.SetBool("DeviceEnabled", true);
}

// The message box appears for every data event because messageOnlyWhenChecked is false. showValues
// copies status into its closure and reads POSKeyData when the frame calls it, not when the event
// arrives. The Auto Scan box and DataEventEnabled are handed to the frame as its re-arming step.
void KeyboardHandlers::OnDataEvent(int32_t status) {
    forms::TesterFrame::EventSteps steps;
    steps.message = "Received OPOS POSKeyboard Data Event";
    steps.messageOnlyWhenChecked = false;
    steps.showValues = [this, status] {
        view_.SetText(forms::kStatusLine, "POSKeyboard Data Event Status = " + forms::DecimalText(status));
        view_.SetText(kKeyDataBox, KeyText(keyboard_.GetNumber("POSKeyData")));
    };
    steps.rearmBox = "AutoScan";
    steps.rearmProperties = {"DataEventEnabled"};
    frame_.DisplayEvent(steps);
}

void KeyboardHandlers::OnDirectIOEvent(int32_t eventNumber, int32_t data, const std::string& text) {
    view_.Message("Received OPOS POSKeyboard DirectIO Event");
    view_.SetText(forms::kStatusLine, "POSKeyboard DirectIO = " + forms::DecimalText(eventNumber) +
                                          forms::DecimalText(data) + text);
}

void KeyboardHandlers::OnErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                                    int32_t errorResponse) {
    view_.Message("Got OPOS POSKeyboard Error Event");
    view_.SetText(forms::kStatusLine, "POSKeyboard Result Code = " + forms::DecimalText(resultCode) +
                                          forms::DecimalText(resultCodeExtended) +
                                          forms::DecimalText(errorLocus) + forms::DecimalText(errorResponse));
}

// Uses the keylock tester's status text but writes it directly, not through the frame, whose
// control object is the POS keyboard.
void KeyboardHandlers::OnKeylockStatusUpdate(int32_t data) {
    view_.Message("Received OPOS Keylock Status Update Event");
    view_.SetText(forms::kStatusLine, keylock::StatusEventText(data));
}

}  // namespace testers::keyboard
