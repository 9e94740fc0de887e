// What the MSR testers do beyond the shared tester elements: the reader's settings (tracks to read,
// error reporting type), the capability and card-field reads, the hexadecimal view of the tracks,
// the data, error and DirectIO event displays, the full-cycle loop test and the F2 key display. The
// common edition hosts the common MSR control object; the family edition hosts the family's own and
// says Claim and Release.
#pragma once

#include <cstdint>
#include <string>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"
#include "forms/core/TesterTables.h"

namespace testers::msr {

enum class Edition { Common, Family };

const forms::ProgramEntry& Program(Edition edition);
const forms::TesterValues& Values(Edition edition);

// The controls the rules use, beside the status line and the result boxes.
inline constexpr const char* kTrackBoxes[] = {"txtTrack1", "txtTrack2", "txtTrack3"};
inline constexpr const char* kAutoScan = "AutoScan";
inline constexpr const char* kFreezeBox = "chkFreezeEvent";
inline constexpr const char* kMessageBox = "chkMsgBox";

// A track's text as hexadecimal character codes: two upper-case digits per byte, no separator.
std::string HexView(const std::string& text);
// The F2 key display; empty for any other key.
std::string KeyText(int32_t keyCode, bool shift, bool control, bool alt);
// "MSR_ERT_CARD" for 0, "MSR_ERT_TRACK" otherwise.
std::string ErrorReportingName(int32_t type);

class MsrTesterRules {
  public:
    MsrTesterRules(Edition edition, forms::FormView& view, forms::ControlObject& msr);

    forms::TesterFrame& Frame() { return frame_; }

    void SetTracksToRead();
    void GetTracksToRead();
    void SetErrorReportingType();
    void GetErrorReportingType();
    // CapISO, CapJISOne, CapJISTwo.
    void ReadCapability(const std::string& property);
    void HexConvert();
    void RunLoopTest();
    // The key-down of the window, seen before its controls.
    void KeyDown(int32_t keyCode, bool shift, bool control, bool alt);

    void DataEvent(int32_t status);
    void ErrorEvent(int32_t resultCode, int32_t resultCodeExtended, int32_t errorLocus,
                    int32_t errorResponse);
    void DirectIOEvent(int32_t number, int32_t data, const std::string& text);

  private:
    void ShowTracks();
    // The data and error events' steps: frozen while "FreezeEv" is checked, the message box while
    // "MSG Box" is, data events re-armed while "AutoScan" is.
    static forms::TesterFrame::EventSteps EventSteps(const char* message);

    Edition edition_;
    forms::FormView& view_;
    forms::ControlObject& msr_;
    forms::TesterFrame frame_;
};

}  // namespace testers::msr
