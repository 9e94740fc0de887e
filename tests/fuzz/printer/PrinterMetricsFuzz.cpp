// The station metrics the first enable reads from a subkey of any values, and the metric rules on
// any numbers: the thermal line rules end inside their font's ranges for every version behaviour,
// the station-format byte carries what it was given, unit conversions come back within a dot, a
// resolved column count is one of the list, and the Codabar width is the sum of its characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/printer/core/PrinterMetrics.h"
#include "tests/fuzz/printer/FuzzProfileKey.h"

namespace {

using namespace printer;
using printerfuzz::FuzzProfileKey;

// Aborts rather than throwing, so libFuzzer reports any broken rule as a crash and keeps the input
// that caused it.
void Require(bool condition) {
    if (!condition) std::abort();
}

// One model is picked from this table by index; the two thermal entries reach the thermal line
// checks, while the dot-impact entry must leave the print-mode flags alone.
const PrinterModel kModels[] = {
    {kKindThermal, kVariantThermal}, {kKindThermal, kVariantAsianThermal}, {kKindDotImpact, kVariantBrelDot}};

// Half the time a version behaviour in 1000..1004, which spans the 1001 boundary the rules split
// on; otherwise any int32, negatives and extremes included.
int32_t VersionBehaviorFrom(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(1000, 1004) : in.ConsumeIntegral<int32_t>();
}

// Negative values are rejected before the cast, so -1 cannot turn into 4294967295 and match a list
// entry.
bool Listed(const std::vector<uint32_t>& list, int32_t value) {
    return value >= 0 && std::find(list.begin(), list.end(), static_cast<uint32_t>(value)) != list.end();
}

// Font selection, height and spacing as the thermal rules leave them.
void RequireThermalLine(int32_t versionBehavior, int32_t fontSelect, int32_t height, int32_t spacing) {
    Require(fontSelect >= 0 && fontSelect <= 3);
    // Above 1001 the height is 16 or 24 and the spacing is 16..30; at 1001 and below the height is
    // 16..30 and the spacing 0..6. So version 1002 with height 24 and spacing 24 passes, while
    // version 1000 with the same values fails on spacing.
    if (versionBehavior > 1001) {
        Require(height == 16 || height == 24);
        Require(spacing >= 16 && spacing <= 30);
    } else {
        Require(height >= 16 && height <= 30);
        Require(spacing >= 0 && spacing <= 6);
    }
}

// Caps always come from the fuzzed key, but the metrics read gets the key or, one input in eight,
// no key at all, so both the defaulting path and the configured path are checked against the same
// caps.
void CheckStationMetrics(FuzzedDataProvider& in) {
    const Station station = static_cast<Station>(in.ConsumeIntegralInRange(0, 2));
    const bool present = in.ConsumeBool();
    MetricsContext ctx;
    ctx.model = kModels[in.ConsumeIntegralInRange<size_t>(0, std::size(kModels) - 1)];
    ctx.versionBehavior = VersionBehaviorFrom(in);
    ctx.printModeFlags = in.ConsumeIntegral<uint8_t>();
    // Kept so that later checks can prove only the narrow-font bit was allowed to change.
    const uint8_t flagsBefore = ctx.printModeFlags;
    const bool withKey = in.ConsumeIntegralInRange(0, 7) != 0;
    FuzzProfileKey key(in);
    const StationCaps caps = ReadStationCaps(station, &key, ctx.model, StationCaps{});

    StationMetrics m;
    // Starts at -1 so an untouched margin stays visible: no key must set it to 0, and a non-slip
    // station must leave it at -1.
    int32_t margin = -1;
    const int32_t result =
        ReadStationMetrics(station, withKey ? &key : nullptr, present, caps, ctx, m, &margin);
    if (!withKey) {
        Require(result == 0 && m.lineChars == 0 && m.lineHeight == 0 && margin == 0);
        return;
    }
    const int32_t configured = key.GetLong("Line_Chars");
    // A Line_Chars of 0 means unset; a nonzero value that is not in the caps list must fail with
    // 111, and anything else must succeed.
    Require(result == ((configured != 0 && !Listed(caps.lineChars, configured)) ? 111 : 0));
    if (result != 0) return;
    // Configured count first, then the present-station default of 40 for slip or 30 otherwise,
    // then 0; a present receipt with Line_Chars 0 must give 30.
    Require(m.lineChars == (configured != 0 ? configured
                            : present       ? (station == Station::kSlip ? 40 : 30)
                                            : 0));
    if (station == Station::kSlip) {
        // The slip margin is what the widest slip line has left over, floored at zero:
        // slipMaxChars 45 with 40 columns gives 5, and 30 with 40 columns gives 0.
        Require(margin == std::max(0, caps.slipMaxChars - m.lineChars));
    } else {
        Require(margin == -1);
    }
    Require(m.sidewaysMaxChars % 2 == 0 || m.sidewaysMaxChars == INT32_MAX);
    // Slip, a dot-impact model or an absent station must leave every print-mode flag as given;
    // only a present thermal receipt or journal reaches the line rules.
    if (station == Station::kSlip || !ctx.model.IsThermal() || !present) {
        Require(ctx.printModeFlags == flagsBefore);
        return;
    }
    RequireThermalLine(ctx.versionBehavior, m.fontSelect, m.lineHeight, m.lineSpacing);
    Require(ctx.narrowFont == IsNarrowColumns(m.lineChars));
    Require(((ctx.printModeFlags & kModeNarrowFont) != 0) == ctx.narrowFont);
    Require((ctx.printModeFlags & ~kModeNarrowFont) == (flagsBefore & ~kModeNarrowFont));
    // Only the receipt is bounded here; the journal's sideways line count is not checked.
    if (station == Station::kReceipt) Require(m.sidewaysMaxLines >= 12 && m.sidewaysMaxLines <= 15);
}

// The rules from any metrics: no overflow; from a font selection they know, inside its ranges.
void CheckFontRules(FuzzedDataProvider& in) {
    const int32_t vb = VersionBehaviorFrom(in);
    FontMetrics m;
    // Half the time a known font selection 0..3; otherwise any int32, where the rules only have to
    // avoid overflow.
    m.fontSelect = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 3) : in.ConsumeIntegral<int32_t>();
    m.height = in.ConsumeIntegral<int32_t>();
    m.spacing = in.ConsumeIntegral<int32_t>();
    const bool known = m.fontSelect >= 0 && m.fontSelect <= 3;
    const MetricRule rule = static_cast<MetricRule>(in.ConsumeIntegralInRange(0, 2));
    const int32_t value = in.ConsumeIntegral<int32_t>();
    const FontMetrics before = m;
    ComputeFontMetrics(vb, rule, value, m);
    // The column rule acts only on 30, 32, 40, 42, 45 and 48; any other value must leave all three
    // metrics unchanged.
    if (rule == MetricRule::kColumns) {
        const bool columns =
            value == 30 || value == 32 || value == 40 || value == 42 || value == 45 || value == 48;
        if (!columns)
            Require(m.fontSelect == before.fontSelect && m.height == before.height &&
                    m.spacing == before.spacing);
        // Below 40 selects font 0, 40..44 font 3, and 45 and up font 2; for example 42 gives font
        // 3.
        if (columns) Require(m.fontSelect == (value < 40 ? 0 : value < 45 ? 3 : 2));
        if (columns && vb > 1001) RequireThermalLine(vb, m.fontSelect, m.height, m.spacing);
    } else if (known && rule == MetricRule::kSpacing && vb <= 1001) {
        RequireThermalLine(vb, m.fontSelect, m.height, m.spacing);
    } else if (known && rule == MetricRule::kHeight && vb <= 1001) {
        RequireThermalLine(vb, m.fontSelect, m.height, m.spacing);
    }
    (void)GetSidewaysMaxLines(vb, m.spacing);

