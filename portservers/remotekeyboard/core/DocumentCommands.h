// What a remote keyboard port document decides for its DirectIO commands and touch area records,
// without a line: which unit takes a command, whether it needs the line ready and whether it sends,
// and how the service object's touch area text becomes records of the area table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "portservers/remotekeyboard/core/RKbdLineCore.h"

namespace rkbd {

// DirectIO's commands 0..9.
enum class DirectIOCommand : int32_t {
    kResetUnit = 0,
    kKeyClick = 1,
    kKeyClickFrequency = 2,
    kTypematicEnable = 3,
    kTypematicTiming = 4,
    kKeyPosition = 5,
    kTouchClick = 6,
    kAddTouchAreas = 7,
    kReplaceTouchAreas = 8,
    kEnabledTouchAreas = 9,
};
constexpr int32_t kDirectIOCommandCount = 10;

// What the document does for one DirectIO call, decided before it touches the line.
struct DirectIOPlan {
    int32_t refusal = 0;     // 106 for a bad command, a missing data value or the wrong unit; else 0
    bool sends = false;      // the line sends (or keeps pending) a frame; false: only stored
    bool waitReady = false;  // the line must be ready first (107 when it is not)
};

struct DirectIOContext {
    int32_t unit = 0;         // the document's device
    bool hasData = false;     // the data pointer can be read
    bool touchPanel = false;  // the line's touch configuration byte is not 255
    bool claimed = false;     // the document is claimed
    bool keyClickOn = false;  // the document's key click setting (command 2 sends only when on)
};

DirectIOPlan PlanDirectIO(int32_t command, const DirectIOContext& context);

// The key click value sent for the setting: a type-12 keyboard clicks only while enabled.
constexpr bool KeyClickSent(bool setting, uint32_t unitType, bool deviceEnabled) {
    return unitType == kUnitType12 ? setting && deviceEnabled : setting;
}

// DirectIO 4's data: the rate in the high word, the delay in the low one.
constexpr int32_t TypematicRateOf(int32_t data) {
    return static_cast<int32_t>(static_cast<uint32_t>(data) >> 16);
}
constexpr int32_t TypematicDelayOf(int32_t data) {
    return data & 0xFFFF;
}

// The touch area records of DirectIO 7 and 8's text once decoded to bytes: whole records of
// kTouchAreaRecord bytes (a trailing part is ignored), each copied to the table position named by
// the lowest set bit of its first byte; a record whose first byte is 0 is skipped.
struct TouchRecords {
    size_t count = 0;            // whole records that came, skipped ones included
    uint8_t placedMask = 0;      // the table positions that took a record
    std::vector<uint8_t> bytes;  // the whole records, count × kTouchAreaRecord bytes
};
TouchRecords ReadTouchRecords(const uint8_t* bytes, size_t length);
// Copies the records into `table`, each to its position.
void PlaceTouchRecords(const TouchRecords& records, TouchAreaTable* table);

// The text as the service object writes it: two characters of "0123456789:;<=>?" make one byte,
// high nibble first (the binary conversion's nibble mode). Text without a whole byte gives none.
TouchRecords DecodeTouchText(std::string_view text);

}  // namespace rkbd
