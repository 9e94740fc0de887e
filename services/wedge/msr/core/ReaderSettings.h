// What the reader in the keyboard can read and how the service reports what it read: the MSR type
// code from the profile (a mask of the tracks the reader has) and the version behaviour.
#pragma once

#include <cstdint>

namespace msr {

// MSR type codes: bit 1 ISO track 1, 2 ISO track 2, 4 ISO track 3, 8 JIS-II.
constexpr int32_t kTypeIso12 = 3;
constexpr int32_t kTypeIso23 = 6;
constexpr int32_t kTypeIso123 = 7;
constexpr int32_t kTypeIso2Jis2 = 10;
constexpr int32_t kTypeIso12Jis2 = 11;

// TracksToRead bits, one per track slot.
constexpr int32_t kTrack1 = 1;
constexpr int32_t kTrack2 = 2;
constexpr int32_t kTrack3 = 4;

constexpr int32_t kVersion1001 = 1001;
constexpr int32_t kVersion1002 = 1002;
constexpr int32_t kVersion1003 = 1003;

struct ReaderSettings {
    int32_t typeCode = kTypeIso2Jis2;
    int32_t versionBehavior = kVersion1001;

    // From 1003 on the tracks lose their sentinels and check character, and a failed track reports
    // its check result instead of 111.
    bool StripsSentinels() const { return versionBehavior > kVersion1002; }
    // Slot 1 holds ISO track 1 on the readers that have one; on the others it is JIS-II's.
    bool HasIsoTrack1() const {
        return typeCode == kTypeIso12 || typeCode == kTypeIso123 || typeCode == kTypeIso12Jis2;
    }
};

}  // namespace msr