    const int32_t station = in.ConsumeIntegralInRange(0, 4);
    const int32_t fontType = in.ConsumeIntegralInRange(0, 2);
    const bool letterQuality = in.ConsumeBool();
    const uint8_t b = StationFormatByte(vb, station, m.fontSelect, fontType, letterQuality, m.spacing);
    // 16 and 24 are multiples of 8: the low bits are the spacing's either way.
    Require((b & 0x07) == (m.spacing & 7));
    // Bit 7 is clear only for station 2, bit 6 is letter quality, bits 4..5 are the low two bits
    // of the font selection, and bit 3 is set only for font type 1.
    Require(((b & 0x80) != 0) == (station != 2) && ((b & 0x40) != 0) == letterQuality);
    Require(((b >> 4) & 3) == (m.fontSelect & 3) && ((b & 0x08) != 0) == (fontType == 1));
}

void CheckConversions(FuzzedDataProvider& in) {
    const int32_t mapMode = in.ConsumeIntegralInRange(0, 5);
    const int32_t kind = in.ConsumeBool() ? kKindThermal : kKindDotImpact;
    const bool vertical = in.ConsumeBool();
    const int32_t dots = in.ConsumeIntegral<int32_t>();
    const int32_t units = DotsToUnits(mapMode, kind, vertical, dots);
    const int32_t back = UnitsToDots(mapMode, kind, vertical, units);
    // Map modes outside 1..4 convert nothing, so both directions must give 0.
    if (mapMode < 1 || mapMode > 4) {
        Require(units == 0 && back == 0);
    } else if (dots > -INT32_MAX / 36 && dots < INT32_MAX / 36) {  // no unit count saturates
        // Rounding in each direction may move the round trip by at most one dot, checked in both
        // signs.
        Require(back - dots <= 1 && dots - back <= 1);
    }
    (void)UnitsToDots(mapMode, kind, vertical, in.ConsumeIntegral<int32_t>());
}

