/*
 * Builds the scanner testers' form for either edition and the program object that binds it. The
 * description changes with the edition only in the program entry, the claim and release captions
 * and the exit caption. Control names stay the same, so one set of names serves Bind.
 * ScannerTesterProgram builds the form, finds the scanner control by the first hosted entry's name
 * and passes the edition, form and control to ScannerTesterRules. Bind sends the shared methods
 * and property reads and writes to the rules' TesterFrame, and the scanner-specific buttons and
 * events to the rules themselves.
 */
#include "testers/scanner/ScannerTesterWindow.h"

#include <climits>
#include <string>

#include "forms/core/ValueRules.h"
#include "testers/common/RowLayout.h"

namespace testers::scanner {

using forms::ControlKind;
using forms::PropertyKind;

forms::FormDescription ScannerTesterDescription(Edition edition) {
    const forms::ProgramEntry& program = Program(edition);
    const forms::TesterValues& values = Values(edition);
    forms::FormDescription form;
    form.name = program.window;
    form.title = program.title;
    // Five controls a row, wide enough for the longest one-word caption ("GetDataEventEnable").
    constexpr int kButtonWidth = 128;
    // Five columns of 128 plus 8 each, with 12 and 4 besides: 12 + 5 × 136 + 4 = 696.
    form.width = 12 + 5 * (kButtonWidth + 8) + 4;
    for (const forms::HostedEntry& hosted : program.hosted) form.hosted.push_back(forms::Hosted(hosted));

    RowLayout layout(form, {30, 26, kButtonWidth, INT_MAX});
    const bool family = edition == Edition::Family;
    layout.Group("lblCommonMethods", "Common Methods");
    layout.Button("Open", "Open ");
    // Only the caption follows the edition; the control name stays "ClaimDevice", so Bind needs no
    // edition test.
    layout.Button("ClaimDevice", family ? "Claim" : "ClaimDevice");
    layout.Button("ReleaseDevice", family ? "Release" : "ReleaseDevice");
    layout.Button("CheckHealth", "CheckHealth");
    // The CheckHealth level list starts on "Internal".
    layout.List(kLevelList, "Internal", forms::HealthLevelItems());
    layout.NextRow();
    layout.Button("ClearInput", "ClearInput");
    layout.Button("Close", "Close");
    layout.Button("DirectIO", "DirectIO");
    layout.Button("Exit", values.exitCaption);

    layout.Group("lblCommonRW", "Common R/W Properties");
    layout.Button("DeviceEnabled", "Enable Device");
    layout.Button("DisableDevice", "Disable Device");
    layout.Button("FreezeEvents", "FreezeEvents");
    layout.Button("UnFreezeEvents", "UnFreeze Events");
    layout.NextRow();
    layout.Button("DataEventEnabled", "Enable Data Event");
    layout.Button("DataEventDisabled", "Disable Data Event");
    layout.Button("cmdBinConversion", "BinaryConversion");
    // In the family edition, BinaryConversion reads this list's selected item data as a
    // health-check level, or 1 if there is none.
    layout.List(kConversionList, "NONE", forms::BinaryConversionItems());

    layout.Group("lblCommonR", "Common  R Properties");
    layout.Button("GetEnableDevice", "GetEnableDevice");
    layout.Button("GetFreezeEvents", "GetFreezeEvents");
    layout.Button("GetDataEventEnabled", "GetDataEventEnable");
    layout.Button("CheckHealthText", "CheckHealthText");
    layout.Button("Claimed", "Claimed");
    layout.NextRow();
    layout.Button("State", "State");
    layout.Button("DeviceName", "DeviceName");
    layout.Button("DeviceDescription", "DeviceDescription");
    layout.Button("cmdSOVersion", "SO Version");

    layout.Group("lblSpecific", "Specific Property");
    layout.Button("cmdScanData", "ScanData");
    layout.Button("cmdScanDataLabel", "ScanDataLabel");
    layout.Button("cmdScanDataType", "ScanDataType");
    layout.Button("cmdSendBeep", "Send Beep");
    layout.NextRow();
    // Bind attaches a click handler only to AutoScan, and DataEvent also reads its mark and names
    // it as the re-arm box.
    layout.Add(ControlKind::CheckBox, kAutoScan, "AutoScan", kButtonWidth);
    layout.Add(ControlKind::CheckBox, kFreezeBox, "FreezeEv", kButtonWidth);
    layout.Add(ControlKind::CheckBox, kMessageBox, "MSG Box", kButtonWidth);

    layout.NextRow(12);
    layout.Add(ControlKind::Label, "lblStatus", "Status", 110, 20);
    // The status line is the shared control that the frame and the rules write their results into.
    layout.Add(ControlKind::TextBox, forms::kStatusLine, "", 500, 22);
    layout.NextRow();
    layout.Add(ControlKind::Label, "lblScanDataLabel", "ScanDataLabel", 110, 20);
    layout.Add(ControlKind::TextBox, kLabelBox, "", 500, 22);
    layout.NextRow();
    layout.Add(ControlKind::Label, "lblScanDataType", "ScanDataType", 110, 20);
    layout.Add(ControlKind::TextBox, kTypeBox, "", 160, 22);
    form.height = layout.Bottom() + 12;
    return form;
}

namespace {

class ScannerTesterProgram : public Tester {
  public:
    // As in the other testers, form_ is built before scanner_ is looked up in it, and rules_ gets
    // both, so the member order must stay as declared.
    explicit ScannerTesterProgram(Edition edition)
        : form_(ScannerTesterDescription(edition)),
          scanner_(*form_.Hosted(Program(edition).hosted.front().name)),
          rules_(edition, form_, scanner_) {
        Bind();
    }
    forms::Form& Window() override { return form_; }

