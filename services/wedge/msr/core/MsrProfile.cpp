/*
 * Turns the device key's values into an MsrProfile and applies the rules that depend on the
 * reader. Type codes come from MSRType prefixes, and the version behaviour from Version_Behavior
 * or MSR_Sentinel; timings are held within bounds. ReadMsrProfile calls one small rule per value.
 * ReaderHasTracks, TracksToReadAllowed and FirmwareFitsReader then judge requests against the type
 * code it produced.
 */
#include "services/wedge/msr/core/MsrProfile.h"

#include <cctype>

#include "services/wedge/channel/core/FirmwareResolution.h"

namespace msr {
namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is upper-cased, so the prefixes must be written in upper case; "iso12"
        // matches "ISO12".
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

struct TypePrefix {
    std::string_view prefix;
    int32_t code;
};

// The code of the first prefix the text begins with; the ISO-2 + JIS-II reader without one.
template <size_t N>
int32_t TypeCodeByPrefix(const std::optional<std::string>& text, const TypePrefix (&rows)[N]) {
    if (text) {
        // The first matching row wins and prefixes overlap: "ISO12JIS2" and "ISO123" both begin
        // with "ISO12". The longer rows therefore come first in each table.
        for (const TypePrefix& row : rows) {
            if (StartsWithNoCase(*text, row.prefix)) return row.code;
        }
    }
    return kTypeIso2Jis2;
}

}  // namespace

int32_t TypeCodeFromText(const std::optional<std::string>& text) {
    static constexpr TypePrefix kRows[] = {
        {"ISO12JIS2", kTypeIso12Jis2}, {"ISO123", kTypeIso123}, {"ISO12", kTypeIso12}, {"ISO23", kTypeIso23}};
    return TypeCodeByPrefix(text, kRows);
}

int32_t RemoteTypeCodeFromText(const std::optional<std::string>& text) {
    // With no ISO12JIS2 row, "ISO12JIS2" matches the ISO12 row and yields kTypeIso12.
    static constexpr TypePrefix kRows[] = {
        {"ISO123", kTypeIso123}, {"ISO12", kTypeIso12}, {"ISO23", kTypeIso23}};
    return TypeCodeByPrefix(text, kRows);
}

Capabilities CapabilitiesOf(int32_t typeCode) {
    const bool jisTwo = typeCode == kTypeIso12Jis2 || typeCode == kTypeIso2Jis2;
    // ISO and JIS-I are reported for every type; JIS-II only for the two JIS-II readers.
    return Capabilities{1, 1, jisTwo ? 1 : 0};
}

int32_t VersionBehaviorFromProfile(const std::optional<std::string>& versionBehavior,
                                   const std::optional<std::string>& msrSentinel) {
    // A present MSR_Sentinel decides alone, even when empty: an empty text gives kVersion1003, and
    // Version_Behavior is not consulted.
    if (msrSentinel) {
        const bool keepsSentinels =
            !msrSentinel->empty() && ((*msrSentinel)[0] == 'T' || (*msrSentinel)[0] == 't');
        return keepsSentinels ? kVersion1002 : kVersion1003;
    }
    // Texts of three characters or fewer are not parsed at all. A parsed result below 1000 also
    // falls back to kVersion1001.
    if (!versionBehavior || versionBehavior->size() <= 3) return kVersion1001;
    const int32_t version = ParseVersion(*versionBehavior);
    return version < 1000 ? kVersion1001 : version;
}

int32_t PeekIntervalRule(int32_t read) {
    // Both bounds are inclusive: 11 stays 11, 1000 stays 1000, while 10 or 1001 gives 250.
    return read >= 11 && read <= 1000 ? read : 250;
}

bool IgnoreKeyboardTypeRule(const std::optional<std::string>& text, bool japaneseCodePage) {
    if (!text) return japaneseCodePage;
    // A present but empty text reads as false, whatever the code page.
    return !text->empty() && ((*text)[0] == 'T' || (*text)[0] == 't');
}

MsrProfile ReadMsrProfile(const ProfileSource& key, bool japaneseCodePage) {
    MsrProfile p;
    p.peekInterval = PeekIntervalRule(key.GetLong("PeekInterval"));
    p.detectTimeout = wedge::DetectTimeoutMs(key.GetLong("Detect_Timeout"));
    p.ignoreNumlock = key.GetBool("Ignore_Numlock");
    p.reader.typeCode = TypeCodeFromText(key.GetString("MSRType"));
    p.reader.versionBehavior =
        VersionBehaviorFromProfile(key.GetString("Version_Behavior"), key.GetString("MSR_Sentinel"));
    p.lowLevelHook = key.GetBool("LowLevel_Hook");
    p.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    p.traceSeparate = key.GetBool("Trace_Separate");
    p.traceTick = key.GetBool("Trace_Tick");
    p.commandByteDelay = key.GetLongDefMinus1("CommandByte_Delay");
    p.keyboardType = key.GetLongDefMinus1("KeyboardType");
    p.firmwareVersion = key.GetLongDefMinus1("FirmwareVersion");
    p.ignoreKeyboardType = IgnoreKeyboardTypeRule(key.GetString("Ignore_KBDType"), japaneseCodePage);
    return p;
}

// t is a track mask. A lacking track is refused only when asked for alone: on ISO23, kTrack1
// fails, but kTrack1 with another track passes.
bool ReaderHasTracks(int32_t t, int32_t typeCode) {
    if (t < 1 || t > 7) return false;
    if (t == kTrack3 && (typeCode == kTypeIso2Jis2 || typeCode == kTypeIso12)) return false;
    if (t == kTrack1 && typeCode == kTypeIso23) return false;
    return true;
}

bool TracksToReadAllowed(int32_t t, int32_t typeCode) {
    // ISO123 additionally refuses exactly the mask kTrack1|kTrack3.
    return ReaderHasTracks(t, typeCode) && !(t == (kTrack1 | kTrack3) && typeCode == kTypeIso123);
}

bool FirmwareFitsReader(int32_t typeCode, uint32_t version) {
    if (typeCode != kTypeIso123) return true;
    // Worked cases for ISO123: 153 fits (hundreds 1, tens 5). 142 fails (tens 4), 200 fails
    // (hundreds 2), and 9 fails (below 10).
    return !(version < 10 || version / 100 > 1 || (version / 10) % 10 < 5);
}

}  // namespace msr
