/*
 * Turns numeric OPOS codes into short names for the transcript. One table, kNames, holds every
 * name, each tagged with a Kind and either one device class or every class, and Find scans it for
 * the first entry matching kind, class and value. The power supply's status word and the MSR's
 * per-track codes are split into bits or bytes and named piece by piece, and a piece without a
 * name leaves the whole code unnamed. The public text functions join code and name through
 * WithName, so a code without a name prints as its bare number.
 */
#include "demo/core/CodeNames.h"

#include <cstdio>

#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"
#include "services/drawerpower/core/BoardStatus.h"
#include "services/portprinter/core/PrinterStatus.h"
#include "services/scanner/core/Labels.h"
#include "services/wedge/keylock/core/KeylockSection.h"
#include "services/wedge/msr/core/TrackChecks.h"

namespace demo {
namespace {

// Kind keeps the value spaces apart, because one number means different things in each: 1 is
// "drawer open" as a CashDrawer status update but "output" as an error locus.
enum class Kind {
    kResult,
    kPowerState,   // PowerState, and the status updates that report it
    kKeyPosition,  // KeyPosition, and the keylock's status updates
    kStatusUpdate,
    kPowerBit,
    kScanDataType,
    kExtended,
    kTrackError,
    kLocus,
};

// deviceClass is matched against the caller's class string exactly, character for character.
struct Name {
    Kind kind;
    const char* deviceClass;  // nullptr: every class
    int32_t value;
    const char* name;
};

// Codes the system names among its own constants take those; the others are the OPOS values.
const Name kNames[] = {
    {Kind::kResult, nullptr, OPOS_E_CLOSED, "closed"},
    {Kind::kResult, nullptr, OPOS_E_CLAIMED, "claimed"},
    {Kind::kResult, nullptr, OPOS_E_NOTCLAIMED, "not claimed"},
    {Kind::kResult, nullptr, OPOS_E_NOSERVICE, "no service"},
    {Kind::kResult, nullptr, OPOS_E_DISABLED, "disabled"},
    {Kind::kResult, nullptr, OPOS_E_ILLEGAL, "illegal"},
    {Kind::kResult, nullptr, OPOS_E_NOHARDWARE, "no hardware"},
    {Kind::kResult, nullptr, OPOS_E_OFFLINE, "offline"},
    {Kind::kResult, nullptr, OPOS_E_NOEXIST, "does not exist"},
    {Kind::kResult, nullptr, OPOS_E_EXISTS, "exists"},
    {Kind::kResult, nullptr, OPOS_E_FAILURE, "failure"},
    {Kind::kResult, nullptr, OPOS_E_TIMEOUT, "timeout"},
    {Kind::kResult, nullptr, OPOS_E_BUSY, "busy"},
    {Kind::kResult, nullptr, OPOS_E_EXTENDED, "extended"},

    // Power reporting, every class.
    {Kind::kPowerState, nullptr, opos::kPowerUnknown, "unknown"},
    {Kind::kPowerState, nullptr, opos::kPowerOnline, "online"},
    {Kind::kPowerState, nullptr, 2002, "off"},
    {Kind::kPowerState, nullptr, 2003, "offline"},
    {Kind::kPowerState, nullptr, opos::kPowerOffOffline, "off/offline"},

    {Kind::kKeyPosition, "Keylock", keylock::kPositionLocked, "locked"},
    {Kind::kKeyPosition, "Keylock", keylock::kPositionNormal, "normal"},
    {Kind::kKeyPosition, "Keylock", keylock::kPositionSupervisor, "supervisor"},

    {Kind::kStatusUpdate, "CashDrawer", 0, "drawer closed"},
    {Kind::kStatusUpdate, "CashDrawer", 1, "drawer open"},

    {Kind::kStatusUpdate, "POSPrinter", portprinter::kStatusCoverOpen, "cover open"},
    {Kind::kStatusUpdate, "POSPrinter", portprinter::kStatusCoverOk, "cover closed"},
    {Kind::kStatusUpdate, "POSPrinter", 21, "journal empty"},
    {Kind::kStatusUpdate, "POSPrinter", 22, "journal near end"},
    {Kind::kStatusUpdate, "POSPrinter", 23, "journal paper ok"},
    {Kind::kStatusUpdate, "POSPrinter", portprinter::kStatusRecEmpty, "receipt empty"},
    {Kind::kStatusUpdate, "POSPrinter", portprinter::kStatusRecNearEmpty, "receipt near end"},
    {Kind::kStatusUpdate, "POSPrinter", portprinter::kStatusRecPaperOk, "receipt paper ok"},
    {Kind::kStatusUpdate, "POSPrinter", 1001, "idle"},

    // The power supply unit reports its power status word: one name per bit.
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerCpuFan, "CPU fan alarm"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerFan, "fan alarm"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerDumpSwitch, "dump switch"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerAcFail, "AC failure"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerMainBatteryLow, "main battery low"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerLithiumBatteryLow, "lithium battery low"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerChargeError, "charge error"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerChassisFan, "chassis fan alarm"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerWarningExpired, "shutdown warning expired"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerSoftDump, "soft dump"},
    {Kind::kPowerBit, "KvPowerSupplyUnit", drawerpower::kPowerFanType3, "power fan alarm"},

