// The line display's device profile, as read from the registry, and the rules that turn its values
// into the service's settings. Portable: the registry reading itself is the service's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/ProfileSource.h"

namespace linedisplay {

// The longest a frame waits for CTS, all retries together.
constexpr int32_t kMaxCtsWaitMs = 60000;

// The values as the profile holds them (missing values already replaced by the readers' defaults).
struct RawProfile {
    std::optional<std::string> port;
    std::optional<std::string> portInitString;
    std::optional<std::string> model;
    bool responseMode = false;
    int32_t maxWindows = 0;
    int32_t activeMarqueeWindowsLimit = 0;
    int32_t marqueeRefreshInterval = 0;
    int32_t ctsWaitTimeout = 0;
    int32_t ctsWaitRetryCount = 0;
    std::optional<std::string> characterSetList;
    int32_t deviceRows = 0;
    int32_t deviceColumns = 0;
    int32_t deviceDescriptors = -1;
    int32_t characterSet = 0;
    std::optional<std::string> capCharacterSet;
    bool traceEnable = true;
    bool traceTick = true;
};

// The settings the service works with.
struct Profile {
    std::string port;
    std::string portInitString;
    std::string model;
    bool responseMode = false;
    int32_t maxWindows = 0;
    int32_t activeMarqueeWindowsLimit = 0;
    int32_t marqueeRefreshInterval = 10;
    int32_t ctsWaitTimeout = 10;
    int32_t ctsWaitRetryCount = 20;
    std::string characterSetList;
    std::vector<uint32_t> characterSets;  // ascending, unique
    int32_t deviceRows = 2;
    int32_t deviceColumns = 20;
    int32_t deviceDescriptors = 20;
    int32_t configuredCharacterSet = 101;
    // 0 when the profile names no capability the service knows (the property is then left unset).
    int32_t capCharacterSet = 998;
    bool traceEnable = true;
    bool traceTick = true;
};

// The display's values from its device profile (missing values empty or 0, DeviceDescriptors -1).
RawProfile ReadRawProfile(const ProfileSource& key);

// ansiCodePage: the system's ANSI code page (932 and 949 are the double-byte ones the display knows).
Profile MakeProfile(const RawProfile& raw, uint32_t ansiCodePage);

// CharacterSet from the profile: above 100 as it is; otherwise the code page when it is 932 or 949,
// else 101; then 101 unless listed.
int32_t ConfiguredCharacterSet(int32_t value, uint32_t ansiCodePage, const std::vector<uint32_t>& list);
// CapCharacterSet from its profile text ("KANA" 10, "KANJI" 11, "ASCII" and "HANGUL" 998, compared
// case-insensitively over their length); a missing text gives 10 for 932, else 998; an unknown text 0.
int32_t CapCharacterSetFromText(const std::optional<std::string>& text, int32_t configuredCharacterSet);

}  // namespace linedisplay
