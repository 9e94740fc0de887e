/*
 * Turns the profile's raw values into the service's settings: ReadRawProfile takes each named
 * value from the source, and MakeProfile applies defaults and bounds. MakeProfile parses the
 * character set list before ConfiguredCharacterSet, which checks its choice against that list, and
 * calls ConfiguredCharacterSet before CapCharacterSetFromText, which uses its result.
 */
#include "services/linedisplay/core/ProfileRules.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "framework/core/RegRules.h"
#include "services/linedisplay/core/CharacterSet.h"
#include "services/linedisplay/core/DisplayFrame.h"
#include "services/linedisplay/core/Descriptors.h"

namespace linedisplay {
namespace {

// Only the text is upper-cased, not the prefix, so prefixes must be passed in upper case; a text
// such as "kanjiX" matches "KANJI" because only the prefix's length is compared.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t ConfiguredCharacterSet(int32_t value, uint32_t ansiCodePage, const std::vector<uint32_t>& list) {
    // A value above 100 is returned as it stands, even when the list does not hold it.
    if (value > 100) {
        return value;
    }
    int32_t chosen = 101;
    if (ansiCodePage == static_cast<uint32_t>(kCharacterSetJapanese) ||
        ansiCodePage == static_cast<uint32_t>(kCharacterSetKorean)) {
        chosen = static_cast<int32_t>(ansiCodePage);
    }
    if (std::find(list.begin(), list.end(), static_cast<uint32_t>(chosen)) == list.end()) {
        chosen = 101;
    }
    return chosen;
}

int32_t CapCharacterSetFromText(const std::optional<std::string>& text, int32_t configuredCharacterSet) {
    if (!text) {
        return configuredCharacterSet == kCharacterSetJapanese ? kCapCharacterSetKana : 998;
    }
    if (StartsWithNoCase(*text, "KANJI")) return kCapCharacterSetKanji;
    if (StartsWithNoCase(*text, "KANA")) return kCapCharacterSetKana;
    if (StartsWithNoCase(*text, "ASCII") || StartsWithNoCase(*text, "HANGUL")) return 998;
    return 0;
}

RawProfile ReadRawProfile(const ProfileSource& key) {
    RawProfile raw;
    raw.port = key.GetString("Port");
    raw.portInitString = key.GetString("Port_Initialize_String");
    raw.model = key.GetString("Model");
    raw.responseMode = key.GetBool("ResponseMode");
    raw.maxWindows = key.GetLong("MaxWindows");
    raw.activeMarqueeWindowsLimit = key.GetLong("ActiveMarqueeWindowsLimit");
    raw.marqueeRefreshInterval = key.GetLong("MarqueeRefreshInterval");
    raw.ctsWaitTimeout = key.GetLong("CTSWaitTimeout");
    raw.ctsWaitRetryCount = key.GetLong("CTSWaitRetryCount");
    raw.characterSetList = key.GetString("CharacterSetList");
    raw.deviceRows = key.GetLong("DeviceRows");
    raw.deviceColumns = key.GetLong("DeviceColumns");
    // DeviceDescriptors alone uses a reader that gives -1 when missing, so MakeProfile can tell an
    // absent value (all descriptors) from an explicit 0.
    raw.deviceDescriptors = key.GetLongDefMinus1("DeviceDescriptors");
    raw.characterSet = key.GetLong("CharacterSet");
    raw.capCharacterSet = key.GetString("CapCharacterSet");
    // The trace switches read as on when the profile lacks them.
    raw.traceEnable = key.GetBoolDefTrue("Trace_Enable");
    raw.traceTick = key.GetBoolDefTrue("Trace_Tick");
    return raw;
}

Profile MakeProfile(const RawProfile& raw, uint32_t ansiCodePage) {
    Profile p;
    p.port = raw.port.value_or("COM6");
    p.portInitString = raw.portInitString.value_or("9600,N,8,1");
    p.model = raw.model.value_or("Korvane Line Display");
    p.responseMode = raw.responseMode;
    p.maxWindows = raw.maxWindows;
    p.activeMarqueeWindowsLimit =
        raw.activeMarqueeWindowsLimit == 0 ? raw.maxWindows : raw.activeMarqueeWindowsLimit;
    // Intervals under 10 ms, including the 0 of a missing value, become 10.
    p.marqueeRefreshInterval = std::max(raw.marqueeRefreshInterval, 10);
    // A frame waits for CTS up to retries x (time-out + 5) ms while the windows lock is held: the two
    // are bounded together, so that a display that is gone answers within a minute.
    p.ctsWaitTimeout = std::clamp(raw.ctsWaitTimeout, 10, kMaxCtsWaitMs);
    p.ctsWaitRetryCount = raw.ctsWaitRetryCount < 1 ? 20 : raw.ctsWaitRetryCount;
    // A retry count below 1 became 20 above; here, for example, a time-out of 2000 with 50 retries
    // is cut to 60000 / 2005 = 29 retries, and a time-out at the 60000 maximum still keeps one
    // retry.
    p.ctsWaitRetryCount = std::min(p.ctsWaitRetryCount, std::max(1, kMaxCtsWaitMs / (p.ctsWaitTimeout + 5)));
    p.characterSetList = raw.characterSetList.value_or("101, 998");
    ::ParseNumberList(p.characterSetList, p.characterSets);
    // A row goes out in one frame and the descriptors fill three bitmap bytes: larger profile values
    // are cut to what the display can be sent.
    p.deviceRows = raw.deviceRows < 1 ? 2 : std::min(raw.deviceRows, 255);
    p.deviceColumns =
        raw.deviceColumns < 1 ? 20 : std::min(raw.deviceColumns, static_cast<int32_t>(kMaxRowData));
    p.deviceDescriptors =
        raw.deviceDescriptors < 0 ? kMaxDescriptors : std::min(raw.deviceDescriptors, kMaxDescriptors);
    p.configuredCharacterSet = ConfiguredCharacterSet(raw.characterSet, ansiCodePage, p.characterSets);
    p.capCharacterSet = CapCharacterSetFromText(raw.capCharacterSet, p.configuredCharacterSet);
    p.traceEnable = raw.traceEnable;
    p.traceTick = raw.traceTick;
    return p;
}

}  // namespace linedisplay
