// A card's track blocks from the remote keyboard unit through the frame parser, Track1Data to
// Track3Data and the card fields by the remote MSR's rules.
//
// Input: one setting byte, then the blocks. Byte 0: bits 0-2 TracksToRead, bits 3-4 the reader's
// track set (7, 3, 6 or 10), bit 5 version behaviour 1003 (else 1001), bit 6 DecodeData.
//
// Properties: nothing is read outside the blocks (they sit in a buffer of their own size, and so
// do the frame's); the parse is deterministic; at most three blocks, each inside the blocks where
// its data are used; a good track is a start code, a block's data, 0x1F and 0xFF, and its status
// byte is its length; a track is good or failed, never both, and its failure byte is a real code;
// the stored texts are as long as the status says; the card fields lie inside the texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/remotekeyboard/core/TrackFrame.h"
#include "services/wedge/msr/core/CardFields.h"
#include "services/wedge/msr/core/TrackText.h"
#include "tests/fuzz/framework/FuzzCheck.h"
#include "tests/fuzz/wedge/CardFieldsCheck.h"

namespace {

using namespace remotekeyboard;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kTrackSets[] = {msr::kTypeIso123, msr::kTypeIso12, msr::kTypeIso23, msr::kTypeIso2Jis2};

int32_t SlotByte(int32_t word, int slot) {
    return (word >> (8 * (slot - 1))) & 0xFF;
}

bool SameCard(const CardRead& a, const CardRead& b) {
    return a.swipe.entries == b.swipe.entries && a.swipe.status == b.swipe.status &&
           a.swipe.tracks == b.swipe.tracks && a.swipe.resultCodeExtended == b.swipe.resultCodeExtended &&
           a.swipe.checked.size() == b.swipe.checked.size() && a.lengthTrace == b.lengthTrace &&
           a.codeTrace == b.codeTrace;
}

bool IsFailureByte(int32_t code, bool stripsSentinels) {
    if (!stripsSentinels) return code == 111;
    return code != 0;  // the unit's other statuses pass on as they are
}

void CheckBlocks(const Bytes& blocks, const CardRead& card) {
    Require(card.swipe.entries.size() <= kMaxCardBlocks, "at most three blocks");
    for (const msr::TrackEntry& entry : card.swipe.entries) {
        Require(entry.offset <= blocks.size() && entry.length <= blocks.size() - entry.offset,
                "a block's data lie inside the blocks");
    }
}

void CheckTracks(const Bytes& blocks, const CardRead& card, const msr::ReaderSettings& reader) {
    const msr::ParsedSwipe& swipe = card.swipe;
    for (int slot = 1; slot <= 3; ++slot) {
        const std::string& track = swipe.tracks[slot - 1];
        const int32_t length = SlotByte(swipe.status, slot);
        const int32_t failure = SlotByte(swipe.resultCodeExtended, slot);
        Require(track.size() == static_cast<size_t>(length), "the status byte is the track's length");
        Require(length == 0 || failure == 0, "a track is good or failed, not both");
        Require(failure == 0 || IsFailureByte(failure, reader.StripsSentinels()),
                "a failed track holds a code");
        if (track.empty()) continue;
        Require(track.size() >= 3 && static_cast<uint8_t>(track[0]) == (slot == 1 ? 0x45 : 0x0B) &&
                    static_cast<uint8_t>(track[track.size() - 2]) == 0x1F &&
                    static_cast<uint8_t>(track.back()) == 0xFF,
                "a good track is framed by its codes");
        const std::string data = track.substr(1, track.size() - 3);
        bool fromBlock = false;
        for (const msr::TrackEntry& entry : swipe.entries) {
            fromBlock = fromBlock || (entry.length == data.size() &&
                                      data == std::string(blocks.begin() + entry.offset,
                                                          blocks.begin() + entry.offset + entry.length));
        }
        Require(fromBlock, "a good track's data are a block's");
    }
    Require(swipe.HasWantedTrack() || (swipe.status == 0 && swipe.resultCodeExtended == 0),
            "no selected track, no record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t tracksToRead = data[0] & 0x07;
    const int32_t trackSet = kTrackSets[(data[0] >> 3) & 0x03];
    const int32_t version = (data[0] & 0x20) ? msr::kVersion1003 : msr::kVersion1001;
    const bool decodeData = (data[0] & 0x40) != 0;
    const msr::ReaderSettings reader{trackSet, version};
    const Bytes blocks(data + 1, data + size);

    const CardRead card = ParseTrackFrame(blocks.data(), blocks.size(), tracksToRead, reader);
    Require(SameCard(card, ParseTrackFrame(blocks.data(), blocks.size(), tracksToRead, reader)),
            "the parse is deterministic");
    CheckBlocks(blocks, card);
    CheckTracks(blocks, card, reader);

    // The same bytes as a whole frame: its blocks lie inside it.
    const Bytes frame(blocks);
    const CardBlocks inFrame = CardBlocksOf(frame.data(), frame.size());
    if (inFrame.length > 0) {
        Require(inFrame.blocks == frame.data() + kCardFrameHeaderSize &&
                    inFrame.length + kCardFrameHeaderSize + kCardFrameTrailerSize == frame.size(),
                "a frame's blocks lie between its header and its last byte");
        ParseTrackFrame(inFrame.blocks, inFrame.length, tracksToRead, reader);
    }

    const msr::TrackTexts texts =
        msr::StoreTrackData(card.swipe.tracks, card.swipe.status, tracksToRead, decodeData, reader);
    for (int slot = 1; slot <= 3; ++slot) {
        Require(SlotByte(texts.status, slot) == static_cast<int32_t>(texts.data[slot - 1].size() & 0xFF),
                "the stored status is the texts' lengths");
    }
    const msr::TrackTexts decoded =
        msr::StoreTrackData(card.swipe.tracks, card.swipe.status, tracksToRead, true, reader);
    const msr::CardFields fields =
        msr::ParseTrackData(decoded.data[0], decoded.data[1], decoded.status, trackSet,
                            reader.StripsSentinels() ? 2 : 0, msr::kRemoteFieldScan);
    CheckCardFields(fields, decoded.data[0], decoded.data[1]);
    return 0;
}
