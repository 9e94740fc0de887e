/*
 * Reads the device key's values into a PosKeyboardProfile, replacing each out-of-range number with
 * its default. It then applies the profile's key-table part to PosKeyboardShared.
 * ReadPosKeyboardProfile only reads. ApplyProfileToKeys writes to the table the hook in every
 * process matches against, so it changes key codes, key count and data format machine-wide.
 */
#include "services/wedge/keyboard/core/PosKeyboardProfile.h"

#include <cstdio>
#include <string_view>

#include "framework/core/TextFields.h"
#include "services/wedge/channel/core/KeyboardCommands.h"

namespace wedge {
namespace {

// The bounds are inclusive; example: KeyRows 0 falls back to 1.
int32_t InRangeOr(int32_t value, int32_t low, int32_t high, int32_t otherwise) {
    return value >= low && value <= high ? value : otherwise;
}

constexpr int32_t kBaseVersionBehavior = 1001;

int32_t VersionBehavior(const std::optional<std::string>& text) {
    // A missing value, one of three characters or fewer, or a parsed version below 1000 all give
    // the base behavior 1001.
    if (!text || text->size() <= 3) return kBaseVersionBehavior;
    const int32_t version = ParseVersion(*text);
    return version < 1000 ? kBaseVersionBehavior : version;
}

}  // namespace

PosKeyboardProfile ReadPosKeyboardProfile(const ProfileSource& key) {
    PosKeyboardProfile p;
    p.ignoreNumlock = key.GetBool("Ignore_Numlock");
    p.keyRows = InRangeOr(key.GetLong("KeyRows"), 1, kMaxLayoutRows, 1);
    p.keyColumns = InRangeOr(key.GetLong("KeyColumns"), 1, kMaxLayoutColumns, kMaxLayoutColumns);
    p.maxUserTables = InRangeOr(key.GetLong("MaxUserTables"), 1, 112, 16);
    // Key click is turned on only when KeyClickTone maps to a tone byte; otherwise click stays off
    // with the default tone.
    if (const std::optional<uint8_t> tone = KeyClickToneByte(key.GetLong("KeyClickTone"))) {
        p.features.keyClick = true;
        p.features.clickTone = *tone;
    }
    p.features.typematicEnable = key.GetBool("TypeMaticEnable");
    p.features.typematicRate = InRangeOr(key.GetLong("TypeMaticRate"), 2, 30, 11);
    p.features.typematicDelay = InRangeOr(key.GetLong("TypeMaticDelay"), 1, 4, 2);
    p.model = key.GetString("Model").value_or("140KQ");
    p.versionBehavior = VersionBehavior(key.GetString("Version_Behavior"));
    // Any version behavior above 1001 selects code-only key data.
    p.codeOnlyKeyData = p.versionBehavior > kBaseVersionBehavior;
    if (const std::optional<std::string> format = key.GetString("POSKeyDataFormat")) {
        // A POSKeyDataFormat other than "New" (trimmed, any case) also forces code-only; "New"
        // never turns it back off.
        if (!textfields::EqualsIgnoringCase(textfields::Trim(*format), "New")) p.codeOnlyKeyData = true;
    }
    p.focusIndependent = key.GetBool("Focus_Independent");
    p.peekIntervalMs = static_cast<uint32_t>(InRangeOr(key.GetLong("PeekInterval"), 11, 500, 150));
    for (size_t i = 0; i < p.posKeys.size(); ++i) {
        char name[16];
        // Builds names POSKey01 to POSKey64; the 16-byte buffer holds the longest with its
        // terminator.
        std::snprintf(name, sizeof(name), "POSKey%02u", static_cast<unsigned>(i + 1));
        p.posKeys[i] = key.GetLong(name);
    }
    p.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    p.traceSeparate = key.GetBool("Trace_Separate");
    p.traceTick = key.GetBool("Trace_Tick");
    return p;
}

void ApplyProfileToKeys(const PosKeyboardProfile& profile, PosKeyboardShared& shared) {
    for (size_t i = 0; i < profile.posKeys.size(); ++i) {
        // A zero code leaves the table entry's existing code.
        if (profile.posKeys[i] != 0) shared.keys[i].keyCode = profile.posKeys[i];
    }
    // Models are compared exactly and case-sensitively; any other model leaves keyCount as it was.
    if (profile.model == "POSPC") shared.keyCount = kDefaultPosKeyCount;
    if (profile.model == "POSDP") shared.keyCount = kDesktopPosKeyCount;
    // Only ever sets code-only; a full-format profile never moves the shared format back.
    if (profile.codeOnlyKeyData) shared.dataFormat = static_cast<uint32_t>(kKeyDataCodeOnly);
}

}  // namespace wedge
