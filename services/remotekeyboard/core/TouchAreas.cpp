/*
 * Turns a touch-definition text into up to eight rectangles and keeps each area's 9-byte record
 * with the sets of defined and enabled areas. ParseTouchDefinition cuts the text into lines, drops
 * '#' comments and splits items at commas; each key=value item goes into an AreaInProgress that
 * collects one area at a time. Store moves a finished, in-range area into its TouchDefinition
 * slot. TouchAreaTable::Define encodes those areas with EncodeTouchArea and adds their bits to the
 * defined set, so an area can be enabled or sent only after a Define has named it.
 */
#include "services/remotekeyboard/core/TouchAreas.h"

#include <algorithm>
#include <vector>

#include "framework/core/BinaryConversion.h"
#include "framework/core/ResultCodes.h"
#include "framework/core/TextFields.h"

namespace remotekeyboard {
namespace {

// A value's leading run may hold only these characters; the first other character ends it. After
// trimming, "12 px" reads as "12".
constexpr std::string_view kValueCharacters = "0123456789abcdefABCDEFxX";
// The largest int32_t, given to ReadNumber as its limit, so the cast at the end of ValueOf keeps
// the sign.
constexpr uint64_t kValueLimit = 0x7FFFFFFF;

// The order matches kFieldNames, and each field's number is also its bit in
// AreaInProgress::given_.
enum Field { kNumber, kLeft, kRight, kTop, kBottom, kFieldCount };

constexpr std::string_view kFieldNames[kFieldCount] = {"AreaNumber", "Left", "Right", "Top", "Bottom"};

// The key is compared without case against the five names; any other key gives nullopt and its
// item is skipped.
std::optional<Field> FieldOf(std::string_view key) {
    for (int f = 0; f < kFieldCount; ++f) {
        if (textfields::EqualsIgnoringCase(key, kFieldNames[f])) return static_cast<Field>(f);
    }
    return std::nullopt;
}

// Only the value's leading run of hexadecimal digits and 'x' counts; a run that is no whole number
// (decimal, or hexadecimal after "0x") gives none.
std::optional<int32_t> ValueOf(std::string_view text) {
    text = textfields::Trim(text);
    // With no character outside the set, find gives npos and min keeps the whole text.
    text = text.substr(0, std::min(text.find_first_not_of(kValueCharacters), text.size()));
    // "0x800" drops its prefix and is read in base 16, giving 2048; "2048" is read in base 10.
    const std::optional<uint64_t> value = textfields::HasHexPrefix(text)
                                              ? textfields::ReadNumber(text.substr(2), 16, kValueLimit)
                                              : textfields::ReadNumber(text, 10, kValueLimit);
    if (!value) return std::nullopt;
    return static_cast<int32_t>(*value);
}

// The area being read: which of its five keys it got.
class AreaInProgress {
  public:
    // Each AreaNumber starts here: no key given yet and every value zero.
    void Start() {
        given_ = 0;
        values_ = {};
    }
    void Give(Field field, int32_t value) {
        values_[field] = value;
        // A repeated key overwrites the value; its bit simply stays set.
        given_ |= 1u << field;
    }
    std::optional<TouchArea> Counted() const {
        // All five bits are needed: (1 << 5) - 1 = 0x1F.
        if (given_ != (1u << kFieldCount) - 1) return std::nullopt;
        const TouchArea area{values_[kNumber], values_[kLeft], values_[kRight], values_[kTop],
                             values_[kBottom]};
        // Left=0, Right=2048 passes; Left=2048, Right=2048 fails because Left must be below Right.
        // 4096 itself is allowed as Right or Bottom.
        const bool inside = area.number >= 1 && area.number <= kTouchAreaCount && 0 <= area.left &&
                            area.left < area.right && area.right <= kTouchCoordinateLimit && 0 <= area.top &&
                            area.top < area.bottom && area.bottom <= kTouchCoordinateLimit;
        if (!inside) return std::nullopt;
        return area;
    }

