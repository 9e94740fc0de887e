// What the scanner testers do beyond the shared tester elements: the beep, the scan-data reads, the
// AutoScan switch, the data and error event displays and the BinaryConversion button, in the two
// editions. The common edition hosts the common Scanner control object; the family edition hosts
// the family's own, says Claim and Release, and shows a label only while AutoScan is checked.
#pragma once

#include <cstdint>

#include "forms/core/ControlObject.h"
#include "forms/core/FormView.h"
#include "forms/core/TesterFrame.h"
#include "forms/core/TesterTables.h"

namespace testers::scanner {

enum class Edition { Common, Family };

// The program and its values for the shared elements.
const forms::ProgramEntry& Program(Edition edition);
const forms::TesterValues& Values(Edition edition);

// The controls the rules use, beside the status line.
inline constexpr const char* kLabelBox = "Text1";
inline constexpr const char* kTypeBox = "txtScanDataType";
inline constexpr const char* kAutoScan = "chkautoscan";
inline constexpr const char* kFreezeBox = "chkFreezeEvent";
inline constexpr const char* kMessageBox = "chkMsgBox";
inline constexpr const char* kLevelList = "cboInput";
inline constexpr const char* kConversionList = "cboBinConversion";

// DirectIO's beep command.
inline constexpr int32_t kBeepCommand = 501;

class ScannerTesterRules {
  public:
    ScannerTesterRules(Edition edition, forms::FormView& view, forms::ControlObject& scanner);

    forms::TesterFrame& Frame() { return frame_; }

    // The BinaryConversion button: the common edition writes the conversion and reports the write's
    // result code; the family edition runs the health check at the list's level (none: 1).
    void BinaryConversion();
    // DirectIO(501, 0, ""): the status line shows the result code alone.
    void SendBeep();
    // The scan-data buttons; no action in the family edition.
    void ReadScanData();
    void ReadScanDataLabel();
    void ReadScanDataType();
    // After a click of AutoScan: checked, it enables the device and then data events.
    void AutoScanClicked();

    void DataEvent();
    void ErrorEvent(int32_t resultCode, int32_t resultCodeExtended);

  private:
    void ShowLabel();

    Edition edition_;
    forms::FormView& view_;
    forms::ControlObject& scanner_;
    forms::TesterFrame frame_;
};

}  // namespace testers::scanner
