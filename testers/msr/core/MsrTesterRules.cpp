/*
 * Does what the MSR tester needs beyond the shared TesterFrame, for both editions. Program and
 * Values return the common edition's table entries directly. For the family edition they build
 * copies of those entries once, with its own program name, hosted control, title and method names.
 * MsrTesterRules holds the view, the control object and a TesterFrame built from those entries.
 * Its handlers read and write the control object's properties and show the results in the status
 * line, the track boxes and the result boxes. Data and error events go through the frame's
 * DisplayEvent with the shared EventSteps.
 */
#include "testers/msr/core/MsrTesterRules.h"

#include <cstdio>
#include <optional>

#include "forms/core/ValueRules.h"

namespace testers::msr {

namespace {

// The Windows virtual-key code of F2, the only key KeyText answers.
constexpr int32_t kF2 = 113;
// Used for TracksToRead when the input is left empty. Per the prompt, 1, 2 and 4 select tracks 1,
// 2 and 3 and their sums combine tracks, so 7 selects all three.
constexpr int32_t kAllTracks = 7;
// Indexed like kTrackBoxes, so box k shows property k.
constexpr const char* kTrackProperties[] = {"Track1Data", "Track2Data", "Track3Data"};

// Copies the common entry and changes only the program name, the hosted control and the title.
// FindProgram's result is dereferenced, so the common entry must exist. The title is padded with
// 43 spaces before it and 8 after.
forms::ProgramEntry FamilyProgram() {
    forms::ProgramEntry program = *forms::FindProgram("MsrCommonTester");
    program.program = "MsrTester";
    program.hosted = {{"MSR1", "MsrCtlLib.MSR"}};
    program.title = std::string(43, ' ') + "KV OPOS MSR Tester" + std::string(8, ' ');
    return program;
}

forms::TesterValues FamilyValues() {
    forms::TesterValues values = *forms::FindTesterValues("MsrCommonTester");
    values.program = "MsrTester";
    values.claimMethod = "Claim";
    values.releaseMethod = "Release";
    values.claimTitle = "Claim Timeout";
    return values;
}

}  // namespace

const forms::ProgramEntry& Program(Edition edition) {
    // Built on the first call and reused afterwards; the common edition's entry is looked up again
    // on every call.
    static const forms::ProgramEntry family = FamilyProgram();
    return edition == Edition::Common ? *forms::FindProgram("MsrCommonTester") : family;
}

const forms::TesterValues& Values(Edition edition) {
    static const forms::TesterValues family = FamilyValues();
    return edition == Edition::Common ? *forms::FindTesterValues("MsrCommonTester") : family;
}

std::string HexView(const std::string& text) {
    // Each byte of the ANSI text as two digits. A character the code page writes in two bytes shows
    // as its two bytes, which are the digits of its code.
    std::string hex;
    for (const char c : text) {
        char digits[3];
        // Casting through unsigned char first keeps a high byte from sign-extending, so 0xE9
        // prints as E9. Two digits and the terminator fill the three-character buffer. Example:
        // "A1" becomes "4131".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        hex += digits;
    }
    return hex;
}

std::string KeyText(int32_t keyCode, bool shift, bool control, bool alt) {
    // Any key other than F2 gives an empty text, which KeyDown treats as nothing to show. The
    // modifiers are listed in the fixed order SHIFT, CTRL, ALT, so Shift with Alt gives "You
    // pressed SHIFT+ALT+F2.".
    if (keyCode != kF2) return "";
    std::string keys;
    if (shift) keys += "SHIFT+";
    if (control) keys += "CTRL+";
    if (alt) keys += "ALT+";
    return "You pressed " + keys + "F2.";
}

std::string ErrorReportingName(int32_t type) {
    return type != 0 ? "MSR_ERT_TRACK" : "MSR_ERT_CARD";
}

MsrTesterRules::MsrTesterRules(Edition edition, forms::FormView& view, forms::ControlObject& msr)
    : edition_(edition), view_(view), msr_(msr), frame_(Program(edition), Values(edition), view, msr) {}

// An empty answer writes 7. A non-number writes nothing and shows the refusal, and any whole
// number is written as given. The value is then read back for the status line, so the line shows
// what the control object kept. The result boxes then report how the write went.
void MsrTesterRules::SetTracksToRead() {
    const std::string answer = view_.Input(
        "Track (TR1: 1, TR2: 2, TR3: 4, TR1&2: 3, TR1&3: 5, TR2&3: 6, TR1&2&3: 7)", std::string("TRACK"), "");
    int32_t tracks = kAllTracks;
    if (!answer.empty()) {
        const std::optional<int32_t> number = forms::WholeNumberAnswer(answer);
        if (!number) {
            view_.SetText(forms::kStatusLine, forms::NotANumberText(answer));
            return;
        }
        tracks = *number;  // written unchecked: the control object answers
    }
    msr_.SetNumber("TracksToRead", tracks);
    GetTracksToRead();
    frame_.FillResultBoxes();
}

void MsrTesterRules::GetTracksToRead() {
    view_.SetText(forms::kStatusLine, "Tracks=" + forms::DecimalText(msr_.GetNumber("TracksToRead")));
}

void MsrTesterRules::SetErrorReportingType() {
    // The name of the value written, not of the one read back.
    const int32_t value = msr_.GetNumber("ErrorReportingType") != 0 ? 0 : 1;
    msr_.SetNumber("ErrorReportingType", value);
    view_.SetText(forms::kStatusLine, ErrorReportingName(value));
    frame_.FillResultBoxes();
}

void MsrTesterRules::GetErrorReportingType() {
    view_.SetText(forms::kStatusLine, ErrorReportingName(msr_.GetNumber("ErrorReportingType")));
}

void MsrTesterRules::ReadCapability(const std::string& property) {
    // Any property other than CapISO or CapJISOne gets the last label.
    const char* label = property == "CapISO" ? "CapISO=" : property == "CapJISOne" ? "CapJIS1" : "CapJIS2=";
    view_.SetText(forms::kStatusLine, label + forms::BoolText(msr_.GetBool(property)));
}

// Reads the track properties afresh each time rather than converting the boxes' text, so pressing
// it twice does not encode the digits again.
void MsrTesterRules::HexConvert() {
    for (size_t k = 0; k < 3; ++k) view_.SetText(kTrackBoxes[k], HexView(msr_.GetText(kTrackProperties[k])));
}

// Each round runs the full cycle: Open, claim with a timeout of 0, enable, disable, release and
// close. The round ends at the first step that fails, returning false; a clean round returns true.
// Every status text ends with the round count, so an open failing in round 3 shows "OPEN Failed:
// <code>, Count=3". The family edition's texts name Claim and Release.
void MsrTesterRules::RunLoopTest() {
    const bool family = edition_ == Edition::Family;
    const std::string claimFailed = family ? "Claim Failed: " : "ClaimDevice Failed: ";
    const std::string releaseFailed = family ? "Release Failed: " : "ReleaseDevice Failed: ";
    const forms::TesterValues& values = Values(edition_);
    frame_.RunRounds([&](int32_t n) {
        const std::string count = ", Count=" + forms::DecimalText(n);
        const auto failed = [&](const std::string& text) {
            view_.SetText(forms::kStatusLine, text + count);
            return false;
        };
        int32_t result = msr_.Call("Open", {std::string(Program(edition_).defaultDeviceName)});
        if (result != 0) return failed("OPEN Failed: " + forms::DecimalText(result));
        result = msr_.Call(values.claimMethod, {int32_t{0}});
        if (result != 0) return failed(claimFailed + forms::DecimalText(result));
        // Enabling and disabling are property writes that return nothing, so their outcome is read
        // from ResultCode afterwards.
        msr_.SetBool("DeviceEnabled", true);
        if (msr_.GetNumber("ResultCode") != 0) return failed("Enable Failed: ");
        msr_.SetBool("DeviceEnabled", false);
        if (msr_.GetNumber("ResultCode") != 0) return failed("Disable Failed: ");
        result = msr_.Call(values.releaseMethod, {});
        if (result != 0) return failed(releaseFailed + forms::DecimalText(result));
        result = msr_.Call("Close", {});
        if (result != 0) return failed("Close Failed: " + forms::DecimalText(result));
        view_.SetText(forms::kStatusLine, "Loop Test OK" + count);
        return true;
    });
    frame_.FillResultBoxes();
}

void MsrTesterRules::KeyDown(int32_t keyCode, bool shift, bool control, bool alt) {
    const std::string text = KeyText(keyCode, shift, control, alt);
    if (!text.empty()) view_.SetText(forms::kStatusLine, text);
}

void MsrTesterRules::ShowTracks() {
    for (size_t k = 0; k < 3; ++k) view_.SetText(kTrackBoxes[k], msr_.GetText(kTrackProperties[k]));
}

forms::TesterFrame::EventSteps MsrTesterRules::EventSteps(const char* message) {
    forms::TesterFrame::EventSteps steps;
    steps.freeze = true;
    steps.message = message;
    steps.rearmBox = kAutoScan;
    steps.rearmProperties = {"DataEventEnabled"};
    return steps;
}

// The status line, the three track boxes and the cleared result boxes are shown through the
// frame's DisplayEvent with the shared steps. showValues captures status by reference, so it is
// valid only until DataEvent returns.
void MsrTesterRules::DataEvent(int32_t status) {
    forms::TesterFrame::EventSteps steps = EventSteps("Received OPOS MSR Data Event");
    steps.showValues = [&] {
        view_.SetText(forms::kStatusLine, "MSR Data Event Status = " + forms::DecimalText(status));
        ShowTracks();
        const forms::TesterValues& values = Values(edition_);
        view_.SetText(values.resultBox, "");
        view_.SetText(values.resultExBox, "");
    };
    frame_.DisplayEvent(steps);
}

void MsrTesterRules::ErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                                int32_t errorResponse) {
    constexpr int32_t kExtended = 114;
    forms::TesterFrame::EventSteps steps = EventSteps("Got OPOS MSR Error Event");
    // Unlike a data event, the result boxes show the event's codes, and the status line shows the
    // locus and the response.
    steps.showValues = [&] {
        view_.SetText(forms::kStatusLine, "ErrorLocus=" + forms::DecimalText(errorLocus) +
                                              " pResponse=" + forms::DecimalText(errorResponse));
        const forms::TesterValues& values = Values(edition_);
        view_.SetText(values.resultBox, forms::DecimalText(resultCode));
        view_.SetText(values.resultExBox, forms::DecimalText(resultCodeExtended));
        // A card read in part: the tracks that were read.
        if (resultCode == kExtended) ShowTracks();
    };
    frame_.DisplayEvent(steps);
}

// This event does not go through DisplayEvent, so Message is called on every event, and the freeze
// and re-arm steps do not apply.
void MsrTesterRules::DirectIOEvent(int32_t number, int32_t data, const std::string& text) {
    view_.Message("Received OPOS MSR DirectIO Event");
    view_.SetText(forms::kStatusLine,
                  "MSR DirectIO = " + forms::DecimalText(number) + forms::DecimalText(data) + text);
}

}  // namespace testers::msr
