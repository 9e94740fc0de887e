/*
 * Builds the power tester's window description and handles its buttons and the unit's events.
 * Window lays out columns of buttons, boxes and labels, and gives the hosted power control the
 * member ids from PowerMemberIds. PowerHandlers holds the view, the control object and a
 * TesterFrame built from the program's table entries. Buttons pairs control names with handlers.
 * Most handlers go to the frame; the property get and set buttons, DirectIO, SoftPowerOff and
 * SoftDump call the control directly. Numbers typed into boxes pass through BoxNumber, which
 * accepts decimal or &H hexadecimal text and refuses anything that does not fit 32 bits.
 */
#include "testers/power/core/PowerTester.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "forms/core/TesterTables.h"
#include "forms/core/ValueRules.h"
#include "testers/common/core/FormColumns.h"

namespace testers::power {

namespace {

// The program's name in the shared tables. Window and the PowerHandlers constructor dereference
// the lookups, so the tables must hold an entry under this name.
constexpr char kProgram[] = "PowerTester";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "&H" digits after the prefix: blanks skipped, reading stops at the first other character. More
// than 32 bits of digits do not fit.
std::optional<int32_t> HexNumber(std::string_view digits) {
    // The value is built in 64 bits and checked after each digit, so a ninth significant digit is
    // caught before any overflow. Examples: "FFFFFFFF" gives -1, "1 0" gives 16 because the blank
    // is skipped, "12G4" stops at G and gives 0x12, and no digits at all gives 0.
    uint64_t value = 0;
    for (char c : digits) {
        if (IsBlank(c)) continue;
        const int digit = HexDigit(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // Values above 0x7FFFFFFF wrap to negative through uint32, so &H80000000 becomes the int32
    // minimum.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// "<lead> OK", or "<lead> Failed: " and the code.
std::string ResultText(const std::string& lead, int32_t result) {
    return result == 0 ? lead + " OK" : lead + " Failed: " + forms::DecimalText(result);
}

}  // namespace

const std::vector<forms::MemberId>& PowerMemberIds() {
    // Member names paired with numeric ids; Window attaches this list to the hosted control's
    // description.
    static const std::vector<forms::MemberId> ids = {
        {"CheckHealthText", 1},
        {"Claimed", 2},
        {"DeviceEnabled", 3},
        {"FreezeEvents", 4},
        {"ResultCode", 5},
        {"ResultCodeExtended", 6},
        {"State", 7},
        {"ControlObjectDescription", 8},
        {"ControlObjectVersion", 9},
        {"ServiceObjectDescription", 10},
        {"ServiceObjectVersion", 11},
        {"DeviceDescription", 12},
        {"DeviceName", 13},
        {"EventMask", 14},
        {"PSaveMode", 15},
        {"PowerStatus", 16},
        {"WarningPF", 17},
        {"WarningBL", 18},
        {"WarningFA", 19},
        {"Open", 20},
        {"Close", 21},
        {"Claim", 22},
        {"Release", 23},
        {"CheckHealth", 24},
        {"DirectIO", 25},
        {"SoftPowerOff", 26},
        {"SoftDump", 30},
    };
    return ids;
}

// Leading blanks are skipped before the prefix check, so " &h1F" reads as 31.
std::optional<int32_t> BoxNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at + 1 < text.size() && text[at] == '&' && (text[at + 1] == 'H' || text[at + 1] == 'h'))
        return HexNumber(text.substr(at + 2));
    // Any other text goes through LeadingNumber and is rounded by nearbyint in the current
    // rounding mode. The default mode rounds halves to even, so 2.5 gives 2.
    const double rounded = std::nearbyint(forms::LeadingNumber(text));
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
    // For example, 3000000000 is out of range and refused.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(rounded);
}

std::string BoxNumberRefusalText(std::string_view text) {
    return "Not a 32-bit number: " + std::string(text);
}

std::string HexText(int32_t value) {
    char text[9];
    // Upper case with no leading zeros. Negatives show their 32-bit pattern, so -1 gives FFFFFFFF,
    // and those eight digits plus the terminator fill the nine-character buffer.
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(static_cast<uint32_t>(value)));
    return text;
}

forms::FormDescription Window() {
    const forms::ProgramEntry& program = *forms::FindProgram(kProgram);
    forms::FormDescription form;
    form.name = program.window;
    form.title = program.title;
    form.width = 900;
    form.height = 610;
    forms::HostedDescription power = forms::Hosted(program.hosted[0]);
    power.memberIds = PowerMemberIds();
    form.hosted.push_back(power);
    // AddColumn returns a y coordinate, and the check boxes start 10 below it.
    const int y = AddColumn(
        form, 10, 10, 150,
        {Label("lblCommonMethod", "Common Method"), Button("cmdOpen", "Open"), Button("cmdClose", "Close"),
         Button("cmdClaim", "Claim"), Button("cmdRelease", "Release"), Button("cmdCHealth", "CheckHealth"),
         Button("cmdDirectIO", "DirectIO"), DropDown("cmboDirectIO", "TBD", {{"TBD", 0}})});
    AddColumn(form, 10, y + 10, 150,
              {CheckBox("chkFreezeEvent", "FreezeEv"), CheckBox("chkMSGBox", "MSG Box")});
    // The status rows, below every column.
    AddColumn(form, 10, 470, 80,
              {Label("lblStatus", "Status"), Label("lblResult", "Result"), Label("lblResultEX", "ResultEX"),
               Label("lblEventData", "EventData")});
    // The boxes start at x 90, right after the 80-wide labels at x 10, so each status row pairs
    // the label and the box at the same position in their lists.
    AddColumn(form, 90, 470, 590,
              {TextBox("txtStatus"), TextBox("txtResult"), TextBox("txtResultEX"), TextBox("txtEventData")});
    AddColumn(
        form, 170, 10, 150,
        {Label("lblCommonProperty", "Common Property"), Button("cmdGetCHealthText", "CheckHealthText"),
         Button("cmdGetClaimed", "Get Claimed"), Button("cmdGetEnabled", "Get Enabled"),
         Button("cmdEnableDev", "Enable Device"), Button("cmdDisableDev", "Disable Device"),
         Button("cmdGetFreezeEvent", "Get Freeze Event"), Button("cmdEnableFEvent", "Enable FreezeEvent"),
         Button("cmdDisableFEvent", "Disable FrezEvent"), Button("cmdGetState", "Get State"),
         Button("cmdLoopTest", "Loop Test")});
    AddColumn(
        form, 330, 10, 150,
        {Label("lblSpecificProperty", "Specific Property"), Button("cmdGetEventMask", "Get EventMask"),
         Button("cmdSetEventMask", "Set EventMask"), TextBox("txtEventMask"),
         Button("cmdGetPSave", "Get PSaveMode"), Button("cmdSetPSave", "Set PSaveMode"), TextBox("txtPSave"),
         Button("cmdGetPStatus", "Get PowerStatus"), Button("cmdGetWarningPF", "Get WarningPF"),
         Button("cmdWarningPF", "Set WarningPF"), Button("cmdGetWarningBL", "Get WarningBL"),
         Button("cmdSetWarningBL", "Set WarningBL"), Button("cmdGetWarningFA", "Get WarningFA"),
         Button("cmdSetWarningFA", "Set WarningFA"), TextBox("txtWarning")});
    AddColumn(form, 490, 10, 150,
              {Label("lblSpecificMethod", "Specific Method"), Button("cmdSPowerOff", "SoftPowerOff"),
               Button("cmdSoftDump", "SoftDump")});
    AddColumn(form, 490, 110, 200,
              {Label("lblDescriptions", "Descriptions"), TextBox("txtCODescription", "CO Description"),
               TextBox("txtCOVersion", "CO Version"), TextBox("txtSODescription", "SO Description"),
               TextBox("txtSOVersion", "SO Version"), TextBox("txtDevDescription", "Device Description"),
               TextBox("txtDevName", "DeviceName")});
    // The event log starts as a text box and becomes multi-line with a vertical scroll bar.
    // OnStatusUpdate appends to it.
    forms::ControlDescription events = TextBox("txtStatusEvent");
    events.kind = forms::ControlKind::MultiLineTextBox;
    events.scrollBars = forms::ScrollBars::Vertical;
    events.height = 420;
    AddColumn(form, 700, 10, 180, {Label("lblEvent", "Event"), events});
    AddColumn(form, 760, 560, 120, {Button("cmdExit", "EXIT")});
    return form;
}

PowerHandlers::PowerHandlers(forms::FormView& view, forms::ControlObject& power)
    : view_(view),
      power_(power),
      frame_(*forms::FindProgram(kProgram), *forms::FindTesterValues(kProgram), view, power) {}

// The handlers capture this, so the PowerHandlers must outlive any bindings made from this list.
// EventMask is read back in hexadecimal, while PSaveMode and the warnings are read in decimal. The
// three warnings share txtWarning.
std::vector<std::pair<std::string, std::function<void()>>> PowerHandlers::Buttons() {
    using forms::PropertyKind;
    return {
        {"cmdOpen", [this] { frame_.Open(); }},
        {"cmdClose", [this] { frame_.PlainMethod("Close"); }},
        {"cmdClaim", [this] { frame_.Claim(); }},
        {"cmdRelease", [this] { frame_.PlainMethod("Release"); }},
        {"cmdCHealth", [this] { frame_.CheckHealth(); }},
        {"cmdDirectIO", [this] { DirectIO(); }},
        {"cmdGetCHealthText", [this] { frame_.ReadProperty("CheckHealthText", PropertyKind::Text); }},
        {"cmdGetClaimed", [this] { frame_.ReadProperty("Claimed", PropertyKind::Claimed); }},
        {"cmdGetEnabled", [this] { frame_.ReadProperty("DeviceEnabled", PropertyKind::Bool); }},
        {"cmdEnableDev", [this] { frame_.WriteProperty("DeviceEnabled", true); }},
        {"cmdDisableDev", [this] { frame_.WriteProperty("DeviceEnabled", false); }},
        {"cmdGetFreezeEvent", [this] { frame_.ReadProperty("FreezeEvents", PropertyKind::Bool); }},
        {"cmdEnableFEvent", [this] { frame_.WriteProperty("FreezeEvents", true); }},
        {"cmdDisableFEvent", [this] { frame_.WriteProperty("FreezeEvents", false); }},
        {"cmdGetState", [this] { frame_.ReadProperty("State", PropertyKind::Number); }},
        {"cmdLoopTest", [this] { frame_.RunLoopTest(); }},
        {"cmdGetEventMask", [this] { Get("EventMask", "txtEventMask", true); }},
        {"cmdSetEventMask", [this] { Set("EventMask", "txtEventMask"); }},
        {"cmdGetPSave", [this] { Get("PSaveMode", "txtPSave"); }},
        {"cmdSetPSave", [this] { Set("PSaveMode", "txtPSave"); }},
        {"cmdGetPStatus", [this] { frame_.ReadProperty("PowerStatus", PropertyKind::Number); }},
        {"cmdGetWarningPF", [this] { Get("WarningPF", "txtWarning"); }},
        {"cmdWarningPF", [this] { Set("WarningPF", "txtWarning"); }},
        {"cmdGetWarningBL", [this] { Get("WarningBL", "txtWarning"); }},
        {"cmdSetWarningBL", [this] { Set("WarningBL", "txtWarning"); }},
        {"cmdGetWarningFA", [this] { Get("WarningFA", "txtWarning"); }},
        {"cmdSetWarningFA", [this] { Set("WarningFA", "txtWarning"); }},
        {"cmdSPowerOff", [this] { SoftPowerOff(); }},
        {"cmdSoftDump", [this] { SoftDump(); }},
        {"cmdExit", [this] { frame_.Exit(); }},
    };
}

void PowerHandlers::DirectIO() {
    // The unit's control takes all three by reference.
    int32_t command = 0;
    int32_t data = 0;
    std::string text;
    // The call's return code goes to the frame's status display.
    frame_.WriteStatus("DirectIO",
                       power_.Call("DirectIO", {std::ref(command), std::ref(data), std::ref(text)}));
    frame_.FillResultBoxes();
}

void PowerHandlers::Get(const std::string& property, const std::string& box, bool hex) {
    const int32_t value = power_.GetNumber(property);
    view_.SetText(box, hex ? HexText(value) : forms::DecimalText(value));
}

// Refused text leaves the property untouched. After a write, the box shows the value read back in
// decimal, even for EventMask, so typing &H10 and setting shows 16.
void PowerHandlers::Set(const std::string& property, const std::string& box) {
    const std::string text = view_.Text(box);
    const std::optional<int32_t> value = BoxNumber(text);
    if (!value) {
        view_.SetText(forms::kStatusLine, BoxNumberRefusalText(text));
        return;
    }
    power_.SetNumber(property, *value);
    view_.SetText(box, forms::DecimalText(power_.GetNumber(property)));
    frame_.FillResultBoxes();
}

void PowerHandlers::SoftPowerOff() {
    // The delay goes to the service object as it is: a delay the unit cannot carry is refused there,
    // and that refusal shows like every other result.
    const std::string answer = view_.Input("Input Delay in second", std::string("SoftPowerOff Delay"), "");
    // An empty answer uses 1000; any other answer must pass BoxNumber.
    std::optional<int32_t> delay = answer.empty() ? std::optional<int32_t>(1000) : BoxNumber(answer);
    if (!delay) {
        view_.SetText(forms::kStatusLine, BoxNumberRefusalText(answer));
        return;
    }
    // The delay is passed by reference, like DirectIO's arguments.
    const int32_t result = power_.Call("SoftPowerOff", {std::ref(*delay)});
    view_.SetText(forms::kStatusLine, ResultText("SoftPowrOff", result));
    frame_.FillResultBoxes();
}

void PowerHandlers::SoftDump() {
    const int32_t result = power_.Call("SoftDump", {});
    view_.SetText(forms::kStatusLine, ResultText("SoftDump", result));
    frame_.FillResultBoxes();
}

// Direct IO and error events go straight to the message box and the boxes, without DisplayEvent's
// freeze step.
void PowerHandlers::OnDirectIOEvent(int32_t eventNumber) {
    view_.Message("Received KV Power DirectIO Event");
    view_.SetText("txtEventData", "EventNumber :" + forms::DecimalText(eventNumber));
}

void PowerHandlers::OnErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus) {
    view_.Message("Received KV Power Error Event");
    view_.SetText("txtResult", forms::DecimalText(resultCode));
    view_.SetText("txtResultEX", forms::DecimalText(resultCodeExtended));
    view_.SetText("txtEventData", "Error Locus :" + forms::DecimalText(errorLocus));
}

void PowerHandlers::OnStatusUpdate(int32_t data) {
    forms::TesterFrame::EventSteps steps;
    steps.freeze = true;
    steps.message = "Received KV Power StatusUpdate Event";
    // Copies data into the lambda. Each update appends "&", its hex value and a line break to the
    // event log, so data 255 adds "&FF" on its own line. The same value also goes to the event
    // data box.
    steps.showValues = [this, data] {
        view_.SetText("txtStatusEvent", view_.Text("txtStatusEvent") + "&" + HexText(data) + "\r\n");
        view_.SetText("txtEventData", "Data = " + HexText(data));
    };
    frame_.DisplayEvent(steps);
}

}  // namespace testers::power
