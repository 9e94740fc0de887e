/*
 * Turns the MSR's reader and track settings, click frequencies and keylock numbers into single
 * firmware command bytes. Each function is pure and gives nullopt, or the bare enable byte, for
 * input it does not know.
 */
#include "services/wedge/channel/core/KeyboardCommands.h"

namespace wedge {
namespace {

// TracksToRead bits.
constexpr int32_t kRead1 = 1;
constexpr int32_t kRead2 = 2;
constexpr int32_t kRead3 = 4;

}  // namespace

uint8_t ReaderEnableByte(uint32_t readerTracks, int32_t tracksToRead, uint32_t firmwareVersion) {
    const auto wants = [tracksToRead](int32_t bit) { return (tracksToRead & bit) != 0; };
    uint32_t tracks = 0;
    switch (readerTracks) {
        case kReaderIso2Jis2:
            // Track 1 of this reader is its JIS-II track.
            if (firmwareVersion < 3 || wants(kRead1)) tracks |= kTrackJis2;
            if (wants(kRead2)) tracks |= kTrackIso2;
            break;
        case kReaderIso12:
        case kReaderIso123:
        case kReaderIso23:
            // Tracks 1 and 3 are switched on only when the reader has them, while every reader of
            // this group has track 2. Example: reader 6 with TracksToRead 7 gives 0x66.
            if (wants(kRead1) && (readerTracks & kTrackIso1) != 0) tracks |= kTrackIso1;
            if (wants(kRead2)) tracks |= kTrackIso2;
            if (wants(kRead3) && (readerTracks & kTrackIso3) != 0) tracks |= kTrackIso3;
            break;
        case kReaderIso12Jis2:
            // Track 3 of this reader is its JIS-II track.
            if (wants(kRead1)) tracks |= kTrackIso1;
            if (wants(kRead2)) tracks |= kTrackIso2;
            if (wants(kRead3)) tracks |= kTrackJis2;
            break;
        default:
            break;
    }
    return static_cast<uint8_t>(kReaderEnable | tracks);
}

std::optional<uint8_t> KeyClickToneByte(int32_t hertz) {
    switch (hertz) {
        case 600: return 0x11;
        case 1200: return 0x12;
        case 2400: return 0x14;
        default: return std::nullopt;
    }
}

std::optional<uint8_t> KeylockCommandByte(int32_t number) {
    static constexpr uint8_t kBytes[16] = {0x02, 0x2F, 0x11, 0x12, 0x14, 0x1F, 0x20, 0x21,
                                           0x22, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x01};
    // Numbers 1 to 16 index the table from 0.
    if (number < 1 || number > 16) return std::nullopt;
    return kBytes[number - 1];
}

}  // namespace wedge
