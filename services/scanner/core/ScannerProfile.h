// The scanner families and the profile rules: which family a ScannerType text selects, the texts a
// Model gives, the serial time-outs, the end sentinel, and each family's commands. No registry access
// here: the service object reads the values and hands them over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scanner {

// The scanner families; the number is the scanner type.
enum class ScannerType : int32_t {
    kKvHandheld = 1,  // any other ScannerType text, or none
    kKvTabletop = 2,  // "KV TABLETOP"
    kKvOem = 3,       // "KV OEM"
    kBrelHand = 4,    // "Brel HAND"
    kBrelTabletop = 5,
    kBrelArden = 6,
    kSeiMulti = 7,
    kCustom = 8,
};

constexpr ScannerType kAllScannerTypes[] = {
    ScannerType::kKvHandheld,   ScannerType::kKvTabletop, ScannerType::kKvOem,    ScannerType::kBrelHand,
    ScannerType::kBrelTabletop, ScannerType::kBrelArden,  ScannerType::kSeiMulti, ScannerType::kCustom,
};

// The whole text, without regard to case, picks the row; no value or no match is type 1.
ScannerType ScannerTypeFromText(std::optional<std::string_view> text);

struct ModelTexts {
    std::string_view deviceDescription;
    std::string_view deviceName;
};
// The whole text, without regard to case, picks the row; no value or no match keeps the first row.
ModelTexts ModelFromText(std::optional<std::string_view> text);

// The five serial time-outs in milliseconds, in the order of the profile values.
struct SerialTimeouts {
    uint32_t readInterval;
    uint32_t readTotalMultiplier;
    uint32_t readTotalConstant;
    uint32_t writeTotalMultiplier;
    uint32_t writeTotalConstant;

    bool operator==(const SerialTimeouts& o) const {
        return readInterval == o.readInterval && readTotalMultiplier == o.readTotalMultiplier &&
               readTotalConstant == o.readTotalConstant && writeTotalMultiplier == o.writeTotalMultiplier &&
               writeTotalConstant == o.writeTotalConstant;
    }
};

SerialTimeouts DefaultTimeouts(ScannerType type);

// The profile's five values as read (0 when missing); each non-zero value replaces its default.
SerialTimeouts ResolveTimeouts(ScannerType type, const SerialTimeouts& profileValues);

// The byte that ends every message: the low 8 bits of the profile value; CR when they are 0 (a
// missing value reads as 0).
uint8_t EndSentinelFromProfile(int32_t value);

// CapPowerReporting: standard (1) for type 1, none (0) for the others.
int32_t CapPowerReporting(ScannerType type);

// Statistics counters kept for the type (type 1 the first, type 2 all six, the others none), each
// name blank-padded to 28 characters.
std::vector<std::string> StatisticsCounterNames(ScannerType type);
constexpr size_t kCounterTotalScanningTime = 0;

using Bytes = std::vector<uint8_t>;
// Ends the scanners' commands and their labels.
constexpr uint8_t kCr = 0x0D;

// The commands a family understands; empty when the family has none.
struct ScannerCommands {
    Bytes disable;
    Bytes enable;
    Bytes restart;               // type 1 after a power failure
    Bytes start;                 // types 2 and 5
    Bytes identificationAnswer;  // type 2
    Bytes preEnable;             // before the enable command of types 2 and 5, and of every type
                                 // that announces itself while enabled
    Bytes scanningTimeRequest;   // type 2 at disable
    Bytes scanningTimeClear;     // type 2 after the answer
};
ScannerCommands CommandsFor(ScannerType type);

// Whether the family is switched on and off by commands (types 1 to 5), by DTR and RTS (type 6) or
// not at all (7 and 8); and whether Claim looks at CTS (all but 7 and 8).
bool EnabledByCommand(ScannerType type);
bool EnabledByLines(ScannerType type);
bool WatchesCts(ScannerType type);

}  // namespace scanner
