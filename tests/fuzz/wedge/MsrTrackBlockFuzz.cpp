// A swipe's block from the keyboard through the track parser, Track1Data to Track3Data and the card
// fields, and the same bytes as track texts straight into the field scans.
//
// Input: two setting bytes, then the block. Byte 0: bits 0-2 the reader type (of five), bit 3
// DecodeData, bits 4-6 TracksToRead at the swipe; byte 1: bits 0-2 TracksToRead at delivery.
//
// Properties: nothing is read outside the block (it sits in a buffer of its own size, and so does
// each entry's data for the track checks); the parse is deterministic; every good track is an
// entry's bytes, a slot is either good or failed, never both, and its failure byte is a real code;
// 1001 and 1003 keep the same tracks and fail the same slots; the track texts are the tracks less
// what the version strips; and the card fields are the same at either version and lie inside the
// texts they were read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/wedge/msr/core/CardFields.h"
#include "services/wedge/msr/core/SwipeParser.h"
#include "services/wedge/msr/core/TrackText.h"
#include "tests/fuzz/framework/FuzzCheck.h"
#include "tests/fuzz/wedge/CardFieldsCheck.h"

namespace {

using namespace msr;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kTypes[] = {kTypeIso12, kTypeIso23, kTypeIso123, kTypeIso2Jis2, kTypeIso12Jis2};

int32_t SlotByte(int32_t word, int slot) {
    return (word >> (8 * (slot - 1))) & 0xFF;
}

bool SameSwipe(const ParsedSwipe& a, const ParsedSwipe& b) {
    if (a.entries != b.entries || a.checked.size() != b.checked.size()) return false;
    for (size_t i = 0; i < a.checked.size(); ++i) {
        if (a.checked[i].id != b.checked[i].id || a.checked[i].slot != b.checked[i].slot ||
            a.checked[i].result != b.checked[i].result)
            return false;
    }
    return a.status == b.status && a.tracks == b.tracks && a.resultCodeExtended == b.resultCodeExtended;
}

bool IsCheckCode(int32_t code) {
    return code == 111 || (code >= OPOS_EMSR_START && code <= OPOS_EMSR_LRC);
}

void CheckEntries(const Bytes& block, const ParsedSwipe& swipe) {
    Require(swipe.entries.size() <= kMaxTrackEntries, "at most three entries");
    size_t next = 0;
    for (const TrackEntry& entry : swipe.entries) {
        Require(entry.offset == next + 2 && next < block.size(),
                "entries follow one another inside the block");
        next = entry.offset + entry.length;
        // The checks see only the bytes received, in a buffer of their own.
        if (entry.offset <= block.size()) {
            const size_t available = std::min(entry.length, block.size() - entry.offset);
            const Bytes data(block.begin() + entry.offset, block.begin() + entry.offset + available);
            for (TrackForm form : {TrackForm::kIso1, TrackForm::kIso23, TrackForm::kJis2}) {
                const int32_t result = VerifyTrack(form, data.data(), data.size());
                Require(result == 0 || IsCheckCode(result), "a track check answers a check code");
            }
        }
    }
}

void CheckSlots(const Bytes& block, const ParsedSwipe& swipe, int32_t tracksToRead,
                const ReaderSettings& reader) {
    for (const TrackResult& track : swipe.checked) {
        Require(IsWantedTrack(track.id, tracksToRead, reader.typeCode), "only wanted tracks are checked");
        Require(track.result == 0 || IsCheckCode(track.result), "a track's result is a check code");
    }
    for (int slot = 1; slot <= 3; ++slot) {
        const std::string& track = swipe.tracks[slot - 1];
        const int32_t length = SlotByte(swipe.status, slot);
        const int32_t failure = SlotByte(swipe.resultCodeExtended, slot);
        Require(track.size() == static_cast<size_t>(length), "status byte is the track's length");
        Require(length == 0 || failure == 0, "a slot is good or failed, not both");
        Require(failure == 0 || (reader.StripsSentinels() ? IsCheckCode(failure) : failure == 111),
                "a failed slot holds one code");
        if (track.empty()) continue;
        const bool fromEntry =
            std::any_of(swipe.entries.begin(), swipe.entries.end(), [&](const TrackEntry& e) {
                return e.length == track.size() && e.offset + e.length <= block.size() &&
                       track == std::string(block.begin() + e.offset, block.begin() + e.offset + e.length);
            });
        Require(fromEntry, "a good track is an entry's bytes");
    }
    Require(swipe.Failed() == (swipe.resultCodeExtended != 0), "failed means a code is set");
    const auto logged = swipe.ReadErrorLogData();
    if (!swipe.HasWantedTrack()) {
        Require(logged == 0x6F000000u && swipe.status == 0, "a swipe without wanted track is only logged");
    } else {
        Require(logged.has_value() == swipe.Failed(), "a failed swipe is logged");
    }
}

void CheckTexts(const ParsedSwipe& swipe, const TrackTexts& kept, const TrackTexts& stripped,
                int32_t tracksToRead, bool decodeData) {
    for (int slot = 1; slot <= 3; ++slot) {
        const std::string& raw = swipe.tracks[slot - 1];
        const std::string& a = kept.data[slot - 1];
        const std::string& b = stripped.data[slot - 1];
        Require(SlotByte(kept.status, slot) == static_cast<int32_t>(a.size() & 0xFF),
                "1001 status is the length");
        Require(SlotByte(stripped.status, slot) == static_cast<int32_t>(b.size() & 0xFF),
                "1003 status is the length");
        if (!(tracksToRead & (1 << (slot - 1))) || raw.empty()) {
            Require(a.empty() && b.empty(), "a track not read or not wanted is empty");
            continue;
        }
        Require(a.size() == (decodeData ? raw.size() - 1 : raw.size()),
                "1001 drops the check character only");
        Require(b.size() == (raw.size() < 4 ? 0 : raw.size() - 3),
                "1003 drops sentinels and check character");
        if (decodeData && !b.empty())
            Require(b == a.substr(1, a.size() - 2), "1003 text is 1001's between sentinels");
    }
}

// The bytes as texts, with and without their first and last characters.
void CheckFieldScans(const std::string& text, int32_t typeCode) {
    const int32_t status = text.empty() ? 0 : 0x0101;
    const CardFields kept = ParseTrackData(text, text, status, typeCode, 0);
    CheckCardFields(kept, text, text);
    Require(ParseTrackData(text, text, status, typeCode, 0) == kept, "field scans are deterministic");
    if (text.size() < 2) return;
    const std::string inner = text.substr(1, text.size() - 2);
    const int32_t innerStatus = inner.empty() ? 0 : 0x0101;
    const CardFields stripped = ParseTrackData(inner, inner, innerStatus, typeCode, 2);
    CheckCardFields(stripped, inner, inner);
    Require(stripped == kept, "stand-ins read like the sentinels they replace");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t typeCode = kTypes[(data[0] & 0x07) % 5];
    const bool decodeData = (data[0] & 0x08) != 0;
    const int32_t tracksToRead = (data[0] >> 4) & 0x07;
    const int32_t deliveryTracks = data[1] & 0x07;
    const Bytes block(data + 2, data + size);

    const ReaderSettings v1001{typeCode, kVersion1001};
    const ReaderSettings v1003{typeCode, kVersion1003};
    const ParsedSwipe swipe = ParseTrackBlock(block.data(), block.size(), tracksToRead, v1001);
    Require(SameSwipe(swipe, ParseTrackBlock(block.data(), block.size(), tracksToRead, v1001)),
            "parse is deterministic");
    CheckEntries(block, swipe);
    CheckSlots(block, swipe, tracksToRead, v1001);

    const ParsedSwipe swipe1003 = ParseTrackBlock(block.data(), block.size(), tracksToRead, v1003);
    CheckSlots(block, swipe1003, tracksToRead, v1003);
    Require(swipe1003.status == swipe.status && swipe1003.tracks == swipe.tracks,
            "versions keep the same tracks");
    for (int slot = 1; slot <= 3; ++slot)
        Require((SlotByte(swipe.resultCodeExtended, slot) != 0) ==
                    (SlotByte(swipe1003.resultCodeExtended, slot) != 0),
                "versions fail the same slots");

    const TrackTexts kept = StoreTrackData(swipe.tracks, swipe.status, deliveryTracks, decodeData, v1001);
    const TrackTexts stripped = StoreTrackData(swipe.tracks, swipe.status, deliveryTracks, decodeData, v1003);
    CheckTexts(swipe, kept, stripped, deliveryTracks, decodeData);

    // ParseDecodeData implies DecodeData: the fields come from decoded texts.
    const TrackTexts keptText = StoreTrackData(swipe.tracks, swipe.status, deliveryTracks, true, v1001);
    const TrackTexts strippedText = StoreTrackData(swipe.tracks, swipe.status, deliveryTracks, true, v1003);
    const CardFields fields =
        ParseTrackData(keptText.data[0], keptText.data[1], keptText.status, typeCode, 0);
    CheckCardFields(fields, keptText.data[0], keptText.data[1]);
    const CardFields fields1003 =
        ParseTrackData(strippedText.data[0], strippedText.data[1], strippedText.status, typeCode, 2);
    CheckCardFields(fields1003, strippedText.data[0], strippedText.data[1]);
    Require(fields1003 == fields, "versions give the same card fields");

    CheckFieldScans(std::string(block.begin(), block.end()), typeCode);
    return 0;
}
