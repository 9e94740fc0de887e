// The MSR's device profile and the property rules that depend on its reader: which tracks the
// reader has (MSRType), how it reports (Version_Behavior, MSR_Sentinel), the timings, and which
// TracksToRead values and firmware versions it accepts. The registry stays outside: a
// ProfileSource answers the device key's values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/ProfileSource.h"
#include "services/wedge/msr/core/ReaderSettings.h"

namespace msr {

// The first prefix the text begins with, in any case: "ISO12JIS2" 11, "ISO123" 7, "ISO12" 3,
// "ISO23" 6; anything else, or no text, is the ISO-2 + JIS-II reader (10).
int32_t TypeCodeFromText(const std::optional<std::string>& text);
// The remote keyboard unit's MSR knows no ISO-1/2 + JIS-II reader: "ISO123" 7, "ISO12" 3 (so
// "ISO12JIS2" is 3 there), "ISO23" 6; anything else, or no text, 10.
int32_t RemoteTypeCodeFromText(const std::optional<std::string>& text);

struct Capabilities {
    int32_t iso = 1;
    int32_t jisOne = 1;
    int32_t jisTwo = 0;
};
Capabilities CapabilitiesOf(int32_t typeCode);

// Version_Behavior is parsed when longer than 3 characters and counts from 1000 (else 1001);
// MSR_Sentinel, when present, overrides it: 'T' or 't' first gives 1002, anything else 1003.
int32_t VersionBehaviorFromProfile(const std::optional<std::string>& versionBehavior,
                                   const std::optional<std::string>& msrSentinel);

int32_t PeekIntervalRule(int32_t read);  // 11 to 1000 ms, else 250

// Ignore_KBDType: its boolean when the text is present; absent, TRUE on the Japanese code page (932).
bool IgnoreKeyboardTypeRule(const std::optional<std::string>& text, bool japaneseCodePage);

struct MsrProfile {
    ReaderSettings reader;
    int32_t peekInterval = 250;
    uint32_t detectTimeout = 60000;  // ms
    bool ignoreNumlock = false;
    bool lowLevelHook = false;
    bool ignoreKeyboardType = false;
    bool traceEnable = true;
    bool traceSeparate = false;
    bool traceTick = false;
    int32_t commandByteDelay = -1;
    int32_t keyboardType = -1;
    int32_t firmwareVersion = -1;
};

MsrProfile ReadMsrProfile(const ProfileSource& key, bool japaneseCodePage);

// Whether the reader can read the tracks TracksToRead asks for: 1 to 7, and not only a track the
// reader lacks (track 3 alone on the readers without it, track 1 alone on ISO23).
bool ReaderHasTracks(int32_t tracksToRead, int32_t typeCode);
// The keyboard's reader besides refuses tracks 1 and 3 on ISO123, as its firmware cannot switch
// them on without track 2.
bool TracksToReadAllowed(int32_t tracksToRead, int32_t typeCode);

// The ISO123 reader runs only on firmware whose tens digit is 5 or more, from 10 and below 200;
// other readers on any.
bool FirmwareFitsReader(int32_t typeCode, uint32_t firmwareVersion);

// DecodeData and ParseDecodeData, which switch each other: parsing needs decoding, and decoding off
// ends parsing.
struct DecodeSwitches {
    bool decodeData = true;
    bool parseDecodeData = false;

    void SetDecodeData(int32_t value) {
        decodeData = value != 0;
        if (!decodeData) parseDecodeData = false;
    }
    void SetParseDecodeData(int32_t value) {
        parseDecodeData = value != 0;
        if (value == 1) decodeData = true;
    }
};

}  // namespace msr
