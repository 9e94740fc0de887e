/*
 * Splits a block into entries and judges each one: whether it is wanted, which slot it lands in
 * and whether its bytes pass. kTrackKinds ties each id to its character form and length limit for
 * CheckTrackEntry.
 */
#include "services/wedge/msr/core/TrackBlock.h"

#include "framework/core/ResultCodes.h"

namespace msr {
namespace {

struct TrackKind {
    uint8_t id;
    TrackForm form;
    size_t limit;  // data bytes; a longer track is refused
};

constexpr TrackKind kTrackKinds[] = {
    {kIdIso1, TrackForm::kIso1, 79},
    {kIdIso2, TrackForm::kIso23, 40},
    {kIdIso3, TrackForm::kIso23, 107},
    {kIdJis2, TrackForm::kJis2, 72},
};

// Returns nullptr for an id not in the table, which CheckTrackEntry reports as 111.
const TrackKind* KindOf(uint8_t id) {
    for (const TrackKind& kind : kTrackKinds) {
        if (kind.id == id) return &kind;
    }
    return nullptr;
}

}  // namespace

std::vector<TrackEntry> SplitTrackBlock(const uint8_t* block, size_t size) {
    std::vector<TrackEntry> entries;
    size_t p = 0;
    // Take 43 bytes {0x82, 0x50, 40 data bytes, 0x0D}. The first entry has 40 bytes at offset 2.
    // The next entry starts at 42 and is 0x0D with no length byte, so its length is 0, and
    // IsWantedTrack rejects it.
    while (entries.size() < kMaxTrackEntries && p < size) {
        TrackEntry entry;
        entry.id = block[p];
        entry.length = p + 1 < size ? block[p + 1] >> 1 : 0;
        entry.offset = p + 2;
        entries.push_back(entry);
        p = entry.offset + entry.length;
    }
    return entries;
}

bool IsWantedTrack(uint8_t id, int32_t tracksToRead, int32_t typeCode) {
    switch (id) {
        case kIdIso1:
            return (tracksToRead & kTrack1) != 0;
        case kIdIso2:
            return (tracksToRead & kTrack2) != 0;
        case kIdIso3:
            return (tracksToRead & kTrack3) != 0;
        case kIdJis2:
            // Type 10 needs the track 1 bit and type 11 the track 3 bit. On other type codes
            // JIS-II is wanted whatever the bits.
            return ((tracksToRead & kTrack1) || typeCode != kTypeIso2Jis2) &&
                   ((tracksToRead & kTrack3) || typeCode != kTypeIso12Jis2);
        default:
            return false;
    }
}

int SlotOf(uint8_t id, int32_t typeCode) {
    switch (id) {
        case kIdIso1:
            return 1;
        case kIdIso2:
            return 2;
        case kIdIso3:
            return 3;
        case kIdJis2:
            return typeCode == kTypeIso2Jis2 ? 1 : 3;
        default:
            return 0;
    }
}

int32_t CheckTrackEntry(const TrackEntry& entry, const uint8_t* block, size_t size,
                        const ReaderSettings& settings) {
    const TrackKind* kind = KindOf(entry.id);
    if (!kind) return OPOS_E_FAILURE;
    if (entry.length == 0) return settings.StripsSentinels() ? OPOS_E_FAILURE : OPOS_EMSR_START;
    // offset is compared first so that size - offset cannot wrap below zero.
    if (entry.offset > size || entry.length > size - entry.offset || entry.length > kind->limit)
        return OPOS_EMSR_END;
    return VerifyTrack(kind->form, block + entry.offset, entry.length);
}

}  // namespace msr
