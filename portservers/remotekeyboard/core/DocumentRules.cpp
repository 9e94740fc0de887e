/*
 * Applies the document rules with no line or registry: profile values read through a ProfileSource
 * with defaults and a 50 ms floor on intervals, the trace name, the preset unit type, the setter
 * access table, and the tone value rules that ToneSettings::Set uses. TracksForReader maps a
 * TracksToRead value onto what a reader configuration can read. Every function here is a pure
 * function of its arguments, so the document can call them in any order.
 */
#include "portservers/remotekeyboard/core/DocumentRules.h"

#include <algorithm>

#include "portservers/shell/core/SoifProperties.h"

namespace rkbd {
namespace {

// A profile text, or the default when the value is missing, of another type or empty.
std::string TextOr(const ProfileSource& key, std::string_view name, std::string_view fallback) {
    // An empty string is treated like a missing one, so the profile cannot blank out a default.
    std::optional<std::string> text = key.GetString(name);
    return text && !text->empty() ? std::move(*text) : std::string(fallback);
}

constexpr int32_t kShortestInterval = 50;  // ms; below it a profile interval takes its default

}  // namespace

DocumentProfile ReadDocumentProfile(const ProfileSource& key, int32_t unit) {
    DocumentProfile p;
    // Each fallback is the member initializer of DocumentProfile, so a missing Port keeps "COM7".
    p.port = TextOr(key, "Port", p.port);
    p.initString = TextOr(key, "Port_Initialize_String", p.initString);
    if (unit == kMsr) {
        // Read for the MSR only; a value under 50 keeps 250, so 30 gives 250 and 80 gives 80.
        const int32_t read = key.GetLong("InterTrack_Timeout");
        if (read >= kShortestInterval) p.interTrackTimeout = read;
    }
    p.model = TextOr(key, "Model", p.model);
    const int32_t interval = key.GetLong("Message_Interval");
    // Same floor as the inter-track timeout: 40 keeps 400.
    if (interval >= kShortestInterval) p.messageInterval = interval;
    // Taken as read, with no floor, unlike the two intervals.
    p.interCommandDelay = key.GetLongDefMinus1("InterCommand_Delay");
    p.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    p.traceTick = key.GetBool("Trace_Tick");
    return p;
}

std::string DocumentTraceName(std::string_view port, int32_t unit) {
    std::string name(port);
    // Port and unit code are joined with no separator.
    name += DeviceCode(unit);
    return name;
}

int32_t PresetUnitType(int32_t lineUnitType, int32_t deviceType, std::string_view model) {
    int32_t type = lineUnitType;
    // The 128 rule applies only while the line's type is still unknown.
    if (type == static_cast<int32_t>(kUnknown) && deviceType == static_cast<int32_t>(kUnitType128)) {
        type = kUnitType128;
    }
    // Checked last, so it overrides the line's type and the 128 rule; a model containing both
    // "T410K" and "T460KB11" keeps the earlier result.
    if (model.find("T410K") == std::string_view::npos && model.find("T460KB11") != std::string_view::npos) {
        type = kUnitType12;
    }
    return type;
}

SetAccess SetAccessOf(int32_t index) {
    switch (index) {
        case opos::property::kFreezeEvents:
        case opos::property::kBinaryConversion:
        case opos::property::kPowerNotify:
            // These three are accepted even before the document is opened.
            return SetAccess::Always;
        case opos::property::kDataEventEnabled:
        case opos::property::kDeviceEnabled:
        case opos::property::kAutoDisable:
        case portshell::soif_property::kResponseEnabled:
        case prop::kTracksToRead:
            return SetAccess::NeedsOpened;
        default:
            // The tone indexes 14001..14008 are contiguous, so a range test covers them; every
            // other index, KeyPosition and the private string included, is refused.
            return index >= prop::kAsyncMode && index <= prop::kInterToneWait ? SetAccess::NeedsOpened
                                                                              : SetAccess::Refused;
    }
}

// Example: 1000 gives 1200, 1800 gives 2400, −5 gives 0.
int32_t NormalizePitch(int32_t hz) {
    if (hz <= 0) return 0;
    if (hz < 900) return 600;
    if (hz < 1800) return 1200;
    return 2400;
}

int32_t ClampVolume(int32_t volume) {
    return std::clamp(volume, 0, 100);
}

int32_t NonNegative(int32_t ms) {
    return std::max(ms, 0);
}

// asyncMode comes back as 0 or 1, the form Set stores.
std::optional<int32_t> ToneSettings::Get(int32_t index) const {
    switch (index) {
        case prop::kAsyncMode:
            return asyncMode;
        case prop::kTone1Pitch:
            return tone1Pitch;
        case prop::kTone1Volume:
            return tone1Volume;
        case prop::kTone1Duration:
            return tone1Duration;
        case prop::kTone2Pitch:
            return tone2Pitch;
        case prop::kTone2Volume:
            return tone2Volume;
        case prop::kTone2Duration:
            return tone2Duration;
        case prop::kInterToneWait:
            return interToneWait;
        default:
            return std::nullopt;
    }
}

// Values are stored already normalized, so Get returns 600 after Set(kTone1Pitch, 700); asyncMode
// becomes 1 for any nonzero value, e.g. 5.
bool ToneSettings::Set(int32_t index, int32_t value) {
    switch (index) {
        case prop::kAsyncMode:
            asyncMode = value != 0;
            return true;
        case prop::kTone1Pitch:
            tone1Pitch = NormalizePitch(value);
            return true;
        case prop::kTone1Volume:
            tone1Volume = ClampVolume(value);
            return true;
        case prop::kTone1Duration:
            tone1Duration = NonNegative(value);
            return true;
        case prop::kTone2Pitch:
            tone2Pitch = NormalizePitch(value);
            return true;
        case prop::kTone2Volume:
            tone2Volume = ClampVolume(value);
            return true;
        case prop::kTone2Duration:
            tone2Duration = NonNegative(value);
            return true;
        case prop::kInterToneWait:
            interToneWait = NonNegative(value);
            return true;
        default:
            return false;
    }
}

int32_t TracksForReader(int32_t tracksToRead, int32_t msrConfiguration) {
    int32_t tracks = tracksToRead;
    // The remap must come before masking, because configuration 3's mask 10 has no bit 0. Example:
    // tracks 3 on configuration 3 become (3 & ~1) | 8 = 10, and 10 & 10 keeps 10.
    if (msrConfiguration == 3 && (tracks & 1) != 0) tracks = (tracks & ~1) | 8;
    switch (msrConfiguration) {
        case 1:
            return tracks & 3;
        case 2:
            return tracks & 6;
        case 3:
            return tracks & 10;
        // An unknown configuration byte reads no tracks, e.g. 0 or 4 gives 0.
        default:
            return 0;
    }
}

}  // namespace rkbd
