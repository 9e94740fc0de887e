// The printer's device profile: the model table and the rules that turn the values read from the
// device key and its Journal, Receipt and Slip subkeys into the printer's settings and capabilities.
// The registry itself stays outside: a ProfileSource answers one key's values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/ProfileSource.h"
#include "framework/core/RegRules.h"

namespace printer {

using ::ProfileSource;

constexpr int32_t kKindThermal = 0;
constexpr int32_t kKindDotImpact = 16;

enum Variant : int32_t {
    kVariantThermal = 0,
    kVariantAsianThermal = 1,
    kVariantBrelDot = 16,
    kVariantAsianDot = 17,
    kVariantJapaneseDot = 18,
    kVariantHangulDot = 19,
};

struct PrinterModel {
    int32_t kind = kKindThermal;
    int32_t variant = kVariantThermal;
    bool IsThermal() const { return kind == kKindThermal; }
    bool operator==(const PrinterModel& o) const { return kind == o.kind && variant == o.variant; }
};

// The first keyword that the text begins with (any case) names the model; none, or no text, is Thermal.
PrinterModel ModelFromKeyword(const std::optional<std::string>& model);

constexpr int32_t kDefaultCommandTimeout = 12000;
constexpr int32_t kDefaultVersionBehavior = 1001;

// The single value rules, as the reader gives them the value.
int32_t CommandTimeoutRule(int32_t read);                             // below 500: 12000
int32_t DefaultStampRule(int32_t read, bool bitmapShift);             // outside 0..6: 1; then the shift rule
int32_t VersionBehaviorRule(const std::optional<std::string>& text);  // longer than 3, parsed, >= 1000
std::string FontNameRule(const std::optional<std::string>& text);     // kept when at most 30 long

// PrintModeFlags bits (the argument byte of the print-mode command).
constexpr uint8_t kModeJournalInvert = 0x01;
constexpr uint8_t kModeNarrowFont = 0x02;
constexpr uint8_t kModeAltAnkFont = 0x04;

struct DeviceValues {
    std::string port = "COM3";
    std::string portInitString = "19200,N,8,1";
    int32_t commandTimeout = kDefaultCommandTimeout;
    PrinterModel model;
    std::string deviceDescription;
    std::string deviceName;
    bool jrnPresent = false;
    bool recPresent = false;
    bool slpPresent = false;
    bool journalInvert = false;
    bool wrapRound = false;
    bool altAnkFont = false;
    int32_t defaultStamp = 1;
    bool bitmapShift = false;
    bool fontTypeSequence = false;
    bool resultExpand = false;
    int32_t versionBehavior = kDefaultVersionBehavior;
    std::string fontName;
    bool traceEnable = true;
    bool traceSeparate = false;
    bool traceTick = false;

    // The mode bits the profile sets at once (journal invert, alternative ANK font).
    uint8_t InitialPrintModeFlags() const;
};

extern const char kDeviceDescriptionDefault[];
extern const char kDeviceNameDefault[];
extern const char kDeviceDescriptionBrelDot[];
extern const char kDeviceNameBrelDot[];

DeviceValues ReadDeviceValues(const ProfileSource& deviceKey);

// What the model decides about character sets at OpenService.
struct CharacterSetCaps {
    int32_t capCharacterSet = 0;
    std::string fontTypefaceList;
    int32_t fontTypeCount = 0;
};
CharacterSetCaps CharacterSetCapsFor(PrinterModel model, uint32_t ansiCodePage, int32_t asianCodePage);

struct CommonCaps {
    bool concurrentJrnRec = false;
    bool concurrentJrnSlp = false;
    bool concurrentRecSlp = false;
    bool coverSensor = false;
    std::string characterSetList = "998";
    std::vector<uint32_t> characterSets;
    int32_t asianCodePage = 0;
    int32_t initialCharacterSet = 0;
};
// deviceKey null: the key could not be opened, every value takes its default.
CommonCaps ReadCommonCaps(const ProfileSource* deviceKey, PrinterModel model, uint32_t ansiCodePage);

enum class Station { kJournal, kReceipt, kSlip };

struct StationCaps {
    bool twoColor = false, barCode = false, bitmap = false, bold = false, dhigh = false, dwide = false,
         dwideDhigh = false, italic = false, emptySensor = false, nearEndSensor = false, underline = false,
         rotate180 = false, left90 = false, right90 = false, papercut = false, stamp = false,
         fullslip = false;
    std::string lineCharsList;
    std::vector<uint32_t> lineChars;
    std::string barCodeRotationList;
    int32_t slipMaxChars = 0;  // slip only: the widest line of its list
};
// stationKey null: the subkey could not be opened. previous: the station's capabilities so far (the
// slip keeps its list text when the value is missing).
StationCaps ReadStationCaps(Station station, const ProfileSource* stationKey, PrinterModel model,
                            const StationCaps& previous);

}  // namespace printer
