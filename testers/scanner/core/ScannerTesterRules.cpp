/*
 * Supplies each edition's program entry and tester values, and the scanner-specific handlers. The
 * common edition uses the "ScannerCommonTester" table entries directly. The family edition copies
 * them once into function-local statics and overrides the program name, hosted control and title,
 * and the claim and release method names. ScannerTesterRules keeps the edition, view, control and
 * a TesterFrame built from the same entry and values, and each handler branches on the edition.
 */
#include "testers/scanner/core/ScannerTesterRules.h"

#include <string>

#include "forms/core/ValueRules.h"

namespace testers::scanner {

namespace {

const std::string kBlanks47(47, ' ');
const std::string kBlanks8(8, ' ');

// The family entry is a copy of the common one; only these fields differ, so anything else added
// to the common entry carries over.
forms::ProgramEntry FamilyProgram() {
    forms::ProgramEntry program = *forms::FindProgram("ScannerCommonTester");
    program.program = "ScannerTester";
    program.hosted = {{"Scanner1", "ScannerCtlLib.Scanner"}};
    // The title is padded with 47 blanks before the text and 8 after.
    program.title = kBlanks47 + "KV OPOS Scanner Tester" + kBlanks8;
    return program;
}

forms::TesterValues FamilyValues() {
    forms::TesterValues values = *forms::FindTesterValues("ScannerCommonTester");
    values.program = "ScannerTester";
    values.claimMethod = "Claim";
    values.releaseMethod = "Release";
    return values;
}

}  // namespace

const forms::ProgramEntry& Program(Edition edition) {
    // The static is built on the first call and kept for the program's life, which lets a
    // reference to it be returned. The common entry is looked up again on each call.
    static const forms::ProgramEntry family = FamilyProgram();
    return edition == Edition::Common ? *forms::FindProgram("ScannerCommonTester") : family;
}

const forms::TesterValues& Values(Edition edition) {
    static const forms::TesterValues family = FamilyValues();
    return edition == Edition::Common ? *forms::FindTesterValues("ScannerCommonTester") : family;
}

ScannerTesterRules::ScannerTesterRules(Edition edition, forms::FormView& view, forms::ControlObject& scanner)
    : edition_(edition),
      view_(view),
      scanner_(scanner),
      frame_(Program(edition), Values(edition), view, scanner) {}

void ScannerTesterRules::BinaryConversion() {
    if (edition_ == Edition::Common) {
        frame_.SetBinaryConversion();
        return;
    }
    const int32_t level = view_.SelectedItemData(kConversionList).value_or(1);
    // The status line names the call "HealthCheck" and uses the program entry's device word.
    view_.SetText(forms::kStatusLine, forms::MethodStatusText("HealthCheck", Program(edition_).deviceWord,
                                                              scanner_.Call("CheckHealth", {level})));
}

void ScannerTesterRules::SendBeep() {
    int32_t data = 0;
    std::string text;
    const int32_t result = scanner_.Call("DirectIO", {kBeepCommand, std::ref(data), std::ref(text)});
    view_.SetText(forms::kStatusLine, forms::DecimalText(result));
}

void ScannerTesterRules::ReadScanData() {
    if (edition_ == Edition::Family) return;
    view_.SetText(forms::kStatusLine, "ScanData: " + scanner_.GetText("ScanData"));
}

void ScannerTesterRules::ReadScanDataLabel() {
    if (edition_ == Edition::Family) return;
    view_.SetText(kLabelBox, scanner_.GetText("ScanDataLabel"));
}

void ScannerTesterRules::ReadScanDataType() {
    if (edition_ == Edition::Family) return;
    view_.SetText(kTypeBox, forms::DecimalText(scanner_.GetNumber("ScanDataType")));
}

void ScannerTesterRules::AutoScanClicked() {
    // Unchecking does nothing: both properties stay as they are.
    if (!view_.Checked(kAutoScan)) return;
    scanner_.SetBool("DeviceEnabled", true);
    scanner_.SetBool("DataEventEnabled", true);
}

void ScannerTesterRules::ShowLabel() {
    // The status line is written in both editions; the family edition stops after it.
    view_.SetText(forms::kStatusLine, "ScanData: " + scanner_.GetText("ScanData"));
    if (edition_ == Edition::Family) return;
    view_.SetText(kLabelBox, scanner_.GetText("ScanDataLabel"));
    view_.SetText(kTypeBox, forms::DecimalText(scanner_.GetNumber("ScanDataType")));
}

void ScannerTesterRules::DataEvent() {
    forms::TesterFrame::EventSteps steps;
    steps.freeze = true;
    steps.rearmBox = kAutoScan;
    steps.rearmProperties = {"DeviceEnabled", "DataEventEnabled"};
    steps.rearmBeforeValues = true;  // the label is read after the re-arm
    // The common edition always shows the label. The family edition shows it only while AutoScan
    // is checked.
    const bool shown = edition_ == Edition::Common || view_.Checked(kAutoScan);
    if (shown) {
        steps.message = "Got OPOS Scanner Data Event";
        steps.showValues = [this] { ShowLabel(); };
    } else {
        // Without AutoScan the family edition only asks for the next step.
        steps.showValues = [this] { view_.SetText(forms::kStatusLine, "Enable DataEvent & Get ScanString"); };
    }
    frame_.DisplayEvent(steps);
}

void ScannerTesterRules::ErrorEvent(int32_t resultCode, int32_t resultCodeExtended) {
    view_.Message("Received OPOS Scanner Error Event");
    // The two codes are joined with no separator, so 114 and 0 read "Scanner Result Code = 1140".
    view_.SetText(forms::kStatusLine, "Scanner Result Code = " + forms::DecimalText(resultCode) +
                                          forms::DecimalText(resultCodeExtended));
}

}  // namespace testers::scanner
