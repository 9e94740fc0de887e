// The remote keyboard unit's POS keyboard frames, as the port server hands them over: the keys of
// the keyboard as (row, column, flag) triples, or (key number, flag) pairs on the sister-line unit,
// and the touches of the operator display's panel (device 6) as a status byte and two 14-bit
// coordinates. A key becomes key data through the current layout table's cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace remotekeyboard {

constexpr int32_t kTouchPanelDevice = 6;
constexpr int32_t kKeyDown = 1;
constexpr int32_t kKeyUp = 2;
// Version_Behavior of the older key data, code x 65536 + position; above it the code alone.
constexpr int32_t kKeyDataWithPosition = 1001;
constexpr int32_t kDigitZero = 48;  // what each half of the double-zero key reports

// One key or touch a frame carries.
struct PosKeyInput {
    bool touch = false;
    int32_t position = 0;          // a key: row x 256 + column, or the key number on the sister-line unit
    uint32_t touchData = 0;        // a touch: 0x80008000 + y x 65536 + x
    int32_t eventType = kKeyDown;  // a touch lifted off the panel: kKeyUp

    bool operator==(const PosKeyInput& o) const {
        return touch == o.touch && position == o.position && touchData == o.touchData &&
               eventType == o.eventType;
    }
};

// The keys or the touch in one frame of `deviceType`'s unit, in order. Key entries whose flag byte
// is not 0 are left out, as is an incomplete last entry; a touch needs five data bytes, bit 7 of the
// status byte set and bit 7 of every coordinate byte clear. Never reads past `size`.
std::vector<PosKeyInput> ParsePosKeyFrame(const uint8_t* frame, size_t size, int32_t deviceType);

// The key data of a key whose cell holds `code` and `extra`: with Version_Behavior above 1001 the
// code (the double-zero key, extra -1, gives 48 twice); with 1001 code x 65536 + position (a code
// of -1 gives 48 x 65536 + position twice).
std::vector<int32_t> KeyDataOf(int32_t code, int32_t extra, int32_t position, int32_t versionBehavior);

}  // namespace remotekeyboard