    {Kind::kScanDataType, "Scanner", scanner::symbology::kUpca, "UPC-A"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kUpce, "UPC-E"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kEan8, "EAN-8"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kEan13, "EAN-13"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kInterleaved2of5, "Interleaved 2 of 5"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kCodabar, "Codabar"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kCode39, "Code 39"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kCode93, "Code 93"},
    {Kind::kScanDataType, "Scanner", scanner::symbology::kCode128, "Code 128"},

    {Kind::kExtended, "POSPrinter", portprinter::kExtendedCoverOpen, "cover open"},
    {Kind::kExtended, "POSPrinter", portprinter::kExtendedJrnEmpty, "journal empty"},
    {Kind::kExtended, "POSPrinter", portprinter::kExtendedRecEmpty, "receipt empty"},
    {Kind::kExtended, "POSPrinter", portprinter::kExtendedSlpEmpty, "slip empty"},

    // A failed track of a card, alone or one per byte (track 1 in the lowest).
    {Kind::kTrackError, "MSR", msr::OPOS_EMSR_START, "start sentinel error"},
    {Kind::kTrackError, "MSR", msr::OPOS_EMSR_END, "end sentinel error"},
    {Kind::kTrackError, "MSR", msr::OPOS_EMSR_PARITY, "parity error"},
    {Kind::kTrackError, "MSR", msr::OPOS_EMSR_LRC, "LRC error"},

    {Kind::kLocus, nullptr, 1, "output"},
    {Kind::kLocus, nullptr, 2, "input"},
    {Kind::kLocus, nullptr, 3, "input data"},
};

// A 32-bit code holds four bytes, so tracks 1 to 4 each get one.
constexpr size_t kTracks = 4;

// An entry applies when its kind matches and it is either for every class or names exactly this
// class.
bool AppliesTo(const Name& entry, Kind kind, const std::string& deviceClass) {
    return entry.kind == kind && (entry.deviceClass == nullptr || deviceClass == entry.deviceClass);
}

// The first matching entry wins; the empty result is what every caller reads as "no name".
std::string Find(Kind kind, const std::string& deviceClass, int32_t value) {
    for (const Name& entry : kNames) {
        if (AppliesTo(entry, kind, deviceClass) && entry.value == value) return entry.name;
    }
    return {};
}

// `digits` is the minimum, zero-padded width: Hex(0xCB00, 4) gives "0xCB00" and Hex(0xA2, 2) gives
// "0xA2". Sixteen chars hold "0x", eight hex digits and the terminator.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// The byte of track `track` (from 1) of a code that holds one byte per track.
uint32_t TrackByte(int32_t packed, size_t track) {
    // Track 1 is the lowest byte: for 0xCB00, track 2 shifts right by 8 and masks, giving 0xCB.
    return (static_cast<uint32_t>(packed) >> (8 * (track - 1))) & 0xFF;
}

// The power status word: the names of its bits.
std::string PowerBits(const std::string& deviceClass, int32_t word) {
    // Zero has no bits to name, so it gets its own name instead of an empty one.
    if (word == 0) return "all clear";
    std::string names;
    uint32_t named = 0;
    for (const Name& entry : kNames) {
        const uint32_t bit = static_cast<uint32_t>(entry.value);
        if (!AppliesTo(entry, Kind::kPowerBit, deviceClass) || (static_cast<uint32_t>(word) & bit) == 0)
            continue;
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
        // `named` gathers only the bits that found a name. For 0x808, bit 0x8 is named "AC
        // failure" but 0x800 is not, so named is 0x8, differs from the word, and the event prints
        // as a bare 2056.
        named |= bit;
    }
    // A bit the table does not know leaves the word unnamed rather than half named.
    return named == static_cast<uint32_t>(word) ? names : std::string();
}

}  // namespace

std::string ResultCodeName(int32_t result) {
    // Result codes are the same for every class, so no class is passed.
    return Find(Kind::kResult, {}, result);
}

std::string StatusUpdateName(const std::string& deviceClass, int32_t status) {
    // Power states are tried first for every class, since every class reports power through status
    // updates; the value kPowerUnknown is skipped here so it falls through to the class's own
    // names.
    if (status != opos::kPowerUnknown) {
        const std::string power = Find(Kind::kPowerState, deviceClass, status);
        if (!power.empty()) return "power " + power;
    }
    // Keylock and the power supply unit have their own kinds; every other class uses
    // kStatusUpdate, e.g. POSPrinter 25 gives "receipt near end".
    if (deviceClass == "Keylock") return Find(Kind::kKeyPosition, deviceClass, status);
    if (deviceClass == "KvPowerSupplyUnit") return PowerBits(deviceClass, status);
    return Find(Kind::kStatusUpdate, deviceClass, status);
}

