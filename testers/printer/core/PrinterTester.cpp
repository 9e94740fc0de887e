/*
 * Implements the printer tester's behaviour for both editions. The two editions are built once on
 * first use, the family one by overriding parts of the common one. Button presses go through
 * Press: the edition's claim and release names first, then a static name-to-handler map whose keys
 * also give ButtonNames. Handlers reach the device through the control object and report on the
 * status line, directly or through the TesterFrame. Events are shown through the frame's
 * DisplayEvent.
 */
#include "testers/printer/core/PrinterTester.h"

#include "forms/core/ValueRules.h"

namespace testers::printer {

namespace {

using forms::Argument;
using forms::PropertyKind;

constexpr const char* kCrLf = "\r\n";

// A print loop's method and the texts it prints, one argument each.
struct PrintCall {
    const char* method;
    std::vector<const char*> texts;
};

// TwoNormal leaves the switch and reaches the final return, as does any value outside the enum.
PrintCall PrintCallOf(PrintLoop loop) {
    switch (loop) {
        case PrintLoop::Normal:
            return {"PrintNormal", {kPrintNormalText}};
        case PrintLoop::Immediate:
            return {"PrintImmediate", {kPrintImmediateText}};
        case PrintLoop::TwoNormal:
            break;
    }
    return {"PrintTwoNormal", {kPrintTwoNormalFirst, kPrintTwoNormalSecond}};
}

// Both lookups are dereferenced, so the program and values tables must each hold an entry named
// "PrinterCommonTester".
PrinterEdition MakeCommon() {
    return {*forms::FindProgram("PrinterCommonTester"), *forms::FindTesterValues("PrinterCommonTester"),
            "    Printer    Station"};
}

PrinterEdition MakeFamily() {
    // Starts from a copy of the common edition and overrides only the fields that differ; the
    // rest, such as the window name and the description boxes, stay shared.
    PrinterEdition edition = MakeCommon();
    edition.program.program = "PrinterTester";
    // PrinterControl, the coclass POSPrinter of its type library PrinterControlLib, is created by
    // its class id: another POSPrinter control registered under its ProgID "OPOS.POSPrinter" (the
    // common one, say) is never hosted in its place.
    edition.program.hosted = {{"POSPrinter1", "PrinterControlLib.POSPrinter", kPrinterControlClassId}};
    // The title is the caption padded with 47 spaces before and 8 after.
    edition.program.title = std::string(47, ' ') + "KV OPOS Printer Tester" + std::string(8, ' ');
    edition.values.program = "PrinterTester";
    edition.values.claimMethod = "Claim";
    edition.values.releaseMethod = "Release";
    edition.values.claimTitle = "Claim Timeout";
    edition.stationLabel = "PrinterStation";
    return edition;
}

}  // namespace

const PrinterEdition& CommonPrinterEdition() {
    // A function-local static, built once on the first call and then returned by reference, so the
    // reference stays valid for the program's lifetime.
    static const PrinterEdition edition = MakeCommon();
    return edition;
}

const PrinterEdition& FamilyPrinterEdition() {
    static const PrinterEdition edition = MakeFamily();
    return edition;
}

const std::vector<forms::ListItem>& StationItems() {
    // Listed in alphabetical order, not by code; each combined item's data is the sum of its
    // single stations, e.g. Journal & Receipt is 1 + 2 = 3 and Receipt & Slip is 2 + 4 = 6.
    static const std::vector<forms::ListItem> items = {{"Journal", 1},        {"Journal & Receipt", 3},
                                                       {"Journal & Slip", 5}, {"Receipt", 2},
                                                       {"Receipt & Slip", 6}, {"Slip", 4}};
    return items;
}

PrinterTester::PrinterTester(const PrinterEdition& edition, forms::FormView& view,
                             forms::ControlObject& printer)
    : edition_(edition),
      view_(view),
      printer_(printer),
      frame_(edition.program, edition.values, view, printer) {}

int32_t PrinterTester::Station(PrintLoop loop) const {
    // With no item selected, Normal and Immediate fall back to 1 and TwoNormal to 3.
    return view_.SelectedItemData(kStationList).value_or(loop == PrintLoop::TwoNormal ? 3 : 1);
}

void PrinterTester::RunPrintLoop(PrintLoop loop) {
    const PrintCall print = PrintCallOf(loop);
    const int32_t station = Station(loop);
    // The argument list is rebuilt on every call: the station, then each fixed text with `end`
    // appended, so for TwoNormal with nothing selected it is {3, first + end, second + end}.
    auto call = [&](const std::string& end) {
        std::vector<Argument> args{station};
        for (const char* text : print.texts) args.emplace_back(text + end);
        return printer_.Call(print.method, args);
    };
    for (int round = 0; round < 4; ++round) {
        const int32_t result = call("");
        // Any nonzero result stops the loop at once and shows that failure; the CR LF call is then
        // never made.
        if (result != 0) {
            frame_.WriteStatus(print.method, result);
            return;
        }
    }
    // Reached only after four zero results; the fifth call's result alone decides the status
    // shown.
    frame_.WriteStatus(print.method, call(kCrLf));
}

void PrinterTester::FixedCall(const std::string& method, const std::vector<Argument>& args) {
    frame_.WriteStatus(method, printer_.Call(method, args));
}

// The status line shows the value read back from the device, not the value last written.
void PrinterTester::ShowBool(const std::string& label, const std::string& property) {
    view_.SetText(forms::kStatusLine, label + forms::BoolText(printer_.GetBool(property)));
}

// Writes and then reads back, so a device that refuses the write shows its unchanged value.
void PrinterTester::WriteBool(const std::string& label, const std::string& property, bool value) {
    printer_.SetBool(property, value);
    ShowBool(label, property);
}

void PrinterTester::ShowEvent(const std::string& message, const std::string& values) {
    forms::TesterFrame::EventSteps steps;
    steps.message = message;
    steps.messageOnlyWhenChecked = false;
    // Captures `values` by reference, so the frame must run it during DisplayEvent, before this
    // method returns.
    steps.showValues = [&] { view_.SetText(forms::kStatusLine, values); };
    frame_.DisplayEvent(steps);
}

void PrinterTester::OnDirectIOEvent(forms::EventArguments& args) {
    // The two numbers are appended one after the other with no separator, e.g. 12 and 34 show as
    // "1234", followed by the text argument.
    ShowEvent("Got OPOS Printer DirectIO Event",
              "Printer DirectIO Event = " + forms::DecimalText(args.Number(0)) +
                  forms::DecimalText(args.Number(1)) + args.Text(2));
}

void PrinterTester::OnErrorEvent(forms::EventArguments& args) {
    ShowEvent("Got OPOS Printer Error Event", "Printer Result Code = " + forms::DecimalText(args.Number(0)) +
                                                  forms::DecimalText(args.Number(1)));
}

void PrinterTester::OnOutputCompleteEvent(forms::EventArguments& args) {
    ShowEvent("Got OPOS Printer OutputComplete Event",
              "Printer Output ID = " + forms::DecimalText(args.Number(0)));
}

void PrinterTester::OnStatusUpdateEvent(forms::EventArguments& args) {
    ShowEvent("Got OPOS Printer Status Update Event",
              "Status Update Evant Data = " + forms::DecimalText(args.Number(0)));
}

bool PrinterTester::Press(const std::string& button) {
    // The edition's claim and release names are tested before the map, since the map holds only
    // names shared by both editions.
    if (button == edition_.values.claimMethod) {
        frame_.Claim();
        return true;
    }
    if (button == edition_.values.releaseMethod) {
        // The release button's name doubles as the method name called on the device.
        frame_.PlainMethod(button);
        return true;
    }
    const auto found = Handlers().find(button);
    // An unknown control name is reported as false and nothing is called.
    if (found == Handlers().end()) return false;
    found->second(*this);
    return true;
}

const std::vector<std::string>& PrinterTester::ButtonNames() {
    // The claim buttons are the edition's; the form adds them beside Open.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, handler] : Handlers()) all.push_back(name);
        return all;
    }();
    return names;
}

