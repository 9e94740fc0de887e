// A swipe as the keyboard sends it: up to three track entries, each an id byte, a length byte
// (twice the number of data bytes) and the track's data bytes; the hook ends the block with 0x0D,
// which is no track. The entries come from the device and are checked against the bytes received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/wedge/msr/core/ReaderSettings.h"
#include "services/wedge/msr/core/TrackChecks.h"

namespace msr {

constexpr uint8_t kIdIso1 = 0x81;
constexpr uint8_t kIdIso2 = 0x82;
constexpr uint8_t kIdIso3 = 0x84;
constexpr uint8_t kIdJis2 = 0x88;

constexpr size_t kMaxTrackEntries = 3;

struct TrackEntry {
    uint8_t id = 0;
    size_t offset = 0;  // of the first data byte in the block
    size_t length = 0;  // data bytes the entry announces, which may run past the block

    bool operator==(const TrackEntry& o) const {
        return id == o.id && offset == o.offset && length == o.length;
    }
};

// The entries of a block, at most three, each starting inside it; an entry whose length byte lies
// past the end announces no data.
std::vector<TrackEntry> SplitTrackBlock(const uint8_t* block, size_t size);

// Whether the application asked for the track: ISO tracks by their TracksToRead bit; JIS-II by the
// bit of the slot it lands in on this reader.
bool IsWantedTrack(uint8_t id, int32_t tracksToRead, int32_t typeCode);

// The slot (1 to 3) of a track id: ISO tracks their own, JIS-II slot 1 on the ISO-2 + JIS-II reader
// and slot 3 on the others; 0 for an unknown id.
int SlotOf(uint8_t id, int32_t typeCode);

// The check of one entry of `block` (`size` bytes): 0 or its extended code. No data: 111 when
// sentinels are stripped, else 201. Data past the bytes received or above the track's limit: 202.
// An unknown id: 111.
int32_t CheckTrackEntry(const TrackEntry& entry, const uint8_t* block, size_t size,
                        const ReaderSettings& settings);

}  // namespace msr
