/*
 * Builds the scale tester's form description and the program object that runs it.
 * ScaleTesterDescription lays out rows of labels, boxes and buttons through RowLayout, taking the
 * window name, title, default device name and hosted control from the "ScaleCommonTester" program
 * entry. ScaleTesterProgram builds the form from that description and finds the scale control
 * object on it by the first hosted entry's name. It hands the form and the control to
 * ScaleTesterRules, and Bind then routes every click and both control events to the rules by
 * control name.
 */
#include "testers/scale/ScaleTesterWindow.h"

#include <windows.h>

#include <functional>
#include <utility>

#include "forms/Form.h"
#include "forms/core/TesterTables.h"
#include "testers/common/RowLayout.h"
#include "testers/scale/core/ScaleTesterRules.h"

namespace testers::scale {

namespace {

using forms::ControlKind;

// The weight box and its unit label share these values, so the number and its unit sit on one row
// at the same size.
constexpr int kWeightPoints = 18;
constexpr int kWeightHeight = 36;

// The result is dereferenced unchecked, so the description and the constructor both depend on the
// table holding this entry.
const forms::ProgramEntry& Program() {
    return *forms::FindProgram("ScaleCommonTester");
}

}  // namespace

forms::FormDescription ScaleTesterDescription() {
    const forms::ProgramEntry& program = Program();
    forms::FormDescription form;
    form.name = program.window;
    form.title = program.title;
    form.width = 620;
    // Every hosted entry becomes a hosted control on the form. The constructor later takes only
    // the first entry as the scale.
    for (const forms::HostedEntry& hosted : program.hosted) form.hosted.push_back(forms::Hosted(hosted));

    RowLayout layout(form);
    layout.NextRow(8);
    layout.Add(ControlKind::Label, "lblDeviceName", "OPEN devicename:", 150, 20);
    layout.Add(ControlKind::TextBox, kDeviceNameBox, program.defaultDeviceName, 200, 22);
    layout.NextRow();
    layout.Add(ControlKind::Label, "lblTimeout", "CLAIM Timeout in MS:", 150, 20);
    layout.Add(ControlKind::TextBox, kTimeoutBox, "0", 100, 22);
    layout.NextRow();
    layout.Add(ControlKind::Label, "lblReadTimeout", "Read Timeout in MS:", 150, 20);
    layout.Add(ControlKind::TextBox, kReadTimeoutBox, "1000", 100, 22);
    layout.Add(ControlKind::Label, "lblAsyncMode", "AsyncMode", 80, 20);
    // Bind routes clicks by the name "Mode" to ModeClicked; the caption "Check1" plays no part.
    layout.Add(ControlKind::CheckBox, "Mode", "Check1", 80);

    layout.NextRow(8);
    layout.Button("cmdOPEN", "1. Open", 130);
    layout.Add(ControlKind::Label, kOpenedLabel, "", 100, 20);
    layout.Button("cmdClaimDevice", "2. ClaimDevice", 130);
    layout.Add(ControlKind::Label, kClaimedLabel, "", 100, 20);
    layout.NextRow();
    layout.Button("cmdENABLE", "3. Enable Device", 130);
    layout.Add(ControlKind::Label, kEnabledLabel, "", 100, 20);
    layout.Button("cmdREADWEIGHT", "4. ReadWeight", 130);
    layout.Add(ControlKind::Label, kReadingLabel, "", 100, 20);

    layout.NextRow(8);
    layout.Add(ControlKind::Label, "lblMeasured", "MEASURED WEIGHT", 300, 20);
    layout.NextRow(-6);
    // The weight in large bold type, right-aligned, and its unit beside it in the same type.
    forms::ControlDescription& weight = layout.Add(ControlKind::TextBox, kWeightBox, "", 400, kWeightHeight);
    weight.fontPoints = kWeightPoints;
    weight.bold = true;
    weight.alignment = forms::TextAlignment::Right;
    forms::ControlDescription& unit =
        layout.Add(ControlKind::Label, kWeightTypeLabel, "", 100, kWeightHeight);
    unit.fontPoints = kWeightPoints;
    unit.bold = true;

    layout.NextRow(8);
    layout.Add(ControlKind::Label, "lblProperties", " Properties:", 300, 20);
    layout.NextRow(-6);
    layout.Add(ControlKind::Label, kCapDisplayLabel, " CapDisplay = ", 180, 20);
    layout.Add(ControlKind::Label, kMaxWeightLabel, " MaxWeight = ", 180, 20);
    layout.Add(ControlKind::Label, kWeightUnitLabel, " WeightUnit = ", 180, 20);

    layout.NextRow(8);
    layout.Button("cmdCLOSE", "Close", 100);
    layout.Button("cmdEXIT", "Exit", 100);
    // The height follows the last row added, so rows added above need no change here.
    form.height = layout.Bottom() + 50;
    return form;
}

namespace {

class ScaleTesterProgram : public Tester {
  public:
    // Members initialise in declaration order, form_ then scale_ then rules_. scale_ is looked up
    // in the form just built, and rules_ takes both, so reordering the fields would hand unbuilt
    // objects along. The front() call needs at least one hosted entry. The repaint callback asks
    // for an immediate repaint of the form and all its child windows.
    ScaleTesterProgram()
        : form_(ScaleTesterDescription()),
          scale_(*form_.Hosted(Program().hosted.front().name)),
          // "READING" is painted before a reading holds the window's thread.
          rules_(form_, scale_, [this] {
              ::RedrawWindow(form_.Window(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
          }) {
        // Bind runs only once all three members exist, because every handler it registers reaches
        // rules_ through this.
        Bind();
    }
    forms::Form& Window() override { return form_; }

  private:
    void Bind() {
        using R = ScaleTesterRules;
        // Each control name is paired with the rules method its click calls. The check box goes
        // through OnClick like the buttons.
        const std::pair<const char*, void (R::*)()> buttons[] = {
            {"cmdOPEN", &R::Open},     {"cmdClaimDevice", &R::Claim},
            {"cmdENABLE", &R::Enable}, {"cmdREADWEIGHT", &R::ReadWeight},
            {"Mode", &R::ModeClicked}, {"cmdCLOSE", &R::Close},
            {"cmdEXIT", &R::Exit},
        };
        for (const auto& [control, action] : buttons) {
            // The init-capture copies the bound member pointer, because a C++17 lambda cannot
            // capture a structured binding directly.
            form_.OnClick(control, [this, action = action] { (rules_.*action)(); });
        }
        // The first event argument reaches DataEvent as a status, which the rules show as a weight
        // in thousandths.
        scale_.OnEvent("DataEvent",
                       [this](forms::EventArguments& args) { rules_.DataEvent(args.Number(0)); });
        scale_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            // The four error arguments are passed in order as result code, extended code, locus
            // and response.
            rules_.ErrorEvent(args.Number(0), args.Number(1), args.Number(2), args.Number(3));
        });
    }

    forms::Form form_;
    forms::HostedControl& scale_;
    ScaleTesterRules rules_;
};

}  // namespace

// Each call builds a new form, looks up its control and binds a fresh set of handlers.
std::unique_ptr<Tester> MakeScaleTester() {
    return std::make_unique<ScaleTesterProgram>();
}

}  // namespace testers::scale
