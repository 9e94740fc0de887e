/*
 * Picks the keyboard's type and firmware version from the first source that knows both, then
 * writes them to whichever of block and cache it did not read them from. An unknown result leaves
 * both places untouched. The file also bounds the detection timeout and names the deciding step
 * for traces.
 */
#include "services/wedge/channel/core/FirmwareResolution.h"

namespace wedge {

uint32_t DetectTimeoutMs(int32_t profileValue) {
    constexpr int32_t kShortest = 5000;
    constexpr int32_t kLongest = 60000;
    // A value out of range is not moved to the nearer bound: 3000 and -1 both give 60000, while
    // 10000 stays.
    return static_cast<uint32_t>(profileValue >= kShortest && profileValue <= kLongest ? profileValue
                                                                                       : kLongest);
}

FirmwareResolution ResolveFirmware(const ProfileFirmware& profile, FirmwareSources& sources) {
    // Profile values win even over a known block or cache, and both places are overwritten with
    // them.
    if (profile.keyboardType >= 1 && profile.firmwareVersion >= 1) {
        const KeyboardFirmware firmware{static_cast<uint32_t>(profile.keyboardType),
                                        static_cast<uint32_t>(profile.firmwareVersion)};
        sources.WriteCache(firmware);
        sources.WriteBlock(firmware);
        return {FirmwareOrigin::kProfile, firmware};
    }
    const KeyboardFirmware block = sources.ReadBlock();
    if (block.Known()) {
        // The block already holds these values, so only the cache is filled.
        sources.WriteCache(block);
        return {FirmwareOrigin::kBlock, block};
    }
    const KeyboardFirmware cache = sources.ReadCache();
    if (cache.Known()) {
        sources.WriteBlock(cache);
        return {FirmwareOrigin::kCache, cache};
    }
    const std::optional<KeyboardFirmware> answer = sources.AskKeyboard();
    // An answer with a 0 in it tells nothing and must not reach the block, where it would read as
    // "unknown" half-way.
    if (!answer || !answer->Known()) return {};
    sources.WriteCache(*answer);
    sources.WriteBlock(*answer);
    return {FirmwareOrigin::kKeyboard, *answer};
}

const char* FirmwareOriginTag(FirmwareOrigin origin) {
    switch (origin) {
        case FirmwareOrigin::kProfile:
            return "IReg";
        case FirmwareOrigin::kBlock:
            return "IShM";
        case FirmwareOrigin::kCache:
            return "IShL";
        case FirmwareOrigin::kKeyboard:
        case FirmwareOrigin::kUnknown:
            break;
    }
    // kKeyboard and kUnknown share this tag, since ResolveFirmware returns either one only after
    // asking the keyboard.
    return "FWVr";
}

}  // namespace wedge
