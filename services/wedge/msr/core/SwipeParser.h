// One swipe's block turned into what the event queue carries: the good tracks' data by slot, their
// lengths as the event status and the failed tracks' codes, with what the service counts and logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/wedge/msr/core/ReaderSettings.h"
#include "services/wedge/msr/core/TrackBlock.h"

namespace msr {

// Statistics counters of the MSR.
namespace counter {
constexpr int32_t kReads = 0;
constexpr int32_t kIso1Errors = 1;
constexpr int32_t kIso2Errors = 2;
constexpr int32_t kIso3Errors = 3;
constexpr int32_t kJis2Errors = 4;
}  // namespace counter
extern const char* const kCounterNames[5];

// The read-error entry of the event log ("Read Error occurred on %2 connected to %1.").
constexpr uint32_t kReadErrorMessage = 0xC0000072;

struct TrackResult {
    uint8_t id = 0;
    int slot = 0;
    int32_t result = 0;  // 0 or the track's extended code
};

struct ParsedSwipe {
    std::vector<TrackEntry> entries;   // the block's entries as split, wanted or not
    std::vector<TrackResult> checked;  // the wanted tracks, in block order
    // The data length of each good track: byte 0 slot 1, byte 1 slot 2, byte 2 slot 3.
    int32_t status = 0;
    std::array<std::string, 3> tracks;  // the good tracks' data bytes, by slot
    // A failed track's code in its slot's byte: its check result when sentinels are stripped,
    // else 111. When two entries land in one slot, the later one decides it.
    int32_t resultCodeExtended = 0;

    // No wanted track: nothing is queued, the read error is only logged.
    bool HasWantedTrack() const { return !checked.empty(); }
    // An error record rather than a data record.
    bool Failed() const { return resultCodeExtended != 0; }
    // The data of the read-error entry to log: 0x6F000000 without a wanted track, the extended
    // codes when a track failed; none when every wanted track is good.
    std::optional<uint32_t> ReadErrorLogData() const;
    // The statistics counter of each failed track.
    std::vector<int32_t> ErrorCounters() const;
};

// Splits `block` (the `size` bytes received, 0x0D included), keeps the tracks in `tracksToRead`
// and checks them. Never reads outside the block.
ParsedSwipe ParseTrackBlock(const uint8_t* block, size_t size, int32_t tracksToRead,
                            const ReaderSettings& settings);

}  // namespace msr
