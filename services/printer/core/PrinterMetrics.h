// Line metrics of the printer stations: unit conversion by MapMode, the rules that tie a thermal
// station's column count, font, line height and line spacing together (older rules up to
// VersionBehavior 1001, newer above), the station-format byte, and the station metrics the first
// enable reads from the profile.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "services/printer/core/PrinterProfile.h"

namespace printer {

// Map modes 1 dots, 2 twips, 3 0.001 inch, 4 0.01 mm. A MapMode outside 1..4 converts to 0.
int32_t DotsToUnits(int32_t mapMode, int32_t kind, bool vertical, int32_t dots);
int32_t UnitsToDots(int32_t mapMode, int32_t kind, bool vertical, int32_t units);

// A thermal station's font selection (0..3), line height and line spacing in dots.
struct FontMetrics {
    int32_t fontSelect = 0;
    int32_t height = 0;
    int32_t spacing = 0;
};

enum class MetricRule { kColumns = 0, kHeight = 1, kSpacing = 2 };

// Applies one rule with the value to the metrics, older or newer by versionBehavior.
void ComputeFontMetrics(int32_t versionBehavior, MetricRule rule, int32_t value, FontMetrics& metrics);

int32_t GetSidewaysMaxLines(int32_t versionBehavior, int32_t spacing);

// Resolves a requested column count against the station's ascending list. 0 with actual (the count
// the printer uses) and reported (the count LineChars reads) set, or 106.
struct LineCharsResolution {
    int32_t result = 0;
    int32_t actual = 0;
    int32_t reported = 0;
};
LineCharsResolution ResolveLineChars(int32_t versionBehavior, const std::vector<uint32_t>& list,
                                     int32_t requested);

bool NeedsFontChange(int32_t columns, int32_t fontSelect, bool narrow);

// The argument byte of the station-format command (1 journal, 2 receipt).
uint8_t StationFormatByte(int32_t versionBehavior, int32_t station, int32_t fontSelect, int32_t fontType,
                          bool letterQuality, int32_t spacing);

bool IsNarrowColumns(int32_t columns);  // 32, 42 or 48

bool IsDigitString(const char* text);
// Sum of the Codabar character widths in dots; false (dots untouched) for no text or another character.
bool GetCodabarWidth(const char* text, int32_t* dots);

struct StationMetrics {
    int32_t lineChars = 0;
    int32_t lineHeight = 0;
    int32_t lineSpacing = 0;
    int32_t lineWidth = 0;
    bool letterQuality = false;
    int32_t fontSelect = 0;
    int32_t fontType = 0;
    int32_t fontTypeKept = 0;
    int32_t linesToPaperCut = 0;    // receipt
    int32_t linesNearEndToEnd = 0;  // slip
    int32_t maxLines = 0;           // slip
    int32_t sidewaysMaxLines = 0;   // receipt, slip
    int32_t sidewaysMaxChars = 0;   // receipt, slip
};

int32_t RoundUpEven(int32_t value);

// Context of the first enable: who the printer is and the printer-wide narrow font.
struct MetricsContext {
    PrinterModel model;
    int32_t versionBehavior = kDefaultVersionBehavior;
    bool narrowFont = false;
    uint8_t printModeFlags = 0;
};

// Reads a station's metrics (stationKey null: the subkey could not be opened). Answers 0, or 111 when
// Line_Chars is not in the list (the metrics after it keep their earlier values). slipMargin is set
// for the slip only.
int32_t ReadStationMetrics(Station station, const ProfileSource* stationKey, bool present,
                           const StationCaps& caps, MetricsContext& context, StationMetrics& metrics,
                           int32_t* slipMargin = nullptr);

}  // namespace printer