const std::map<std::string, PrinterTester::Handler>& PrinterTester::Handlers() {
    using T = PrinterTester;
    // Built once on first use; each key is a control name as placed on the form, and each handler
    // is a plain function taking the tester.
    static const std::map<std::string, Handler> handlers = {
        {"Open", [](T& t) { t.Frame().Open(); }},
        {"Close", [](T& t) { t.Frame().PlainMethod("Close"); }},
        {"CheckHealth", [](T& t) { t.Frame().CheckHealth(); }},
        {"ClearOutput", [](T& t) { t.Frame().PlainMethod("ClearOutput"); }},
        {"Exit", [](T& t) { t.Frame().Exit(); }},
        {"LoopTest", [](T& t) { t.Frame().RunLoopTest(); }},
        {"cmdBinConv", [](T& t) { t.Frame().SetBinaryConversion(); }},
        {"cmdPrintNormal", [](T& t) { t.RunPrintLoop(PrintLoop::Normal); }},
        {"PrintImmediate", [](T& t) { t.RunPrintLoop(PrintLoop::Immediate); }},
        {"PrintTwoNormal", [](T& t) { t.RunPrintLoop(PrintLoop::TwoNormal); }},
        {"BeginInsertion", [](T& t) { t.FixedCall("BeginInsertion", {int32_t{5000}}); }},
        {"BeginRemoval", [](T& t) { t.FixedCall("BeginRemoval", {int32_t{30000}}); }},
        {"EndInsertion", [](T& t) { t.Frame().PlainMethod("EndInsertion"); }},
        {"EndRemoval", [](T& t) { t.Frame().PlainMethod("EndRemoval"); }},
        {"CutPaper", [](T& t) { t.FixedCall("CutPaper", {int32_t{100}}); }},
        // Rotate left 90 degrees.
        {"RotatePrint",
         [](T& t) {
             // Station() with its default loop, so the journal (1) when no station is selected.
             t.FixedCall("RotatePrint", {t.Station(), int32_t{258}});
         }},
        // EAN-13, height 208, width 285, alignment 1, text below.
        {"PrintBarCode",
         [](T& t) {
             // Uses the same station rule as RotatePrint: the selected item, or 1 when none is
             // selected.
             t.FixedCall("PrintBarCode", {t.Station(), std::string(kBarCodeData), int32_t{104}, int32_t{208},
                                          int32_t{285}, int32_t{1}, int32_t{-13}});
         }},
        {"PrintBitmap",
         [](T& t) {
             t.FixedCall("PrintBitmap", {t.Station(), std::string(kBitmapFile), int32_t{0}, int32_t{-1}});
         }},
        {"SetBitmap",
         [](T& t) {
             t.FixedCall("SetBitmap",
                         {int32_t{1}, t.Station(), std::string(kBitmapFile), int32_t{0}, int32_t{-1}});
         }},
        {"SetLogo",
         [](T& t) {
             t.FixedCall("SetLogo", {int32_t{1}, std::string(kLogoData)});
         }},
        // What the call returns in its by-reference arguments is not shown.
        {"DirectIO",
         [](T& t) {
             int32_t data = 0;
             std::string text;
             // data and text are passed by reference and live until the lambda ends, so they
             // outlast the call.
             t.FixedCall("DirectIO", {int32_t{1}, std::ref(data), std::ref(text)});
         }},
        {"EnableDevice", [](T& t) { t.WriteBool("Printer Device Enabled = ", "DeviceEnabled", true); }},
        {"DisableDevice", [](T& t) { t.WriteBool("Printer Device Enabled = ", "DeviceEnabled", false); }},
        {"FreezeEvents", [](T& t) { t.WriteBool("Printer FreezeEvents = ", "FreezeEvents", true); }},
        {"UnFreezeEvents", [](T& t) { t.WriteBool("Printer FreezeEvents = ", "FreezeEvents", false); }},
        {"GetEnableDevice", [](T& t) { t.ShowBool("Printer Device Enabled = ", "DeviceEnabled"); }},
        {"GetFreezeEvents", [](T& t) { t.ShowBool("Printer FreezeEvents = ", "FreezeEvents"); }},
        {"CheckHealthText", [](T& t) { t.Frame().ReadProperty("CheckHealthText", PropertyKind::Text); }},
        {"DeviceName", [](T& t) { t.Frame().ReadProperty("DeviceName", PropertyKind::Text); }},
        {"Claimed", [](T& t) { t.Frame().ReadProperty("Claimed", PropertyKind::Claimed); }},
        // The forms tool shows these through a 16-bit whole number and would stop the program on a
        // value beyond it (an extended code such as 100021); the full value is shown instead.
        {"ResultCode", [](T& t) { t.Frame().ReadProperty("ResultCode", PropertyKind::Number); }},
        {"ResultCodeEx", [](T& t) { t.Frame().ReadProperty("ResultCodeExtended", PropertyKind::Number); }},
        {"State", [](T& t) { t.Frame().ReadProperty("State", PropertyKind::Number); }},
        {"PrtSpecificProperties", [](T& t) { t.Frame().Placeholder("Printer Specific Properties TBD"); }},
        {"cmdAddProp",
         [](T& t) {
             // Shows a message first, then the frame's placeholder, so both appear for one press.
             t.view_.Message("Printer Additional Properties TBD ");
             t.Frame().Placeholder("Additional Properties TBD");
         }},
    };
    return handlers;
}

}  // namespace testers::printer
