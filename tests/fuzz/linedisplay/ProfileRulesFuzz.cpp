// The line display's profile rules on raw values the input makes (any number, any text, missing
// texts, any code page). The settings stay within what the frames, the descriptor bitmaps and the
// one-minute CTS bound allow, the character sets come out ascending and unique, and the display
// configuration the engine clamps agrees with the profile's.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "services/linedisplay/core/DisplayEngine.h"
#include "services/linedisplay/core/ProfileRules.h"

namespace {

using namespace linedisplay;

void Require(bool condition) {
    if (!condition) std::abort();
}

int32_t Number(FuzzedDataProvider& input) {
    // Small values near the limits most of the time, any value now and then.
    return input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-3, 300)
                               : input.ConsumeIntegral<int32_t>();
}

std::optional<std::string> Text(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return std::nullopt;
    return input.ConsumeRandomLengthString(64);
}

void CheckProfile(const RawProfile& raw, const Profile& p) {
    Require(p.maxWindows == raw.maxWindows);
    Require(p.activeMarqueeWindowsLimit ==
            (raw.activeMarqueeWindowsLimit == 0 ? raw.maxWindows : raw.activeMarqueeWindowsLimit));
    Require(p.marqueeRefreshInterval == std::max(raw.marqueeRefreshInterval, 10));
    Require(p.ctsWaitTimeout >= 10 && p.ctsWaitTimeout <= kMaxCtsWaitMs);
    Require(p.ctsWaitRetryCount >= 1);
    Require(p.ctsWaitRetryCount == 1 ||
            int64_t{p.ctsWaitRetryCount} * (p.ctsWaitTimeout + 5) <= int64_t{kMaxCtsWaitMs});
    Require(std::adjacent_find(p.characterSets.begin(), p.characterSets.end(),
                               [](uint32_t a, uint32_t b) { return a >= b; }) == p.characterSets.end());
    Require(p.deviceRows >= 1 && p.deviceRows <= 255);
    Require(p.deviceColumns >= 1 && p.deviceColumns <= static_cast<int32_t>(kMaxRowData));
    Require(p.deviceDescriptors >= 0 && p.deviceDescriptors <= kMaxDescriptors);
    if (raw.characterSet > 100) {
        Require(p.configuredCharacterSet == raw.characterSet);
    } else {
        const int32_t set = p.configuredCharacterSet;
        Require(set == 101 || ((set == kCharacterSetJapanese || set == kCharacterSetKorean) &&
                               std::find(p.characterSets.begin(), p.characterSets.end(),
                                         static_cast<uint32_t>(set)) != p.characterSets.end()));
    }
    const int32_t cap = p.capCharacterSet;
    Require(cap == 0 || cap == kCapCharacterSetKana || cap == kCapCharacterSetKanji || cap == 998);

    // The engine's own clamp of the raw display values agrees with the profile's, and keeps them.
    DisplayConfig config;
    config.deviceRows = raw.deviceRows;
    config.deviceColumns = raw.deviceColumns;
    config.deviceDescriptors = raw.deviceDescriptors;
    config.deviceWindows = p.maxWindows;
    config.activeMarqueeWindowsLimit = p.activeMarqueeWindowsLimit;
    const DisplayConfig clamped = ClampConfig(config);
    Require(clamped.deviceRows == p.deviceRows && clamped.deviceColumns == p.deviceColumns &&
            clamped.deviceDescriptors == p.deviceDescriptors);
    const DisplayConfig again = ClampConfig(clamped);
    Require(again.deviceRows == clamped.deviceRows && again.deviceColumns == clamped.deviceColumns &&
            again.deviceDescriptors == clamped.deviceDescriptors &&
            again.activeMarqueeWindowsLimit == clamped.activeMarqueeWindowsLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    RawProfile raw;
    raw.responseMode = input.ConsumeBool();
    raw.maxWindows = Number(input);
    raw.activeMarqueeWindowsLimit = Number(input);
    raw.marqueeRefreshInterval = Number(input);
    raw.ctsWaitTimeout = Number(input);
    raw.ctsWaitRetryCount = Number(input);
    raw.deviceRows = Number(input);
    raw.deviceColumns = Number(input);
    raw.deviceDescriptors = Number(input);
    raw.characterSet = input.ConsumeBool() ? input.PickValueInArray({0, 101, 932, 949, 998}) : Number(input);
    const uint32_t codePage =
        input.ConsumeBool() ? input.PickValueInArray({932u, 949u, 1252u}) : input.ConsumeIntegral<uint32_t>();
    raw.port = Text(input);
    raw.portInitString = Text(input);
    raw.model = Text(input);
    raw.capCharacterSet = Text(input);
    raw.characterSetList = Text(input);
    CheckProfile(raw, MakeProfile(raw, codePage));
    return 0;
}