void CheckLineChars(FuzzedDataProvider& in) {
    const int32_t vb = VersionBehaviorFrom(in);
    std::vector<uint32_t> list;
    ParseNumberList(in.ConsumeRandomLengthString(32), list);
    const int32_t requested = in.ConsumeIntegral<int32_t>();
    // The list comes from random text, so it may be empty or hold values the request cannot match;
    // failure must be 106.
    const LineCharsResolution r = ResolveLineChars(vb, list, requested);
    if (r.result != 0) {
        Require(r.result == 106);
        return;
    }
    // Success needs a positive request and a listed value no smaller than it; with list {30, 40}
    // and request 35, only 40 qualifies.
    Require(requested > 0 && Listed(list, r.actual) && r.actual >= requested && r.reported > 0);
    (void)NeedsFontChange(r.actual, in.ConsumeIntegral<int32_t>(), in.ConsumeBool());

    const int32_t odd = in.ConsumeIntegral<int32_t>();
    const int32_t even = RoundUpEven(odd);
    // Even values pass unchanged and odd ones rise by one, so 7 gives 8.
    Require(even == odd || (even == odd + 1 && odd % 2 != 0));
}

void CheckCodabar(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRandomLengthString(64);
    int64_t sum = 0;
    bool valid = true;
    // Iterating a copy made from c_str stops at the first NUL, matching what the C-string
    // functions under test see; an empty text is valid with width 0.
    for (const char c : std::string(text.c_str())) {
        if (c >= '0' && c <= '9') {
            sum += 23;
        } else if (c != 0 && std::strchr("-$\\", c)) {
            sum += 23;
        } else if (c != 0 && std::strchr("ABCD+./:", c)) {
            sum += 26;
        } else {
            valid = false;
        }
    }
    // -1 must survive an invalid text, so a failing width call writes nothing.
    int32_t dots = -1;
    Require(GetCodabarWidth(text.c_str(), &dots) == valid);
    Require(dots == (valid ? sum : -1));
    // An empty text counts as a digit string, since find_first_not_of on it returns npos.
    Require(IsDigitString(text.c_str()) ==
            (std::string(text.c_str()).find_first_not_of("0123456789") == std::string::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Values 0..4 pick one check, with the default taking 4.
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            CheckStationMetrics(in);
            break;
        case 1:
            CheckFontRules(in);
            break;
        case 2:
            CheckConversions(in);
            break;
        case 3:
            CheckLineChars(in);
            break;
        default:
            CheckCodabar(in);
            break;
    }
    return 0;
}
