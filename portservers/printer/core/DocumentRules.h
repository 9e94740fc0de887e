// What a PrinterPort document decides from its profile, its unit, its property arguments and the
// printer's state, without a line, a thread or a registry: the profile values and their defaults,
// the unit codes and names, which property indexes need an opened document, the values an unopened
// document answers in place of the line's, the drawer kick bytes, the printer error check and how
// its code becomes a result. The document applies them; the registry stays behind a ProfileSource.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/ProfileSource.h"
#include "portservers/printer/core/EscpProtocol.h"
#include "portservers/shell/core/SoifProperties.h"

namespace escp {

// The document's version number (major x 1000000 + minor x 1000 + revision), property 101.
constexpr int32_t kDocumentVersion = 1003011;

// OpenService takes units 0..4; anything else never indexes a unit table.
constexpr bool IsDocumentUnit(int32_t unit) {
    return unit >= kUnitLine && unit < kUnitCount;
}

// The unit's code in names: "FIT", "PRT", "DSP", "DR1", "DR2"; empty outside 0..4.
std::string_view UnitCode(int32_t unit);

struct DocumentProfile {
    std::string port = "COM3";
    std::string initString = "19200,N,8,1";
    std::string model = "PX520PRT";
    int32_t commandTimeout = 12000;  // ms
    int32_t offlineTimeout = 6000;   // ms
    int32_t messageInterval = 400;   // ms
    int32_t modelFlag = 0;           // 0 for a "PX520", else 256 (the printer confirms print data)
    int32_t portKind = 0;            // 0 COM, 1 LPT, 2 USB
    bool drawerSenseNormal = true;   // false for Status_Mode "Invert" (any case)
    bool traceEnable = true;
    bool traceSeparate = false;
    bool traceTick = false;
};

// The profile values; a missing or empty text, or a number below its limit, takes its default.
DocumentProfile ReadDocumentProfile(const ProfileSource& key);
int32_t PortKindOf(std::string_view port);
int32_t ModelFlagOf(std::string_view model);

// The document's trace name: the port followed by the unit's code (COM3 and unit 1: "COM3PRT").
std::string DocumentTraceName(std::string_view port, int32_t unit);

// The printer documents' own property indexes; the common ones are opos::property's and
// portshell::soif_property's.
namespace prop {
constexpr int32_t kPinSelection = 1101;
constexpr int32_t kPulseOnTime = 1102;
constexpr int32_t kPulseOffTime = 1103;
constexpr int32_t kDrawer2PollInterval = 1104;
constexpr int32_t kOpenOutputs = 8101;
constexpr int32_t kStatusBlock = 8102;
constexpr int32_t kPrivateString = portshell::soif_property::kPrivateString;
}  // namespace prop

// The printer documents' setter table. The drawer-2 poll interval lives on the line, which an
// unopened document does not have: setting it needs an opened document.
using SetAccess = portshell::SetAccess;
SetAccess SetAccessOf(int32_t index);

// The line's values a document answers by number. An opened document reads them from its line and
// keeps them; an unopened or closed one answers what it kept (at construction: configuration 255,
// not present, no modem bits, no polling, an empty status block).
struct KeptLineValues {
    int32_t slotConfiguration = 255;  // 102
    int32_t slotPresent = 0;          // 103
    int32_t modemStatus = 0;          // 105
    int32_t pollInterval = 0;         // 1104
    int32_t openOutputs = 0;          // 8101
    uint32_t statusBlock = 0;         // 8102
};

// The drawer kick of one document: ESC = 1, ESC p m t1 t2, with the pin and pulse times as last set.
class DrawerKick {
  public:
    static constexpr int32_t kShortestPulse = 10;  // ms
    static constexpr int32_t kLongestPulse = 510;  // ms

    using Bytes = std::array<uint8_t, kDrawerKickSize>;
    const Bytes& bytes() const { return bytes_; }

    // Property 1101: 1 selects pin 2 (m = 0x30), anything else pin 5 (m = 0x31); stores 1 or 2.
    void SetPin(int32_t number);
    // Properties 1102 and 1103: the time limited to 10..510 ms; the kick byte is the time / 2.
    void SetPulseOn(int32_t ms);
    void SetPulseOff(int32_t ms);
    // As last set: 0 until set.
    int32_t pin() const { return pin_; }
    int32_t pulseOn() const { return pulseOn_; }
    int32_t pulseOff() const { return pulseOff_; }

  private:
    Bytes bytes_ = {0x1B, 0x3D, 0x01, 0x1B, 0x70, 0x30, 0x0A, 0x28};
    int32_t pin_ = 0;
    int32_t pulseOn_ = 0;
    int32_t pulseOff_ = 0;
};

// What the printer error check looks at.
struct PrinterCondition {
    bool lineTrouble = false;  // power failed or the printer absent
    bool busy = false;         // the printer busy or CTS off
    uint32_t state = 0;        // printer-state bits
};

// The printer error check of a request for `unit` on `station` (the first that applies):
// 107 line trouble; 100003 unrecoverable; for unit 1 100006 recoverable, 202/203/204 for an empty
// journal/receipt/slip on a station that uses it, 201 cover open; 108 busy or offline; else 0.
int32_t PrinterErrorCode(const PrinterCondition& condition, int32_t unit, int32_t station);

// The power-notice busy rule: a code still 0 becomes 113 for a unit-1 request without any of the
// flags 0x02C9 while the line holds a power notice (or its notice was reported).
int32_t ApplyPowerNoticeBusy(int32_t code, uint32_t flags, int32_t unit, bool powerNoticeHeld);

// CheckHealth(1) of a document: the printer error check for `unit` on the receipt, taking neither
// the printer's flow control nor its start as trouble (only absence, power, errors, paper, cover and
// its offline state), as an OPOS result.
Outcome InternalHealth(const PrinterCondition& condition, int32_t unit);

// An error code as an OPOS result: 100003 and above 111 with the code as extended; 201..100002 114
// with the code as extended; others the code itself with extended 0.
Outcome MapErrorCode(int32_t code);

// Whether WritePort appends the confirmation request (ESC = 1, GS r 1) on a confirming model.
bool NeedsConfirmation(int32_t modelFlag, uint32_t flags);

}  // namespace escp
