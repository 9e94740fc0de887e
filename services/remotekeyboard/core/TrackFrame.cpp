/*
 * Turns the track blocks of one card frame into the MSR swipe record and its trace values.
 * CardBlocksOf strips the frame's header and last byte. SplitCardBlocks walks at most three blocks
 * without reading past the end. ParseTrackFrame maps each block's unit id to a track slot, skips
 * slots that were not asked for, and lets CodeOf decide the block's code. A good track gets its
 * rebuilt text and its length in the slot's byte of status; a failed one puts its code in the same
 * byte of resultCodeExtended.
 */
#include "services/remotekeyboard/core/TrackFrame.h"

#include <algorithm>
#include <string>

#include "framework/core/ResultCodes.h"
#include "services/wedge/msr/core/TrackChecks.h"

namespace remotekeyboard {
namespace {

// Slot 1 starts with this code; slots 2 and 3 start with kIso23StartCode.
constexpr uint8_t kIso1StartCode = 0x45;
constexpr uint8_t kIso23StartCode = 0x0B;
constexpr uint8_t kEndCode = 0x1F;
// Written where the check character would stand, since the unit sends the data without it.
constexpr uint8_t kCheckCharacterStandIn = 0xFF;
// Start code, end code and check character around the data.
constexpr size_t kTrackFraming = 3;
// With the three framing bytes, a track can carry at most 252 data bytes: 252 + 3 = 255 passes,
// 253 + 3 fails.
constexpr size_t kMaxTrackText = 0xFF;  // the record keeps a track's length in one byte

struct TrackOf {
    int slot;  // 1 to 3, the track bit's byte + 1; 0 for no track
    uint8_t msrId;
};

// ISO track 1 and JIS-II both land in slot 1. Any other id gives slot 0, and its block is only
// traced.
TrackOf TrackOfUnitId(uint8_t id) {
    switch (id) {
        case kUnitIso1:
            return {1, msr::kIdIso1};
        case kUnitJis2:
            return {1, msr::kIdJis2};
        case kUnitIso2:
            return {2, msr::kIdIso2};
        case kUnitIso3:
            return {3, msr::kIdIso3};
        default:
            return {0, 0};
    }
}

// Slot 1 is bits 0..7, slot 2 bits 8..15 and slot 3 bits 16..23; SlotByte(2, 40) = 40 << 8 =
// 10240.
int32_t SlotByte(int slot, int32_t value) {
    return (value & 0xFF) << (8 * (slot - 1));
}

// For id 2 with 40 data bytes 0x31 0x32: 0x3231 << 16 plus 2 << 8 plus 40. Without data the high
// half is 0xFFFF, which makes the int32_t negative.
int32_t LengthTrace(const CardBlock& block, const uint8_t* blocks) {
    uint32_t firstTwo = 0xFFFF;
    if (block.length >= 2) {
        // length is nonzero only for a whole block, so offset + 1 stays inside the blocks.
        firstTwo = blocks[block.offset] | (blocks[block.offset + 1] << 8);
    } else if (block.length == 1) {
        firstTwo = blocks[block.offset] | 0xFF00u;
    }
    return static_cast<int32_t>((uint32_t{block.id} << 8) + static_cast<uint32_t>(block.length) +
                                (firstTwo << 16));
}

// The checks run in order. A block cut short fails first. Data present is good unless too long. No
// data gives OPOS_EMSR_START without StripsSentinels; otherwise an error status is mapped, and a
// read status with n = 0 fails.
int32_t CodeOf(const CardBlock& block, const msr::ReaderSettings& settings) {
    if (block.cutShort) return OPOS_E_FAILURE;
    if (block.length > 0) return block.length + kTrackFraming > kMaxTrackText ? OPOS_E_FAILURE : 0;
    if (!settings.StripsSentinels()) return msr::OPOS_EMSR_START;
    return block.status != kBlockRead ? MapUnitStatus(block.status) : OPOS_E_FAILURE;
}

std::string TrackText(const CardBlock& block, const uint8_t* blocks, int slot) {
    std::string text;
    text.reserve(block.length + kTrackFraming);
    text.push_back(static_cast<char>(slot == 1 ? kIso1StartCode : kIso23StartCode));
    text.append(reinterpret_cast<const char*>(blocks + block.offset), block.length);
    text.push_back(static_cast<char>(kEndCode));
    text.push_back(static_cast<char>(kCheckCharacterStandIn));
    return text;
}

}  // namespace

CardBlocks CardBlocksOf(const uint8_t* frame, size_t count) {
    // A frame of exactly six bytes has no room for blocks and gives none.
    if (!frame || count <= kCardFrameHeaderSize + kCardFrameTrailerSize) return {};
    return {frame + kCardFrameHeaderSize, count - kCardFrameHeaderSize - kCardFrameTrailerSize};
}

std::vector<CardBlock> SplitCardBlocks(const uint8_t* blocks, size_t length) {
    std::vector<CardBlock> split;
    size_t p = 0;
    // The walk stops after three blocks even when more bytes follow.
    while (split.size() < kMaxCardBlocks && p < length) {
        const size_t left = length - p;
        CardBlock block;
        block.id = blocks[p];
        // A header cut off after its id counts as read, so the block becomes cutShort and its
        // track fails.
        block.status = left > 1 ? blocks[p + 1] : kBlockRead;
        const size_t n = left > 2 ? blocks[p + 2] : 0;
        // The offset is clamped, so a cut block never points past the end.
        block.offset = std::min(p + kBlockHeaderSize, length);
        const bool whole = left >= kBlockHeaderSize && n <= left - kBlockHeaderSize;
        // An error block keeps length 0, although its n data bytes are still skipped.
        if (block.status == kBlockRead) {
            if (whole) {
                block.length = n;
            } else {
                block.cutShort = true;
            }
        }
        // A nothing-read block loses its id, so TrackOfUnitId gives it no slot and it is never
        // checked.
        if (block.status == kBlockNothingRead) block.id = 0;
        split.push_back(block);
        // A block that is not whole is the last one taken.
        if (!whole) break;
        p += kBlockHeaderSize + n;
    }
    return split;
}

int32_t MapUnitStatus(int32_t status) {
    switch (status) {
        case 0:
        case 1:
            return 0;
        case 2:
            return msr::OPOS_EMSR_LRC;
        case 3:
            return msr::OPOS_EMSR_PARITY;
        case 4:
            return msr::OPOS_EMSR_END;
        default:
            return status;
    }
}

CardRead ParseTrackFrame(const uint8_t* blocks, size_t length, int32_t tracksToRead,
                         const msr::ReaderSettings& settings) {
    CardRead card;
    msr::ParsedSwipe& swipe = card.swipe;
    const std::vector<CardBlock> split = SplitCardBlocks(blocks, length);
    for (size_t i = 0; i < split.size(); ++i) {
        const CardBlock& block = split[i];
        // Every block read gets an entry and a length trace, whether or not it was selected.
        swipe.entries.push_back(msr::TrackEntry{block.id, block.offset, block.length});
        card.lengthTrace[i] = LengthTrace(block, blocks);

        const TrackOf track = TrackOfUnitId(block.id);
        // The slot's bit in tracksToRead is 1 << (slot - 1), so slot 3 needs bit 4.
        if (track.slot == 0 || (tracksToRead & (1 << (track.slot - 1))) == 0) continue;
        const int32_t code = CodeOf(block, settings);
        card.codeTrace[i] = code;
        swipe.checked.push_back(msr::TrackResult{track.msrId, track.slot, code});

        // A track bit holds one track: a later block replaces what an earlier one left there.
        const int32_t slotMask = SlotByte(track.slot, 0xFF);
        // The slot's byte is cleared in both words first, so a later block of the same slot
        // replaces the earlier result instead of mixing with it.
        swipe.status &= ~slotMask;
        swipe.resultCodeExtended &= ~slotMask;
        std::string& text = swipe.tracks[track.slot - 1];
        text.clear();
        if (code == 0) {
            text = TrackText(block, blocks, track.slot);
            // The stored length includes the framing: 40 data bytes give 43.
            swipe.status |= SlotByte(track.slot, static_cast<int32_t>(text.size()));
        } else {
            // Without StripsSentinels every failure is stored as OPOS_E_FAILURE, whatever code
            // CodeOf found.
            swipe.resultCodeExtended |=
                SlotByte(track.slot, settings.StripsSentinels() ? code : OPOS_E_FAILURE);
        }
    }
    return card;
}

}  // namespace remotekeyboard
