// The printer tester's own handlers in its two editions: the station list, the print loops, the
// slip, cutting, rotation, bar-code, bitmap, logo and DirectIO buttons with their fixed test data,
// the property buttons with their texts, the placeholders and the four events. The common frame
// elements come from forms::TesterFrame; this class adds only what the printer tester does otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/core/ControlObject.h"
#include "forms/core/FormDescription.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"
#include "forms/core/TesterTables.h"

namespace testers::printer {

// What differs between the tester on the common control object and the one on PrinterControl.
struct PrinterEdition {
    forms::ProgramEntry program;
    forms::TesterValues values;
    const char* stationLabel;  // the caption beside the station list
};

const PrinterEdition& CommonPrinterEdition();  // PrinterCommonTester
const PrinterEdition& FamilyPrinterEdition();  // PrinterTester, on PrinterControl

// PrinterControl's class id, by which PrinterTester hosts it.
inline constexpr const char* kPrinterControlClassId = "{A93AB4C3-08A4-11D0-9A0F-0020AFA49D5A}";

// The fixed test data.
inline constexpr const char* kPrintNormalText = "KV PrintNormal Test";
inline constexpr const char* kPrintImmediateText = "KV Station PrintImmediate Test";
inline constexpr const char* kPrintTwoNormalFirst = "KV Station ONE PrintTwoNormal Test";
inline constexpr const char* kPrintTwoNormalSecond = "KV Station TWO PrintTwoNormal Test";
inline constexpr const char* kBarCodeData = "1234567891234";
inline constexpr const char* kBitmapFile = "c:\\kv.bmp";
inline constexpr const char* kLogoData = "KV OPOS Printer";

// The station list: the OPOS station codes as item data.
inline constexpr const char* kStationList = "cboInput";
const std::vector<forms::ListItem>& StationItems();

enum class PrintLoop { Normal, Immediate, TwoNormal };

class PrinterTester {
  public:
    PrinterTester(const PrinterEdition& edition, forms::FormView& view, forms::ControlObject& printer);

    // The station of the selected list item; with none selected the journal (1), or journal and
    // receipt (3) for PrintTwoNormal.
    int32_t Station(PrintLoop loop = PrintLoop::Normal) const;
    // Four calls with the fixed text, then one with CR LF after each text; stops at the first
    // failure. The status line shows the last outcome.
    void RunPrintLoop(PrintLoop loop);

    // A button by its control name, as the form binds it; false for a name the tester lacks.
    bool Press(const std::string& button);
    // The buttons every edition has (the claim buttons are the edition's own).
    static const std::vector<std::string>& ButtonNames();

    // The four events, as the hosted control object raises them.
    void OnDirectIOEvent(forms::EventArguments& args);
    void OnErrorEvent(forms::EventArguments& args);
    void OnOutputCompleteEvent(forms::EventArguments& args);
    void OnStatusUpdateEvent(forms::EventArguments& args);

    forms::TesterFrame& Frame() { return frame_; }

  private:
    // The buttons whose handler does not depend on the edition, by control name.
    using Handler = void (*)(PrinterTester&);
    static const std::map<std::string, Handler>& Handlers();

    // A method with fixed arguments: called, then "<Method> Printer OK" or "... Failed: ".
    void FixedCall(const std::string& method, const std::vector<forms::Argument>& args);
    // "Printer Device Enabled = True" and the like: the property read back with its label.
    void ShowBool(const std::string& label, const std::string& property);
    void WriteBool(const std::string& label, const std::string& property, bool value);
    void ShowEvent(const std::string& message, const std::string& values);

    const PrinterEdition& edition_;
    forms::FormView& view_;
    forms::ControlObject& printer_;
    forms::TesterFrame frame_;
};

// The tester's window for an edition: the frame's controls, the printer buttons, the station and
// conversion lists and the hosted control object.
forms::FormDescription PrinterTesterForm(const PrinterEdition& edition);

}  // namespace testers::printer
