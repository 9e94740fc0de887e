/*
 * Turns profile texts and values into a scanner family's settings through fixed tables and rules.
 * Text lookups match the whole string, case ignored, against kTypeRows or kModelRows and fall back
 * to type 1 or the first model row. Several rules compare ScannerType values by order, so they
 * depend on the enum's numbering 1 to 8 staying as it is. CommandsFor builds each family's command
 * set from single bytes, each followed by CR.
 */
#include "services/scanner/core/ScannerProfile.h"

#include "services/scanner/core/TextRules.h"

namespace scanner {
namespace {

struct TypeRow {
    std::string_view text;
    ScannerType type;
};
// Type 1 has no row: it is what no value or an unmatched text gives.
constexpr TypeRow kTypeRows[] = {
    {"KV TABLETOP", ScannerType::kKvTabletop}, {"KV OEM", ScannerType::kKvOem},
    {"Brel HAND", ScannerType::kBrelHand},     {"Brel TABLETOP", ScannerType::kBrelTabletop},
    {"Brel ARDEN", ScannerType::kBrelArden},   {"SEI MULTI", ScannerType::kSeiMulti},
    {"CUSTOM", ScannerType::kCustom},
};

struct ModelRow {
    std::string_view model;
    ModelTexts texts;
};
// Each row holds the device description, then the device name; the first row is also the fallback
// for an unknown model.
constexpr ModelRow kModelRows[] = {
    {"KorvaneT380BT", {"Tallyra Korvane Handheld Scanner", "Korvane Handheld Scanner"}},
    {"KorvaneT2906H11", {"Tallyra Korvane Table Top Scanner", "Korvane Table Top Scanner"}},
    {"KorvaneT2906F31", {"Tallyra Korvane Handsfree Scanner", "Korvane Handsfree Scanner"}},
    {"KorvaneT410C11", {"Tallyra Korvane Handsfree Scanner", "Korvane Handsfree Scanner"}},
    {"KorvaneT410D11", {"Tallyra Korvane Table Top Scanner", "Korvane Table Top Scanner"}},
    {"KorvaneScanner", {"Korvane Table Top Scanner", "Korvane Table Top Scanner"}},
    {"KorvaneN812C", {"Tallyra Brel Presentation Scanner", "Brel Presentation Scanner"}},
    {"Brel63Q5", {"Tallyra Brel Table Top Scanner", "Brel Table Top Scanner"}},
    {"Brel7Q811", {"Tallyra Brel Table Top Scanner", "Brel Table Top Scanner"}},
    {"Brel8Q272", {"Tallyra Brel Table Top Scanner", "Brel Table Top Scanner"}},
    {"Brel8Q034", {"Tallyra Brel Handheld Scanner", "Brel Handheld Scanner"}},
    {"SumitomoTM5000", {"Tallyra Sumitomo Multi Reader", "Sumitomo Multi Reader"}},
};

// Order matters: index 0 is kCounterTotalScanningTime, type 1 keeps only it, and indexes 1 to 5
// are the counter numbers ReadStatusMessage answers for the motor, laser, ROM, RAM and ASIC
// messages.
constexpr const char* kCounterNames[] = {
    "TotalScanningTime", "MotorAlarmCount", "LaserAlarmCount",
    "ROMAlarmCount",     "RAMAlarmCount",   "ASICAlarmCount",
};
constexpr size_t kCounterNameWidth = 28;

bool SendsOwnTimeouts(ScannerType type) {
    // True for types 4 to 8, by enum order.
    return type >= ScannerType::kBrelHand;
}

Bytes Command(uint8_t byte) {
    // Every command here is one byte followed by CR.
    return Bytes{byte, kCr};
}

}  // namespace

ScannerType ScannerTypeFromText(std::optional<std::string_view> text) {
    if (!text) return ScannerType::kKvHandheld;
    for (const TypeRow& row : kTypeRows) {
        if (EqualsIgnoringCase(*text, row.text)) return row.type;
    }
    return ScannerType::kKvHandheld;
}

ModelTexts ModelFromText(std::optional<std::string_view> text) {
    if (text) {
        for (const ModelRow& row : kModelRows) {
            if (EqualsIgnoringCase(*text, row.model)) return row.texts;
        }
    }
    return kModelRows[0].texts;
}

SerialTimeouts DefaultTimeouts(ScannerType type) {
    // Example: types 1 to 3 get {10, 0, 50, 0, 0}, types 4 to 6 get {15, 5, 10, 15, 100}, and
    // types 7 and 8 get {15, 5, 10, 0, 0}.
    if (!SendsOwnTimeouts(type)) return SerialTimeouts{10, 0, 50, 0, 0};
    if (type <= ScannerType::kBrelArden) return SerialTimeouts{15, 5, 10, 15, 100};
    return SerialTimeouts{15, 5, 10, 0, 0};
}

SerialTimeouts ResolveTimeouts(ScannerType type, const SerialTimeouts& profileValues) {
    SerialTimeouts t = DefaultTimeouts(type);
    // Zero stands for a missing profile value, so a profile cannot set a time-out to 0 where the
    // default is non-zero.
    auto take = [](uint32_t& field, uint32_t value) {
        if (value != 0) field = value;
    };
    take(t.readInterval, profileValues.readInterval);
    take(t.readTotalMultiplier, profileValues.readTotalMultiplier);
    take(t.readTotalConstant, profileValues.readTotalConstant);
    take(t.writeTotalMultiplier, profileValues.writeTotalMultiplier);
    take(t.writeTotalConstant, profileValues.writeTotalConstant);
    return t;
}

uint8_t EndSentinelFromProfile(int32_t value) {
    // Only the low byte counts: 0x10A gives 0x0A, 0x100 gives 0 and so CR, and -1 gives 0xFF
    // through the unsigned cast.
    const uint8_t low = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
    return low == 0 ? kCr : low;
}

int32_t CapPowerReporting(ScannerType type) {
    return type == ScannerType::kKvHandheld ? 1 : 0;
}

std::vector<std::string> StatisticsCounterNames(ScannerType type) {
    size_t count = 0;
    // Types other than 1 and 2 keep count 0 and get an empty list.
    if (type == ScannerType::kKvHandheld) count = 1;
    if (type == ScannerType::kKvTabletop) count = 6;
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name = kCounterNames[i];
        // Padding with blanks to 28 characters; every name in the table is shorter, so none is
        // cut.
        name.resize(kCounterNameWidth, ' ');
        names.push_back(name);
    }
    return names;
}

ScannerCommands CommandsFor(ScannerType type) {
    ScannerCommands c;
    // Only types 1 to 5 get disable and enable, type 4 as letters and the others as single bytes;
    // types 6 to 8 keep them empty, which the enable and disable step builders rely on.
    if (EnabledByCommand(type)) {
        c.disable = type == ScannerType::kBrelHand ? Command('Z') : Command(0x86);
        c.enable = type == ScannerType::kBrelHand ? Command('R') : Command(0x88);
    }
    // These are filled for every family; the step builders choose which ones a family is sent.
    c.restart = Command(0x00);
    c.start = Command('j');
    c.identificationAnswer = Command('f');
    c.preEnable = Command(0xB6);
    c.scanningTimeRequest = Command('e');
    c.scanningTimeClear = Command('U');
    return c;
}

bool EnabledByCommand(ScannerType type) {
    // Types 1 to 5, by enum order.
    return type <= ScannerType::kBrelTabletop;
}

bool EnabledByLines(ScannerType type) {
    return type == ScannerType::kBrelArden;
}

bool WatchesCts(ScannerType type) {
    return type != ScannerType::kSeiMulti && type != ScannerType::kCustom;
}

}  // namespace scanner
