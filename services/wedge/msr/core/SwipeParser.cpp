/*
 * Builds a ParsedSwipe from one block. The wanted entries are checked, and each result is packed
 * into its slot's byte of the status or of the extended code. The good bytes are copied by slot,
 * and logging and statistics read the result afterwards.
 */
#include "services/wedge/msr/core/SwipeParser.h"

#include "framework/core/ResultCodes.h"

namespace msr {

// Indexed by the counter:: constants, so the order must match theirs.
const char* const kCounterNames[5] = {"MSRReadCount", "ISO1ErrorCount", "ISO2ErrorCount", "ISO3ErrorCount",
                                      "JIS2ErrorCount"};

namespace {

// Only wanted ids reach here. Of those, any id that is not ISO counts as JIS-II.
int32_t ErrorCounterOf(uint8_t id) {
    switch (id) {
        case kIdIso1:
            return counter::kIso1Errors;
        case kIdIso2:
            return counter::kIso2Errors;
        case kIdIso3:
            return counter::kIso3Errors;
        default:
            return counter::kJis2Errors;
    }
}

// Callers pass slots 1 to 3. For example, slot 3 with value 40 gives 40 << 16.
int32_t SlotByte(int slot, int32_t value) {
    return (value & 0xFF) << (8 * (slot - 1));
}

}  // namespace

std::optional<uint32_t> ParsedSwipe::ReadErrorLogData() const {
    // Tested first because a swipe with no wanted track also has a zero extended code and would
    // otherwise look good.
    if (!HasWantedTrack()) return 0x6F000000u;
    if (Failed()) return static_cast<uint32_t>(resultCodeExtended);
    return std::nullopt;
}

std::vector<int32_t> ParsedSwipe::ErrorCounters() const {
    std::vector<int32_t> counters;
    // Each failed entry adds its counter, even one whose slot a later entry overwrote.
    for (const TrackResult& track : checked) {
        if (track.result != 0) counters.push_back(ErrorCounterOf(track.id));
    }
    return counters;
}

ParsedSwipe ParseTrackBlock(const uint8_t* block, size_t size, int32_t tracksToRead,
                            const ReaderSettings& settings) {
    ParsedSwipe swipe;
    swipe.entries = SplitTrackBlock(block, size);
    for (const TrackEntry& entry : swipe.entries) {
        if (!IsWantedTrack(entry.id, tracksToRead, settings.typeCode)) continue;
        TrackResult track;
        track.id = entry.id;
        track.slot = SlotOf(entry.id, settings.typeCode);
        track.result = CheckTrackEntry(entry, block, size, settings);
        swipe.checked.push_back(track);

        // A slot holds one track: a later entry for the same slot replaces what an earlier one
        // left there, so the slot's byte never holds two codes OR-ed into one that means neither.
        const int s = track.slot;
        const int32_t slotMask = SlotByte(s, 0xFF);
        swipe.status &= ~slotMask;
        swipe.resultCodeExtended &= ~slotMask;
        swipe.tracks[s - 1].clear();
        // A zero result means CheckTrackEntry found the data inside the block, so the copy stays
        // within it. A good 40-byte slot 2 adds 0x2800 to status.
        if (track.result == 0) {
            swipe.status |= SlotByte(s, static_cast<int32_t>(entry.length));
            swipe.tracks[s - 1].assign(block + entry.offset, block + entry.offset + entry.length);
        } else {
            swipe.resultCodeExtended |=
                SlotByte(s, settings.StripsSentinels() ? track.result : OPOS_E_FAILURE);
        }
    }
    return swipe;
}

}  // namespace msr
