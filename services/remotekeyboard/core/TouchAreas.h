// The touch areas of the remote keyboard unit's operator display: a definition text names up to
// eight rectangles, the service keeps their 9-byte records for the port server and the sets of
// defined and enabled areas. The text, one area after another, items separated by commas:
//   AreaNumber=1, Left=0, Right=2048     # a comment runs to the end of the line
//   Top=0, Bottom=0x800
// Keys in any case; a value is decimal, or hexadecimal after "0x". "AreaNumber" starts an area; an
// area counts when it got all five keys, its number is 1 to 8 and 0 <= Left < Right <= 4096 and
// 0 <= Top < Bottom <= 4096; a later area of the same number replaces it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remotekeyboard {

constexpr int32_t kTouchAreaCount = 8;
constexpr int32_t kTouchCoordinateLimit = 4096;
constexpr size_t kTouchRecordSize = 9;
// Eight areas written out take a few hundred bytes; a text past this is refused unread.
constexpr size_t kMaxTouchDefinitionSize = 64 * 1024;

struct TouchArea {
    int32_t number = 0;  // 1 to 8
    int32_t left = 0, right = 0, top = 0, bottom = 0;

    bool operator==(const TouchArea& o) const {
        return number == o.number && left == o.left && right == o.right && top == o.top && bottom == o.bottom;
    }
};

using TouchRecord = std::array<uint8_t, kTouchRecordSize>;

// Byte 0 the area's bit (1 << (number - 1)); then Left, Right, Top and Bottom, each as its low
// 7 bits and then its next 6 bits.
TouchRecord EncodeTouchArea(const TouchArea& area);

// The bit of area n in an area set: 1 << (n - 1).
constexpr int32_t TouchAreaBit(int32_t number) {
    return 1 << (number - 1);
}

struct TouchDefinition {
    // 0; 106 when no area counts; 111 when the text is longer than kMaxTouchDefinitionSize.
    int32_t result = 0;
    std::array<std::optional<TouchArea>, kTouchAreaCount> areas;  // by number - 1

    // The set of the areas defined (bit n - 1 for area n).
    int32_t AreaSet() const;
};

// `shiftJis`: the ANSI code page is 932, where a full-width blank counts as two blanks.
TouchDefinition ParseTouchDefinition(std::string_view text, bool shiftJis);

// The areas of one POS keyboard object: their records, and which are defined and enabled.
class TouchAreaTable {
  public:
    // The definition's areas replace the records of their numbers and join the defined set. The
    // set of those areas; 0 when the definition holds none (nothing changes).
    int32_t Define(const TouchDefinition& definition);
    // The enabled set becomes `areas` restricted to the defined ones; that set.
    int32_t Enable(int32_t areas);
    // OpenService: no area defined or enabled, every record cleared.
    void Clear();

    int32_t Defined() const { return defined_; }
    int32_t Enabled() const { return enabled_; }
    // The record of area `number`, 1 to 8.
    const TouchRecord& Record(int32_t number) const { return records_.at(static_cast<size_t>(number - 1)); }

    // The records of the defined areas in `areas`, in area order, each byte as two characters
    // '0' + high nibble and '0' + low nibble: the text the port server takes with the set.
    std::string NibbleCodedRecords(int32_t areas) const;

  private:
    std::array<TouchRecord, kTouchAreaCount> records_{};
    int32_t defined_ = 0;
    int32_t enabled_ = 0;
};

}  // namespace remotekeyboard
