/*
 * Turns profile values, unit numbers and property arguments into the decisions a document makes,
 * with no line or thread involved. Profile reads fall back to the defaults held in a fresh
 * DocumentProfile. The printer error check feeds the power-notice rule and then MapErrorCode to
 * give an OPOS result. DrawerKick keeps its escape bytes in step with each setter, so bytes()
 * always matches the stored pin and pulse times.
 */
#include "portservers/printer/core/DocumentRules.h"

#include <algorithm>
#include <cctype>

namespace escp {
namespace {

// Treats an empty string like a missing one, so a blank registry value still takes the fallback.
std::string TextOr(const ProfileSource& key, std::string_view name, std::string_view fallback) {
    std::optional<std::string> text = key.GetString(name);
    return text && !text->empty() ? std::move(*text) : std::string(fallback);
}

// The limit itself is accepted. Command_Timeout 100 is kept, while 99 gives the default 12000.
int32_t AtLeastOr(const ProfileSource& key, std::string_view name, int32_t limit, int32_t fallback) {
    const int32_t read = key.GetLong(name);
    return read < limit ? fallback : read;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Indexed directly by unit number, so the order must match units 0..4.
constexpr std::array<std::string_view, kUnitCount> kUnitCodes = {"FIT", "PRT", "DSP", "DR1", "DR2"};

}  // namespace

std::string_view UnitCode(int32_t unit) {
    return IsDocumentUnit(unit) ? kUnitCodes[static_cast<size_t>(unit)] : std::string_view();
}

// Matches a substring anywhere and tests COM first. "USB001" gives 2, and a name with none of the
// three counts as COM (0).
int32_t PortKindOf(std::string_view port) {
    if (port.find("COM") != std::string_view::npos) return 0;
    if (port.find("LPT") != std::string_view::npos) return 1;
    if (port.find("USB") != std::string_view::npos) return 2;
    return 0;
}

// The default model "PX520PRT" contains "PX520" and so gives 0.
int32_t ModelFlagOf(std::string_view model) {
    return model.find("PX520") != std::string_view::npos ? 0 : 256;
}

// portKind and modelFlag are derived only after port and model are read, so they follow the
// registry values rather than the defaults.
DocumentProfile ReadDocumentProfile(const ProfileSource& key) {
    DocumentProfile p;
    p.port = TextOr(key, "Port", p.port);
    p.portKind = PortKindOf(p.port);
    p.initString = TextOr(key, "Port_Initialize_String", p.initString);
    p.commandTimeout = AtLeastOr(key, "Command_Timeout", 100, p.commandTimeout);
    p.offlineTimeout = AtLeastOr(key, "Offline_Timeout", 100, p.offlineTimeout);
    p.messageInterval = AtLeastOr(key, "Message_Interval", 50, p.messageInterval);
    p.model = TextOr(key, "Model", p.model);
    p.modelFlag = ModelFlagOf(p.model);
    const std::optional<std::string> statusMode = key.GetString("Status_Mode");
    // A missing Status_Mode, or any value other than "Invert", leaves the sense normal.
    p.drawerSenseNormal = !(statusMode && EqualsIgnoringCase(*statusMode, "Invert"));
    p.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    p.traceSeparate = key.GetBool("Trace_Separate");
    p.traceTick = key.GetBool("Trace_Tick");
    return p;
}

// For a unit outside 0..4 UnitCode is empty, so the name is the port alone.
std::string DocumentTraceName(std::string_view port, int32_t unit) {
    std::string name(port);
    name += UnitCode(unit);
    return name;
}

SetAccess SetAccessOf(int32_t index) {
    switch (index) {
        case 4:  // FreezeEvents
        case prop::kPinSelection:
        case prop::kPulseOnTime:
        case prop::kPulseOffTime:
            return SetAccess::Always;
        case 2:    // DataEventEnabled
        case 3:    // DeviceEnabled
        case 10:   // AutoDisable
        case 104:  // ResponseEnabled
        case prop::kDrawer2PollInterval:
            return SetAccess::NeedsOpened;
        default:
            return SetAccess::Refused;
    }
}

// bytes_[5] is the m byte of ESC p. Any number but 1 selects 0x31 and is stored as 2.
void DrawerKick::SetPin(int32_t number) {
    pin_ = number == 1 ? 1 : 2;
    bytes_[5] = number == 1 ? 0x30 : 0x31;
}

namespace {
int32_t ClampPulse(int32_t ms) {
    return std::clamp(ms, DrawerKick::kShortestPulse, DrawerKick::kLongestPulse);
}
}  // namespace

// The time is clamped before halving, so the byte stays within 5..255. For example, 5 ms becomes
// 10 ms and byte 5, while 100 ms gives byte 50.
void DrawerKick::SetPulseOn(int32_t ms) {
    pulseOn_ = ClampPulse(ms);
    bytes_[6] = static_cast<uint8_t>(pulseOn_ / 2);
}

void DrawerKick::SetPulseOff(int32_t ms) {
    pulseOff_ = ClampPulse(ms);
    bytes_[7] = static_cast<uint8_t>(pulseOff_ / 2);
}

// The order decides which code wins. A unit-1 request on station 2 with both an empty receipt and
// an open cover gets kExtReceiptEmpty. A drawer unit only sees line trouble, unrecoverable, busy
// and offline.
int32_t PrinterErrorCode(const PrinterCondition& c, int32_t unit, int32_t station) {
    const bool printer = unit == kUnitPrinter;
    if (c.lineTrouble) return 107;
    if (c.state & kStateUnrecoverable) return kExtUnrecoverable;
    if (printer && (c.state & kStateRecoverable)) return kExtRecoverable;
    if (printer && (station & 1) && (c.state & kStateJournalEmpty)) return 202;
    if (printer && (station & 2) && (c.state & kStateReceiptEmpty)) return kExtReceiptEmpty;
    if (printer && (station & 4) && (c.state & kStateSlipEmpty)) return 204;
    if (printer && (c.state & kStateCoverOpen)) return kExtCoverOpen;
    if (c.busy || (c.state & kStateOffline)) return 108;
    return 0;
}

// This only replaces a code of 0, so a real printer error is never hidden behind 113.
int32_t ApplyPowerNoticeBusy(int32_t code, uint32_t flags, int32_t unit, bool powerNoticeHeld) {
    if (code == 0 && (flags & kFlagPowerNoticeExempt) == 0 && unit == kUnitPrinter && powerNoticeHeld) {
        return 113;
    }
    return code;
}

// For example, 203 becomes {114, 203}, 100003 becomes {111, 100003}, and 108 becomes {108, 0}.
Outcome MapErrorCode(int32_t code) {
    if (code >= kExtUnrecoverable) return {111, code};
    if (code >= 201) return {114, code};
    return {code, 0};
}

// Only busy is cleared, so an offline state bit still yields 108. Because station 2 is fixed,
// journal and slip paper states never affect the result.
Outcome InternalHealth(const PrinterCondition& condition, int32_t unit) {
    PrinterCondition health = condition;
    health.busy = false;
    constexpr int32_t kReceiptStation = 2;
    return MapErrorCode(PrinterErrorCode(health, unit, kReceiptStation));
}

// Flags 0x0002 alone give true. 0x0002|0x0010 gives false unless kFlagConfirmWanted, or
// kFlagLastOfTransaction together with 0x0010, is also set.
bool NeedsConfirmation(int32_t modelFlag, uint32_t flags) {
    if (modelFlag == 0) return false;
    if (flags & kFlagConfirmWanted) return true;
    if ((flags & 0x0002) && !(flags & (0x0010 | 0x0020))) return true;
    return (flags & kFlagLastOfTransaction) && (flags & (0x0004 | 0x0010 | 0x0020));
}

}  // namespace escp
