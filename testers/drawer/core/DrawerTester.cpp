/*
 * Describes both cash drawer editions and the window they share, and implements the handlers
 * behind its buttons and the drawers' events. Each drawer has its own TesterFrame over the shared
 * view. The chkDrawer2 check box is read afresh on every call and picks the drawer for Open,
 * Close, device enabling, OpenDrawer and DrawerOpened; the other button handlers always address
 * drawer 1. Most handlers end by refreshing the DrawerOpen box, which only the common edition has.
 * The family edition is built from a spec on first use, the common one from the program tables.
 */
#include "testers/drawer/core/DrawerTester.h"

#include <limits>

#include "forms/core/ValueRules.h"
#include "testers/common/core/FamilyEdition.h"
#include "testers/common/core/FormColumns.h"

namespace testers::drawer {

namespace {

// When this box is checked, the handlers that follow the selection address drawer 2.
constexpr char kSelector[] = "chkDrawer2";
// This box exists only when the edition's drawerOpenBox is set, so every write to it is guarded by
// that flag.
constexpr char kDrawerOpenBox[] = "OpenText";

const FamilyEditionSpec& FamilySpec() {
    // Built once, on the first call. The title keeps eight trailing spaces after its text.
    static const FamilyEditionSpec spec{
        "DrawerCommonTester",
        "DrawerTester",
        {{"CashDrawer1", "DrawerCtlLib.CashDrawer"}, {"CashDrawer2", "DrawerCtlLib.CashDrawer"}},
        " KV OPOS CashDrawer Tester" + std::string(8, ' '),
        "Claim Timeout"};
    return spec;
}

std::vector<forms::ItemEntry> Items(const std::vector<forms::ListItem>& list) {
    std::vector<forms::ItemEntry> items;
    for (const forms::ListItem& item : list) items.push_back({item.text, item.data});
    return items;
}

}  // namespace

const DrawerEdition& CommonEdition() {
    // Both lookups are dereferenced as found, so the tables must hold a DrawerCommonTester entry.
    static const DrawerEdition edition{*forms::FindProgram("DrawerCommonTester"),
                                       *forms::FindTesterValues("DrawerCommonTester"), true};
    return edition;
}

const DrawerEdition& FamilyEdition() {
    // program and values are statics of their own because the edition only holds references to
    // them, and they must outlive it.
    static const forms::ProgramEntry program = testers::FamilyProgram(FamilySpec());
    static const forms::TesterValues values = testers::FamilyValues(FamilySpec());
    static const DrawerEdition edition{program, values, false};
    return edition;
}

forms::FormDescription Window(const DrawerEdition& edition) {
    using namespace testers;
    forms::FormDescription form;
    form.name = edition.program.window;
    form.title = edition.program.title;
    form.width = 760;
    form.height = 560;
    for (const forms::HostedEntry& hosted : edition.program.hosted)
        form.hosted.push_back(forms::Hosted(hosted));
    // A claim method named Claim marks the family edition, whose claim and release buttons take
    // the names Claim and Release. Buttons() keys those handlers by the edition's claimMethod and
    // releaseMethod, so the names chosen here must match them.
    const bool family = std::string(edition.values.claimMethod) == "Claim";
    AddColumn(form, 10, 10, 150,
              {Label("lblCommonMethods", "Common Methods"), Button("Open", "Open "),
               family ? Button("Claim", "Claim") : Button("ClaimDevice", "ClaimDevice"),
               family ? Button("Release", "Release") : Button("ReleaseDevice", "ReleaseDevice"),
               Button("CheckHealth", "CheckHealth"),
               DropDown("cboInput", "Internal", Items(forms::HealthLevelItems())),
               Button("DirectIO", "DirectIO"), Button("Close", "Close")});
    AddColumn(
        form, 170, 10, 150,
        {Label("lblRWProperties", "Common R/W Properties"), Button("GetEnableDevice", "GetEnableDevice"),
         Button("SetDeviceEnabled", "Enable Device"), Button("DisableDevice", "Disable Device"),
         Button("GetFreezeEvents", "GetFreezeEvents"), Button("FreezeEvents", "FreezeEvents"),
         Button("UnFreezeEvents", "UnFreeze Events"), Button("cmdLoopTest", "Loop Test")});
    // The y that AddColumn returns is where the Specific Methods column starts, at the same x.
    int y = AddColumn(
        form, 330, 10, 150,
        {Label("lblRProperties", "Common  R Properties"), Button("CheckHealthText", "CheckHealthText"),
         Button("Claimed", "Claimed"), Label("lblSpecificR", "Specific R Property"),
         Button("DrawerOpened", "DrawerOpened"), Button("CapStatus", "CapStatus")});
    AddColumn(form, 330, y, 150,
              {Label("lblSpecificMethods", "Specific Methods"), Button("OpenDrawer", "Open Drawer"),
               Button("WaitForDrawerClose", "WaitForDrawerClose")});
    AddColumn(form, 490, 10, 250,
              {Label("lblDescriptions", "Descriptions"), TextBox("txtCODescription"), TextBox("txtCOVersion"),
               TextBox("txtSODescription"), TextBox("txtSOVersion"), TextBox("txtDevDescription"),
               TextBox("txtDevName")});
    AddColumn(form, 10, 300, 150, {CheckBox("chkMessageBox", "Message Box")});
    AddColumn(form, 170, 300, 150, {CheckBox(kSelector, "CashDrawer2")});
    AddColumn(form, 330, 300, 150, {CheckBox("chkFreezeEvent", "FreezeEv")});
    AddColumn(form, 10, 340, 90,
              {Label("lblStatus", "Status"), Label("lblResult", "Result"), Label("lblResultEx", "ResultEx"),
               Label("lblState", "State")});
    AddColumn(form, 100, 340, 640,
              {TextBox("txtStatus"), TextBox("txtResult"), TextBox("txtResultEx"), TextBox("txtState")});
    // Only the common edition gets the DrawerOpen label and box.
    if (edition.drawerOpenBox) {
        AddColumn(form, 10, 440, 90, {Label("lblOpenState", "DrawerOpen")});
        AddColumn(form, 100, 440, 200, {TextBox(kDrawerOpenBox)});
    }
    AddColumn(form, 620, 480, 120, {Button("Exit", "EXIT")});
    return form;
}

std::string StatusEventText(int drawer, int32_t data) {
    // Any drawer number other than 2 reads as CD. Drawer 2 with Data 1 gives "Status Update Event
    // Data: CD2 is Open, Return = 1"; drawer 1 with Data 0 gives "Status Update Event Data: CD is
    // Closed, Return = 0".
    const std::string lead = std::string("Status Update Event Data: ") + (drawer == 2 ? "CD2" : "CD");
    return data == 1 ? lead + " is Open, Return = 1"
                     : lead + " is Closed, Return = " + forms::DecimalText(data);
}

std::optional<int16_t> BeepTimeoutAnswer(const std::string& answer) {
    // An empty answer means 0 and is accepted before any parsing.
    if (answer.empty()) return int16_t{0};
    const std::optional<int32_t> number = forms::WholeNumberAnswer(answer);
    // Numbers out of range are refused, not clipped: "40000" gives nullopt, while "-32768" gives
    // -32768.
    if (!number || *number < std::numeric_limits<int16_t>::min() ||
        *number > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(*number);
}

std::string BeepTimeoutRefusalText(const std::string& answer) {
    return "BeepTimeout is not a whole number from -32768 to 32767: " + answer;
}

DrawerHandlers::DrawerHandlers(const DrawerEdition& edition, forms::FormView& view,
                               forms::ControlObject& first, forms::ControlObject& second)
    : edition_(edition),
      view_(view),
      first_(first),
      second_(second),
      frame1_(edition.program, edition.values, view, first),
      frame2_(edition.program, edition.values, view, second) {}

bool DrawerHandlers::SecondSelected() const {
    // The box is read from the view on every call, so a change to it takes effect on the next
    // click without any stored state.
    return view_.Checked(kSelector);
}

const char* DrawerHandlers::SelectedName() const {
    // The order of the hosted entries fixes the mapping: index 0 is drawer 1 and index 1 is drawer
    // 2.
    return edition_.program.hosted[SecondSelected() ? 1 : 0].name;
}

// Reads DrawerOpened from whichever drawer is selected when it runs, which is not necessarily the
// drawer the preceding handler used.
void DrawerHandlers::RefreshDrawerOpen() {
    // Does nothing in the family edition, which has no DrawerOpen box.
    if (!edition_.drawerOpenBox) return;
    view_.SetText(kDrawerOpenBox, forms::BoolText(Selected().GetBool("DrawerOpened")));
}

void DrawerHandlers::RefreshResults(forms::ControlObject& drawer, bool withState) {
    view_.SetText(edition_.values.resultBox, forms::DecimalText(drawer.GetNumber("ResultCode")));
    view_.SetText(edition_.values.resultExBox, forms::DecimalText(drawer.GetNumber("ResultCodeExtended")));
    if (withState) view_.SetText(edition_.values.stateBox, forms::DecimalText(drawer.GetNumber("State")));
}

std::vector<std::pair<std::string, std::function<void()>>> DrawerHandlers::Buttons() {
    // Wraps an action so that the DrawerOpen box is refreshed once the action returns.
    auto then = [this](std::function<void()> action) {
        return [this, action] {
            action();
            RefreshDrawerOpen();
        };
    };
    using forms::PropertyKind;
    // Keys are the form's control names. Open and Close refresh the box themselves;
    // GetEnableDevice, DrawerOpened, the loop test and Exit are left unwrapped. Only the
    // device-enable buttons, Open, Close, OpenDrawer and DrawerOpened follow the selector; every
    // other handler uses drawer 1's frame or object.
    return {
        {"Open", [this] { Open(); }},
        {"Close", [this] { Close(); }},
        {edition_.values.claimMethod, then([this] { frame1_.Claim(); })},
        {edition_.values.releaseMethod, then([this] { Release(); })},
        {"CheckHealth", then([this] { frame1_.CheckHealth(); })},
        {"DirectIO", then([this] { DirectIO(); })},
        {"OpenDrawer", then([this] { OpenDrawer(); })},
        {"WaitForDrawerClose", then([this] { WaitForDrawerClose(); })},
        {"GetEnableDevice", [this] { SelectedFrame().ReadProperty("DeviceEnabled", PropertyKind::Bool); }},
        {"SetDeviceEnabled", then([this] { SelectedFrame().WriteProperty("DeviceEnabled", true); })},
        {"DisableDevice", then([this] { SelectedFrame().WriteProperty("DeviceEnabled", false); })},
        {"GetFreezeEvents", then([this] { frame1_.ReadProperty("FreezeEvents", PropertyKind::Bool); })},
        {"FreezeEvents", then([this] { frame1_.WriteProperty("FreezeEvents", true); })},
        {"UnFreezeEvents", then([this] { frame1_.WriteProperty("FreezeEvents", false); })},
        {"CheckHealthText", then([this] { frame1_.ReadProperty("CheckHealthText", PropertyKind::Text); })},
        {"Claimed", then([this] { frame1_.ReadProperty("Claimed", PropertyKind::Claimed); })},
        {"DrawerOpened",
         [this] {
             // Read once for the status line and once more for the DrawerOpen box, from the same drawer.
             forms::ControlObject& drawer = Selected();
             view_.SetText(forms::kStatusLine, forms::BoolText(drawer.GetBool("DrawerOpened")));
             if (edition_.drawerOpenBox)
                 view_.SetText(kDrawerOpenBox, forms::BoolText(drawer.GetBool("DrawerOpened")));
         }},
        {"CapStatus", then([this] { frame1_.ReadProperty("CapStatus", PropertyKind::Bool); })},
        {"cmdLoopTest", [this] { frame1_.RunLoopTest(); }},
        {"Exit", [this] { frame1_.Exit(); }},
    };
}

void DrawerHandlers::Open() {
    // An empty answer falls back to the edition's default device name.
    std::string name = view_.Input("Input DeviceName", std::string("Device Name"), "");
    if (name.empty()) name = edition_.program.defaultDeviceName;
    forms::TesterFrame& frame = SelectedFrame();
    const std::string control = SelectedName();
    view_.SetText(forms::kStatusLine,
                  forms::MethodStatusText("Open", control, Selected().Call("Open", {name})));
    // The description boxes are filled after the call, so they reflect the device just opened.
    frame.FillDescriptionBoxes();
    RefreshDrawerOpen();
}

void DrawerHandlers::Close() {
    forms::TesterFrame& frame = SelectedFrame();
    const std::string control = SelectedName();
    view_.SetText(forms::kStatusLine,
                  forms::MethodStatusText("Close", control, Selected().Call("Close", {})));
    frame.FillDescriptionBoxes();
    RefreshDrawerOpen();
}

void DrawerHandlers::Release() {
    // Always goes to drawer 1, whatever the selector shows, and calls the method under the
    // edition's release method name.
    frame1_.WriteStatus(edition_.values.releaseMethod, first_.Call(edition_.values.releaseMethod, {}));
    RefreshResults(first_, true);
}

void DrawerHandlers::DirectIO() {
    int32_t data = 1;
    std::string text;
    // Sends command 1 with Data 1 and an empty string, both passed by reference; what the drawer
    // writes back into them is not shown.
    frame1_.WriteStatus("DirectIO", first_.Call("DirectIO", {int32_t{1}, std::ref(data), std::ref(text)}));
    RefreshResults(first_, true);
}

void DrawerHandlers::OpenDrawer() {
    forms::ControlObject& drawer = Selected();
    const std::string control = SelectedName();
    const int32_t result = drawer.Call("OpenDrawer", {});
    // The status names the selected control. With drawer 2 selected in the family edition, success
    // reads "CashDrawer2 is Open" and a result r reads "CashDrawer2 Open Failed r".
    view_.SetText(forms::kStatusLine, result == 0 ? control + " is Open"
                                                  : control + " Open Failed " + forms::DecimalText(result));
    RefreshResults(drawer, true);
}

void DrawerHandlers::WaitForDrawerClose() {
    const std::string answer = view_.Input("Enter BeepTimeout (In ms) ", std::nullopt, "");
    const std::optional<int16_t> beepTimeout = BeepTimeoutAnswer(answer);
    // A refused answer ends the handler before the call, leaving the result boxes as they were.
    if (!beepTimeout) {
        view_.SetText(forms::kStatusLine, BeepTimeoutRefusalText(answer));
        return;
    }
    // The timeout is widened to 32 bits for the call; the other three arguments are fixed.
    const int32_t result =
        first_.Call("WaitForDrawerClose", {int32_t{*beepTimeout}, int32_t{60}, int32_t{500}, int32_t{1000}});
    view_.SetText(forms::kStatusLine,
                  result == 0 ? std::string("CashDrawer Closed")
                              : "CashDrawer Close Failed, ReturnCode = " + forms::DecimalText(result));
    RefreshResults(first_, true);
}

void DrawerHandlers::OnDirectIOEvent() {
    // The message is shown before the DrawerOpen refresh; the event's arguments are not read.
    view_.Message("Received OPOS CashDrawer DirectIO Event");
    RefreshDrawerOpen();
}

void DrawerHandlers::OnStatusUpdate(int drawer, int32_t data) {
    forms::TesterFrame::EventSteps steps;
    // Drawer 2's message names its hosted control and leaves freeze unset; drawer 1's message sets
    // freeze and uses a fixed text.
    if (drawer == 2) {
        steps.message =
            "Received OPOS " + std::string(edition_.program.hosted[1].name) + " Status Update Event";
    } else {
        steps.freeze = true;
        steps.message = "Received OPOS CashDrawer Status Update Event";
    }
    // drawer and data are captured by value, so showValues stays valid whenever DisplayEvent calls
    // it.
    steps.showValues = [this, drawer, data] {
        view_.SetText(forms::kStatusLine, StatusEventText(drawer, data));
    };
    (drawer == 2 ? frame2_ : frame1_).DisplayEvent(steps);
    // The refresh reads the drawer selected now, which need not be the one that raised the event.
    RefreshDrawerOpen();
}

}  // namespace testers::drawer