std::string PropertyText(const std::string& deviceClass, const std::string& property, int32_t value) {
    // POSKeyData skips WithName because its text already carries the value, in hexadecimal.
    if (property == "POSKeyData") return PosKeyDataText(value);
    std::string name;
    // Only these four properties are named, and the class still filters: KeyPosition 2 of a
    // POSPrinter stays "2".
    if (property == "PowerState") name = Find(Kind::kPowerState, deviceClass, value);
    if (property == "KeyPosition") name = Find(Kind::kKeyPosition, deviceClass, value);
    if (property == "PowerStatus") name = PowerBits(deviceClass, value);
    if (property == "ScanDataType") name = Find(Kind::kScanDataType, deviceClass, value);
    return WithName(value, name);
}

std::string DataEventName(const std::string& deviceClass, int32_t status) {
    // A status of 0 has no name for any class.
    if (status == 0) return {};
    if (deviceClass == "MSR") {
        // One length byte per track read.
        std::string lengths;
        // For 7720 = 0x1E28, track 1's byte 0x28 gives 40 bytes and track 2's 0x1E gives 30;
        // tracks 3 and 4 are 0 and skipped. The "= " start lets WithName print "7720 = 0x1E28:
        // ...".
        for (size_t track = 1; track <= kTracks; ++track) {
            const uint32_t length = TrackByte(status, track);
            if (length == 0) continue;
            lengths += (lengths.empty() ? "" : ", ") + std::string("track ") + std::to_string(track) + " " +
                       std::to_string(length) + " bytes";
        }
        return "= " + Hex(static_cast<uint32_t>(status), 4) + ": " + lengths;
    }
    // The keyboard and the scale only label what the data is; other classes get no name.
    if (deviceClass == "POSKeyboard") return "key data";
    if (deviceClass == "Scale") return "weight";
    return {};
}

std::string ExtendedName(const std::string& deviceClass, int32_t extended) {
    if (extended == 0) return {};
    // The class's own extended codes come first; only the MSR goes on to its track codes.
    const std::string name = Find(Kind::kExtended, deviceClass, extended);
    if (!name.empty() || deviceClass != "MSR") return name;
    // The card's code, or one code per failed track.
    const std::string single = Find(Kind::kTrackError, deviceClass, extended);
    if (!single.empty()) return single;
    std::string tracks;
    for (size_t track = 1; track <= kTracks; ++track) {
        const uint32_t code = TrackByte(extended, track);
        if (code == 0) continue;
        const std::string trackName = Find(Kind::kTrackError, deviceClass, static_cast<int32_t>(code));
        // One nonzero byte without a name leaves the whole code unnamed: 0x6F00 prints as the bare
        // 28416.
        if (trackName.empty()) return {};
        tracks +=
            (tracks.empty() ? "" : ", ") + std::string("track ") + std::to_string(track) + " " + trackName;
    }
    // 0xCB00 gives "= 0xCB00 track 2 parity error".
    return "= " + Hex(static_cast<uint32_t>(extended), 4) + " " + tracks;
}

std::string ErrorLocusName(int32_t locus) {
    // Loci are shared by every class, so no class is passed.
    return Find(Kind::kLocus, {}, locus);
}

std::string WithName(int32_t value, const std::string& name) {
    return name.empty() ? std::to_string(value) : std::to_string(value) + " " + name;
}

std::string ResultText(const std::string& deviceClass, int32_t result, int32_t extended) {
    std::string text = WithName(result, ResultCodeName(result));
    // Extended is appended only when nonzero, so a plain success reads "0".
    if (extended != 0) text += " (extended " + WithName(extended, ExtendedName(deviceClass, extended)) + ")";
    return text;
}

std::string StatusUpdateText(const std::string& deviceClass, int32_t status) {
    return "StatusUpdateEvent(" + WithName(status, StatusUpdateName(deviceClass, status)) + ")";
}

std::string DataEventText(const std::string& deviceClass, int32_t status) {
    return "DataEvent(" + WithName(status, DataEventName(deviceClass, status)) + ")";
}

std::string ErrorEventText(const std::string& deviceClass, int32_t result, int32_t extended, int32_t locus) {
    // Unlike ResultText, the extended code is printed even when it is 0.
    return "ErrorEvent(ResultCode " + WithName(result, ResultCodeName(result)) + ", extended " +
           WithName(extended, ExtendedName(deviceClass, extended)) + ", locus " +
           WithName(locus, ErrorLocusName(locus)) + ")";
}

std::string PosKeyDataText(int32_t data) {
    const uint32_t value = static_cast<uint32_t>(data);
    const uint32_t high = value >> 16;
    std::string text = Hex(value, 8) + " (key code ";
    // A zero high word means the value is the key code alone: 2017 gives "0x000007E1 (key code
    // 2017)".
    if (high == 0) return text + std::to_string(value) + ")";
    // The key code in the high word, 0xE000 with the key's break code in the low.
    const uint32_t breakCode = value & 0xFF;
    return text + std::to_string(high) + ", break code " + Hex(breakCode, 2) + " of scan code " +
           Hex(breakCode & 0x7F, 2) + ")";
}

}  // namespace demo