  private:
    void On(const char* control, std::function<void()> handler) {
        form_.OnClick(control, std::move(handler));
    }

    void Bind() {
        // The handlers capture these by reference; they point into rules_, which lives as long as
        // this object.
        forms::TesterFrame& frame = rules_.Frame();
        const forms::TesterValues& values = frame.Values();
        On("Open", [&frame] { frame.Open(); });
        On("ClaimDevice", [&frame] { frame.Claim(); });
        // The method name comes from the edition's values: the family values name it "Release".
        On("ReleaseDevice", [&frame, &values] { frame.PlainMethod(values.releaseMethod); });
        On("CheckHealth", [&frame] { frame.CheckHealth(); });
        On("ClearInput", [&frame] { frame.PlainMethod("ClearInput"); });
        On("Close", [&frame] { frame.PlainMethod("Close"); });
        On("DirectIO", [&frame] { frame.Placeholder("TBD"); });
        On("Exit", [&frame] { frame.Exit(); });

        struct Write {
            const char* control;
            const char* property;
            bool value;
        };
        // Each entry writes one Boolean property, true or false. The lambda copies the entry, so
        // the table's storage is not needed after binding.
        static const Write kWrites[] = {
            {"DeviceEnabled", "DeviceEnabled", true},       {"DisableDevice", "DeviceEnabled", false},
            {"FreezeEvents", "FreezeEvents", true},         {"UnFreezeEvents", "FreezeEvents", false},
            {"DataEventEnabled", "DataEventEnabled", true}, {"DataEventDisabled", "DataEventEnabled", false},
        };
        for (const Write& write : kWrites) {
            On(write.control, [&frame, write] { frame.WriteProperty(write.property, write.value); });
        }
        struct Read {
            const char* control;
            const char* property;
            PropertyKind kind;
        };
        // Control names differ from property names: "GetEnableDevice" reads DeviceEnabled and
        // "cmdSOVersion" reads ServiceObjectVersion. The kind tells the frame how to read and show
        // the value.
        static const Read kReads[] = {
            {"GetEnableDevice", "DeviceEnabled", PropertyKind::Bool},
            {"GetFreezeEvents", "FreezeEvents", PropertyKind::Bool},
            {"GetDataEventEnabled", "DataEventEnabled", PropertyKind::Bool},
            {"CheckHealthText", "CheckHealthText", PropertyKind::Text},
            {"Claimed", "Claimed", PropertyKind::Claimed},
            {"State", "State", PropertyKind::Number},
            {"DeviceName", "DeviceName", PropertyKind::Text},
            {"DeviceDescription", "DeviceDescription", PropertyKind::Text},
            {"cmdSOVersion", "ServiceObjectVersion", PropertyKind::Number},
        };
        for (const Read& read : kReads) {
            On(read.control, [&frame, read] { frame.ReadProperty(read.property, read.kind); });
        }

        On("cmdBinConversion", [this] { rules_.BinaryConversion(); });
        On("cmdScanData", [this] { rules_.ReadScanData(); });
        On("cmdScanDataLabel", [this] { rules_.ReadScanDataLabel(); });
        On("cmdScanDataType", [this] { rules_.ReadScanDataType(); });
        On("cmdSendBeep", [this] { rules_.SendBeep(); });
        On(kAutoScan, [this] { rules_.AutoScanClicked(); });

        // The event's arguments go unused; the rules read the scan data from the control's
        // properties instead.
        scanner_.OnEvent("DataEvent", [this](forms::EventArguments&) { rules_.DataEvent(); });
        scanner_.OnEvent("ErrorEvent", [this](forms::EventArguments& args) {
            // Only the first two arguments, result code and extended code, are passed on.
            rules_.ErrorEvent(args.Number(0), args.Number(1));
        });
    }

    forms::Form form_;
    forms::HostedControl& scanner_;
    ScannerTesterRules rules_;
};

}  // namespace

std::unique_ptr<Tester> MakeScannerTester(Edition edition) {
    return std::make_unique<ScannerTesterProgram>(edition);
}

}  // namespace testers::scanner
