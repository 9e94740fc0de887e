/*
 * Converts between printer dots and MapMode units, and keeps a station's font select, line height
 * and line spacing consistent under two rule sets: the newer rules apply when version behavior is
 * above 1001. It also resolves a requested line-chars value against the printer's list, builds the
 * station format byte and measures Codabar text. ReadStationMetrics ties these together. It reads
 * a station's values from its profile key and, on a thermal printer with the station present, runs
 * the columns, spacing and height rules in that order. For the receipt, it then derives the
 * sideways line count from the resulting spacing.
 */
#include "services/printer/core/PrinterMetrics.h"

#include <algorithm>
#include <cstring>

#include "framework/core/ResultCodes.h"

namespace printer {

namespace {

// Units per 10000 dots: thermal either way, dot impact horizontal and vertical; by MapMode 1..4.
const int32_t kThermalFactor[4] = {10000, 70866, 49210, 125000};
const int32_t kDotHorizontalFactor[4] = {10000, 95811, 66535, 169000};
const int32_t kDotVerticalFactor[4] = {10000, 199842, 138879, 352500};

// A MapMode outside 1..4 gives factor 0, so conversions in both directions answer 0. Every kind
// other than thermal uses the dot-impact tables.
int32_t Factor(int32_t mapMode, int32_t kind, bool vertical) {
    if (mapMode < 1 || mapMode > 4) return 0;
    if (kind == kKindThermal) return kThermalFactor[mapMode - 1];
    return vertical ? kDotVerticalFactor[mapMode - 1] : kDotHorizontalFactor[mapMode - 1];
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool Newer(int32_t versionBehavior) {
    return versionBehavior > 1001;
}

// The older column rule's line height: the font's height on top of a spacing that may still be the
// profile's unchecked Line_Spacing, so the sum saturates.
int32_t HeightOver(int32_t spacing, int32_t fontHeight) {
    return Clamp32(int64_t{spacing} + fontHeight);
}

}  // namespace

// Integer division truncates. For example, 100 dots, thermal, MapMode 2 gives 100 * 70866 / 10000
// = 708 units.
int32_t DotsToUnits(int32_t mapMode, int32_t kind, bool vertical, int32_t dots) {
    const int32_t f = Factor(mapMode, kind, vertical);
    return Clamp32(int64_t{dots} * f / 10000);
}

// Truncation makes a round trip lossy: 708 units back give 7080000 / 70866 = 99 dots, not 100. A
// zero factor returns early, so there is no division by zero.
int32_t UnitsToDots(int32_t mapMode, int32_t kind, bool vertical, int32_t units) {
    const int32_t f = Factor(mapMode, kind, vertical);
    if (f == 0) return 0;
    return Clamp32(int64_t{units} * 10000 / f);
}

void ComputeFontMetrics(int32_t vb, MetricRule rule, int32_t value, FontMetrics& m) {
    // Under the older rules, spacing is the gap added to a 16-dot or 24-dot font, and height is
    // the font height plus that gap.
    if (!Newer(vb)) {
        switch (rule) {
            case MetricRule::kColumns:
                // A column count not in these pairs leaves m unchanged. For example, 42 selects
                // font 3 with height = spacing + 24.
                if (value == 30 || value == 32) {
                    m.fontSelect = 0;
                    m.height = HeightOver(m.spacing, 24);
                } else if (value == 40 || value == 42) {
                    m.fontSelect = 3;
                    m.height = HeightOver(m.spacing, 24);
                } else if (value == 45 || value == 48) {
                    m.fontSelect = 2;
                    m.height = HeightOver(m.spacing, 16);
                }
                return;
            case MetricRule::kHeight: {
                // The height is clamped to 16..30, and 23 is raised to 24. For example, value 20
                // with font 0 gives h = 20, which is below 24, so the font becomes 1 with spacing
                // 4.
                int32_t h = std::clamp(value, 16, 30);
                if (h == 23) h = 24;
                m.height = h;
                switch (m.fontSelect) {
                    case 0:
                    case 1:
                        if (h >= 24) {
                            m.fontSelect = 0;
                            m.spacing = h - 24;
                        } else {
                            m.fontSelect = 1;
                            m.spacing = h - 16;
                        }
                        break;
                    case 2:
                        // Font 2 caps the height at 22, and font 3 raises it to at least 24. For a
                        // font select outside 0..3, the height is stored and the spacing is left
                        // as it was.
                        if (m.height > 22) m.height = 22;
                        m.spacing = m.height - 16;
                        break;
                    case 3:
                        if (m.height < 24) m.height = 24;
                        m.spacing = m.height - 24;
                        break;
                    default:
                        break;
                }
                return;
            }
            case MetricRule::kSpacing: {
                // The gap is clamped to 0..6. For example, 9 becomes 6, and with font 3 the height
                // becomes 30.
                const int32_t s = std::clamp(value, 0, 6);
                m.spacing = s;
                if (m.fontSelect == 1 || m.fontSelect == 2) m.height = s + 16;
                if (m.fontSelect == 0 || m.fontSelect == 3) m.height = s + 24;
                return;
            }
        }
        return;
    }
    // Under the newer rules, spacing is the whole line pitch: 24..30 for the 24-dot fonts and
    // 16..22 for the 16-dot ones.
    switch (rule) {
        case MetricRule::kColumns:
            if (value == 30 || value == 32) {
                m = {0, 24, 30};
            } else if (value == 40 || value == 42) {
                m = {3, 24, 30};
            } else if (value == 45 || value == 48) {
                m = {2, 16, 22};
            }
            return;
        case MetricRule::kHeight: {
            // Any value up to 20 picks 16, and anything larger picks 24. An unchanged height
            // returns at once, leaving the spacing alone. Fonts 2 and 3 force their own height
            // whatever the value.
            const int32_t a = value <= 20 ? 16 : 24;
            if (m.height == a) return;
            m.height = a;
            switch (m.fontSelect) {
                case 0:
                case 1:
                    if (a == 24) {
                        m.fontSelect = 0;
                        m.spacing = 30;
                    } else {
                        m.fontSelect = 1;
                        m.spacing = 22;
                    }
                    break;
                case 2:
                    m.height = 16;
                    m.spacing = 22;
                    break;
                case 3:
                    m.height = 24;
                    m.spacing = 30;
                    break;
                default:
                    break;
            }
            return;
        }
        case MetricRule::kSpacing:
            // The spacing is clamped to the font's range. For example, 20 with font 0 becomes 24.
            if (m.fontSelect == 1 || m.fontSelect == 2) m.spacing = std::clamp(value, 16, 22);
            if (m.fontSelect == 0 || m.fontSelect == 3) m.spacing = std::clamp(value, 24, 30);
            return;
    }
}

// The older s is the gap (0..6) and the newer s is the pitch; both map to 15..12 lines. For
// example, a newer s of 25 gives 14, and s of 21..23 or above 28 gives 12.
int32_t GetSidewaysMaxLines(int32_t vb, int32_t s) {
    if (Newer(vb)) {
        if (s == 16 || s == 24) return 15;
        if (s == 17 || s == 25) return 14;
        if ((s >= 18 && s <= 20) || (s >= 26 && s <= 28)) return 13;
        return 12;
    }
    if (s == 0) return 15;
    if (s == 1) return 14;
    if (s >= 2 && s <= 4) return 13;
    return 12;
}

// An exact match in the list wins. Otherwise, from behavior 1002 on, the first list entry at or
// above the request (in list order) becomes the actual value. At 1002 the reported value equals
// the actual one; above 1002 it is the request, but at least 4. For example, list {30, 40},
// request 35 and behavior 1003 give actual 40 and reported 35. Entries above INT32_MAX are
// skipped.
LineCharsResolution ResolveLineChars(int32_t vb, const std::vector<uint32_t>& list, int32_t requested) {
    LineCharsResolution r;
    if (requested > 0 &&
        std::find(list.begin(), list.end(), static_cast<uint32_t>(requested)) != list.end()) {
        r.actual = r.reported = requested;
        return r;
    }
    if (vb >= 1002 && requested > 0) {
        for (const uint32_t entry : list) {
            if (entry >= static_cast<uint32_t>(requested) && entry <= INT32_MAX) {
                r.actual = static_cast<int32_t>(entry);
                r.reported = vb == 1002 ? r.actual : std::max(requested, 4);
                return r;
            }
        }
    }
    r.result = OPOS_E_ILLEGAL;
    return r;
}

// Each font has a normal width and a narrow width: fonts 0 and 1 have 30 or 32, font 2 has 45 or
// 48, and font 3 has 40 or 42. An unknown font never asks for a change.
bool NeedsFontChange(int32_t columns, int32_t fontSelect, bool narrow) {
    int32_t width = 0;
    switch (fontSelect) {
        case 0:
        case 1:
            width = 30 + (narrow ? 2 : 0);
            break;
        case 2:
            width = 45 + (narrow ? 3 : 0);
            break;
        case 3:
            width = 40 + (narrow ? 2 : 0);
            break;
        default:
            return false;
    }
    return columns != width;
}

uint8_t StationFormatByte(int32_t vb, int32_t station, int32_t fontSelect, int32_t fontType,
                          bool letterQuality, int32_t spacing) {
    // Bit 7 is set for any station but 2, bit 6 for letter quality, bits 4..5 hold the font select
    // and bit 3 marks font type 1.
    uint8_t b = 0;
    if (station != 2) b |= 0x80;
    if (letterQuality) b |= 0x40;
    b |= static_cast<uint8_t>((fontSelect & 3) << 4);
    if (fontType == 1) b |= 0x08;
    int64_t low = 0;
    if (!Newer(vb)) {
        low = spacing & 7;
    } else {
        // Widened: the caller's spacing is not bounded here.
        low = (spacing <= 20 ? int64_t{spacing} - 16 : int64_t{spacing} - 24) & 7;
    }
    return static_cast<uint8_t>(b | low);
}

// These are the narrow widths of the three font widths that NeedsFontChange checks.
bool IsNarrowColumns(int32_t c) {
    return c == 32 || c == 42 || c == 48;
}

// A null pointer answers false, and an empty string answers true.
bool IsDigitString(const char* text) {
    if (!text) return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

bool GetCodabarWidth(const char* text, int32_t* dots) {
    if (!text || !dots) return false;
    int64_t sum = 0;
    for (; *text; ++text) {
        if (std::strchr("0123456789-$\\", *text)) {
            sum += 23;
        } else if (std::strchr("ABCD+./:", *text)) {
            sum += 26;
        } else {
            return false;
        }
        // The sum saturates at INT32_MAX instead of overflowing the 32-bit result.
        sum = std::min<int64_t>(sum, INT32_MAX);
    }
    *dots = static_cast<int32_t>(sum);
    return true;
}

int32_t RoundUpEven(int32_t v) {
    // An odd value rises by one, so 41 becomes 42 and -3 becomes -2. INT32_MAX stays as it is so
    // that the result cannot overflow.
    return (v % 2 != 0 && v < INT32_MAX) ? v + 1 : v;
}

int32_t ReadStationMetrics(Station station, const ProfileSource* key, bool present, const StationCaps& caps,
                           MetricsContext& ctx, StationMetrics& m, int32_t* slipMargin) {
    // A station without a profile key gets default metrics and a zero slip margin, and still
    // succeeds.
    if (!key) {
        m = StationMetrics{};
        if (slipMargin) *slipMargin = 0;
        return OPOS_SUCCESS;
    }
    m.lineChars = key->Value("Line_Chars").GetLong();
    // A nonzero value must be positive and appear in the printer's list; otherwise the call fails
    // before any other field is read. A zero value is replaced by a default only when the station
    // is present.
    if (m.lineChars != 0) {
        if (m.lineChars < 0 || std::find(caps.lineChars.begin(), caps.lineChars.end(),
                                         static_cast<uint32_t>(m.lineChars)) == caps.lineChars.end())
            return OPOS_E_FAILURE;
    } else if (present) {
        m.lineChars = station == Station::kSlip ? 40 : 30;
    }
    if (station == Station::kSlip) {
        // For example, slip max chars 45 with 40 line chars gives margin 5; the margin never goes
        // below 0.
        if (slipMargin) *slipMargin = std::max(0, caps.slipMaxChars - m.lineChars);
        m.lineHeight = key->Value("Line_Height").GetLong();
        m.lineSpacing = key->Value("Line_Spacing").GetLong();
        m.lineWidth = key->Value("Line_Width").GetLong();
        m.letterQuality = key->Value("Print_Letter_Quality").GetLong() != 0;
        m.linesNearEndToEnd = key->Value("Line_NearEndToEnd").GetLong();
        m.maxLines = key->Value("Line_MaxLines").GetLong();
        m.sidewaysMaxLines = key->Value("Sideways_MaxLines").GetLong();
        // The slip returns here, so the font rules never run for it and its font select and font
        // type are left as they were.
        m.sidewaysMaxChars = RoundUpEven(key->Value("Sideways_MaxChars").GetLong());
        return OPOS_SUCCESS;
    }
    m.lineHeight = key->Value("Line_Height").GetLong();
    m.lineSpacing = key->Value("Line_Spacing").GetLong();
    m.lineWidth = key->Value("Line_Width").GetLong();
    // The journal reads this value as a bool, while the other stations treat any nonzero long as
    // true.
    m.letterQuality = station == Station::kJournal ? key->Value("Print_Letter_Quality").GetBool()
                                                   : key->Value("Print_Letter_Quality").GetLong() != 0;
    if (station == Station::kReceipt) {
        m.linesToPaperCut = key->Value("Line_PaperCut").GetLong();
        m.sidewaysMaxLines = key->Value("Sideways_MaxLines").GetLong();
        m.sidewaysMaxChars = RoundUpEven(key->Value("Sideways_MaxChars").GetLong());
    }
    m.fontSelect = 0;
    m.fontType = m.fontTypeKept = key->Value("Font_Type").GetLong();
    if (ctx.model.IsThermal() && present) {
        // The column and spacing rules work on a scratch height; only the height rule stores it.
        FontMetrics f{m.fontSelect, m.lineHeight, m.lineSpacing};
        // The columns rule fixes the font select. The narrow-font state is stored both in ctx and
        // in the print-mode flags so that the two stay in step.
        ComputeFontMetrics(ctx.versionBehavior, MetricRule::kColumns, m.lineChars, f);
        ctx.narrowFont = IsNarrowColumns(m.lineChars);
        ctx.printModeFlags =
            ctx.narrowFont ? (ctx.printModeFlags | kModeNarrowFont) : (ctx.printModeFlags & ~kModeNarrowFont);
        ComputeFontMetrics(ctx.versionBehavior, MetricRule::kSpacing, m.lineSpacing, f);
        f.height = m.lineHeight;
        ComputeFontMetrics(ctx.versionBehavior, MetricRule::kHeight, m.lineHeight, f);
        m.fontSelect = f.fontSelect;
        m.lineSpacing = f.spacing;
        m.lineHeight = f.height;
        // This uses the spacing after all three rules, so under the newer rules it is the pitch
        // rather than the gap.
        if (station == Station::kReceipt)
            m.sidewaysMaxLines = GetSidewaysMaxLines(ctx.versionBehavior, m.lineSpacing);
    }
    return OPOS_SUCCESS;
}

}  // namespace printer
