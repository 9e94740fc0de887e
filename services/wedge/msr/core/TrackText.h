// Track1Data to Track3Data as the application reads them: the raw track bytes of a record turned
// into characters, with or without sentinels by the version behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/wedge/msr/core/ReaderSettings.h"
#include "services/wedge/msr/core/TrackChecks.h"

namespace msr {

// The form of the data in a slot: ISO track 1 in slot 1 on the readers that have it, ISO 2/3 in
// slot 2 and in slot 3 but on the ISO-1/2 + JIS-II reader, JIS-II otherwise.
TrackForm SlotForm(int slot, int32_t typeCode);

// Sentinels kept, check character dropped: one byte fewer than raw. ISO track 1 characters become
// (b & 0x3F) + 0x20, ISO 2/3 (b & 0x0F) | 0x30; JIS-II keeps both sentinels and clears bit 7 of the
// characters between them.
std::string DecodeTrack(const std::string& raw, int slot, int32_t typeCode);

// Modes of DecodeTrackForVersion for the ISO forms; JIS-II clears bit 7 in every mode.
constexpr int32_t kDecodeBits = 1;  // the data bits only
constexpr int32_t kDecodeText = 2;  // characters, as DecodeTrack gives them

// Sentinels and check character removed: raw[1 .. size - 3], empty when that is nothing.
std::string DecodeTrackForVersion(const std::string& raw, int slot, int32_t typeCode, int32_t mode);

struct TrackTexts {
    std::array<std::string, 3> data;  // Track1Data to Track3Data
    int32_t status = 0;               // their lengths, byte 0 slot 1 to byte 2 slot 3
};

// The texts of a delivered record (`raw` by slot, `status` its length bytes) for the tracks still
// in `tracksToRead`; a slot whose track was not read or is no longer wanted is empty.
TrackTexts StoreTrackData(const std::array<std::string, 3>& raw, int32_t status, int32_t tracksToRead,
                          bool decodeData, const ReaderSettings& settings);

}  // namespace msr