  private:
    unsigned given_ = 0;
    std::array<int32_t, kFieldCount> values_{};
};

void Store(const AreaInProgress& current, TouchDefinition& out) {
    // The slot is number - 1, so a later area with the same number overwrites it. An incomplete or
    // out-of-range area is dropped without a result code.
    if (const std::optional<TouchArea> area = current.Counted()) out.areas[area->number - 1] = *area;
}

// Two bytes per coordinate: bits 0..6, then bits 7..12. 4096 gives 0x00 and then 4096 >> 7 = 32 =
// 0x20, so every coordinate up to the limit fits.
void AppendCoordinate(int32_t value, uint8_t*& at) {
    *at++ = static_cast<uint8_t>(value & 0x7F);
    *at++ = static_cast<uint8_t>((value >> 7) & 0x3F);
}

}  // namespace

// One area bit byte plus four coordinates of two bytes each fills the 9 bytes. Area 3 starts with
// 0x04.
TouchRecord EncodeTouchArea(const TouchArea& area) {
    TouchRecord record{};
    uint8_t* at = record.data();
    *at++ = static_cast<uint8_t>(TouchAreaBit(area.number));
    for (int32_t value : {area.left, area.right, area.top, area.bottom}) AppendCoordinate(value, at);
    return record;
}

// Areas 1 and 3 present give 0x05.
int32_t TouchDefinition::AreaSet() const {
    int32_t set = 0;
    for (const std::optional<TouchArea>& area : areas) {
        if (area) set |= TouchAreaBit(area->number);
    }
    return set;
}

TouchDefinition ParseTouchDefinition(std::string_view text, bool shiftJis) {
    TouchDefinition out;
    // The size is checked before the text is widened or copied.
    if (text.size() > kMaxTouchDefinitionSize) {
        out.result = OPOS_E_FAILURE;
        return out;
    }
    // Under Shift JIS, full-width blanks are widened before any trimming; other text is copied
    // unchanged.
    const std::string widened = shiftJis ? textfields::WidenFullWidthBlanks(text) : std::string(text);
    std::string_view rest = widened;
    AreaInProgress current;
    while (!rest.empty()) {
        // A line ends at CR or LF. CRLF leaves an empty line between them, which the inner loop
        // skips.
        const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        std::string_view line = rest.substr(0, end);
        // A last line without a terminator would make end + 1 run past the text; min stops
        // remove_prefix at the end.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        line = line.substr(0, std::min(line.find('#'), line.size()));
        while (!line.empty()) {
            const size_t comma = std::min(line.find(','), line.size());
            const std::string_view item = line.substr(0, comma);
            line.remove_prefix(std::min(comma + 1, line.size()));
            const size_t equals = item.find('=');
            // An item without '=' is skipped, and so is an empty item between two commas.
            if (equals == std::string_view::npos) continue;
            const std::optional<Field> field = FieldOf(textfields::Trim(item.substr(0, equals)));
            // The value is read before the key is checked; for an unknown key it is simply
            // dropped.
            const std::optional<int32_t> value = ValueOf(item.substr(equals + 1));
            if (!field) continue;
            // An area number starts an area even when it cannot be read, so that the keys after
            // it never change the area before.
            if (*field == kNumber) {
                Store(current, out);
                current.Start();
            }
            // An unreadable value leaves its bit clear, so the area never counts.
            if (value) current.Give(*field, *value);
        }
    }
    // The last area has no following AreaNumber to store it.
    Store(current, out);
    // With no area counted, every slot stays nullopt and the result is OPOS_E_ILLEGAL.
    if (out.AreaSet() == 0) out.result = OPOS_E_ILLEGAL;
    return out;
}

// The defined set only grows; only Clear shrinks it.
int32_t TouchAreaTable::Define(const TouchDefinition& definition) {
    for (const std::optional<TouchArea>& area : definition.areas) {
        if (area) records_[static_cast<size_t>(area->number - 1)] = EncodeTouchArea(*area);
    }
    const int32_t added = definition.AreaSet();
    defined_ |= added;
    return added;
}

int32_t TouchAreaTable::Enable(int32_t areas) {
    // With defined 0x05 and areas 0xFF, the enabled set becomes 0x05.
    enabled_ = areas & defined_;
    return enabled_;
}

void TouchAreaTable::Clear() {
    records_ = {};
    defined_ = 0;
    enabled_ = 0;
}

// Bits above area 8 are never looked at. Areas 0x05 with both defined give 18 bytes, written as 36
// characters.
std::string TouchAreaTable::NibbleCodedRecords(int32_t areas) const {
    std::vector<uint8_t> bytes;
    for (int32_t number = 1; number <= kTouchAreaCount; ++number) {
        if ((areas & defined_ & TouchAreaBit(number)) == 0) continue;
        const TouchRecord& record = Record(number);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return CBinaryConversion().BytesToString(bytes.data(), bytes.size(), CBinaryConversion::kModeNibble);
}

}  // namespace remotekeyboard
