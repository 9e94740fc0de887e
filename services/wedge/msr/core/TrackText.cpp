/*
 * Rebuilds each slot's text from a record's raw bytes at delivery. SlotForm decides how a slot's
 * bytes are read. DecodeTrack serves behaviours that keep sentinels and DecodeTrackForVersion
 * those that strip them. StoreTrackData chooses between them per slot and recomputes the length
 * status.
 */
#include "services/wedge/msr/core/TrackText.h"

namespace msr {
namespace {

// ISO 1 byte 0x45 gives 0x25, and ISO 2/3 byte 0x0B gives 0x3B.
char IsoCharacter(TrackForm form, uint8_t b) {
    return static_cast<char>(form == TrackForm::kIso1 ? (b & 0x3F) + 0x20 : (b & 0x0F) | 0x30);
}

char DataBits(TrackForm form, uint8_t b) {
    return static_cast<char>(form == TrackForm::kIso1 ? b & 0x3F : b & 0x0F);
}

}  // namespace

TrackForm SlotForm(int slot, int32_t typeCode) {
    // Only typeCode is set, which is all HasIsoTrack1 reads.
    const ReaderSettings reader{typeCode};
    if (slot == 1 && reader.HasIsoTrack1()) return TrackForm::kIso1;
    if (slot == 2 || (slot == 3 && typeCode != kTypeIso12Jis2)) return TrackForm::kIso23;
    return TrackForm::kJis2;
}

std::string DecodeTrack(const std::string& raw, int slot, int32_t typeCode) {
    if (raw.empty()) return {};
    const TrackForm form = SlotForm(slot, typeCode);
    std::string text = raw.substr(0, raw.size() - 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (form != TrackForm::kJis2) {
            text[i] = IsoCharacter(form, b);
        } else if (i != 0 && i + 1 != text.size()) {
            text[i] = static_cast<char>(b & 0x7F);
        }
    }
    return text;
}

std::string DecodeTrackForVersion(const std::string& raw, int slot, int32_t typeCode, int32_t mode) {
    // With fewer than 4 bytes nothing lies between the start sentinel and the end sentinel plus
    // check character. The test also keeps raw.size() - 3 from wrapping.
    if (raw.size() < 4) return {};
    const TrackForm form = SlotForm(slot, typeCode);
    std::string text = raw.substr(1, raw.size() - 3);
    for (char& c : text) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (form == TrackForm::kJis2) {
            c = static_cast<char>(b & 0x7F);
        } else if (mode == kDecodeText) {
            c = IsoCharacter(form, b);
        } else if (mode == kDecodeBits) {
            c = DataBits(form, b);
        }
    }
    return text;
}

TrackTexts StoreTrackData(const std::array<std::string, 3>& raw, int32_t status, int32_t tracksToRead,
                          bool decodeData, const ReaderSettings& settings) {
    TrackTexts texts;
    for (int slot = 1; slot <= 3; ++slot) {
        const int32_t bit = 1 << (slot - 1);
        const int shift = 8 * (slot - 1);
        std::string& text = texts.data[slot - 1];
        if ((tracksToRead & bit) && ((status >> shift) & 0xFF)) {
            const std::string& track = raw[slot - 1];
            if (!settings.StripsSentinels()) {
                text = decodeData ? DecodeTrack(track, slot, settings.typeCode) : track;
            } else {
                text = DecodeTrackForVersion(track, slot, settings.typeCode,
                                             decodeData ? kDecodeText : kDecodeBits);
            }
        }
        // The status is taken from the text, not from raw. A 40-byte slot 2 becomes 39 characters
        // (0x2700) when decoded with sentinels kept, and 37 (0x2500) when stripped.
        texts.status |= static_cast<int32_t>(text.size() & 0xFF) << shift;
    }
    return texts;
}

}  // namespace msr
