/*
 * Decides each DirectIO command from a table row indexed by its number, then derives whether it
 * sends and waits for the line, and turns the service object's touch area bytes or text into whole
 * records placed in the area table. PlanDirectIO refuses before deriving anything, so a refused
 * plan keeps sends and waitReady false. Touch records are read first, by ReadTouchRecords or
 * DecodeTouchText, which also yields the mask of positions they fill; PlaceTouchRecords then
 * copies them into a table.
 */
#include "portservers/remotekeyboard/core/DocumentCommands.h"

#include <algorithm>
#include <optional>

#include "framework/core/BinaryConversion.h"
#include "framework/core/ResultCodes.h"

namespace rkbd {

namespace {

// Who takes a command and when it sends.
enum class SendRule { kAlways, kWhenKeyClickOn, kWhenClaimed, kNever };
// kWhenSending ties the wait to the send decision, so a command that only stores its value never
// waits for the line.
enum class WaitRule { kNever, kAlways, kWhenSending };

struct CommandRow {
    int32_t unit;  // kUnit: any unit
    bool needsData;
    bool needsTouchPanel;
    SendRule send;
    WaitRule wait;
};

// Indexed directly by command number, so rows must stay in DirectIOCommand order with exactly
// kDirectIOCommandCount entries. Example: command 2 on a keyboard with key click off gives sends
// false but waitReady true, because its wait rule is kAlways.
constexpr CommandRow kCommands[kDirectIOCommandCount] = {
    {kUnit, false, false, SendRule::kAlways, WaitRule::kNever},               // 0 reset the unit
    {kKeyboard, true, false, SendRule::kAlways, WaitRule::kAlways},           // 1 key click
    {kKeyboard, true, false, SendRule::kWhenKeyClickOn, WaitRule::kAlways},   // 2 key click frequency
    {kKeyboard, true, false, SendRule::kAlways, WaitRule::kAlways},           // 3 typematic on/off
    {kKeyboard, true, false, SendRule::kAlways, WaitRule::kAlways},           // 4 typematic timing
    {kKeylock, true, false, SendRule::kAlways, WaitRule::kAlways},            // 5 key position
    {kKeyboard, true, true, SendRule::kWhenClaimed, WaitRule::kWhenSending},  // 6 touch click
    {kKeyboard, true, true, SendRule::kWhenClaimed, WaitRule::kWhenSending},  // 7 add touch areas
    {kKeyboard, true, true, SendRule::kNever, WaitRule::kNever},              // 8 replace touch areas
    {kKeyboard, true, true, SendRule::kWhenClaimed, WaitRule::kWhenSending},  // 9 enabled touch areas
};

// The return after the switch only covers a value outside the enumeration.
bool Sends(SendRule rule, const DirectIOContext& context) {
    switch (rule) {
        case SendRule::kAlways:
            return true;
        case SendRule::kWhenKeyClickOn:
            return context.keyClickOn;
        case SendRule::kWhenClaimed:
            return context.claimed;
        case SendRule::kNever:
            return false;
    }
    return false;
}

}  // namespace

DirectIOPlan PlanDirectIO(int32_t command, const DirectIOContext& context) {
    DirectIOPlan plan;
    // The range check must come before indexing kCommands; a negative number or one of 10 and
    // above is refused.
    if (command < 0 || command >= kDirectIOCommandCount) {
        plan.refusal = OPOS_E_ILLEGAL;
        return plan;
    }
    const CommandRow& row = kCommands[command];
    // A kUnit row accepts any unit, others only their own: command 5 from a keyboard document is
    // refused because its row names the keylock.
    if ((row.needsData && !context.hasData) || (row.unit != kUnit && row.unit != context.unit) ||
        (row.needsTouchPanel && !context.touchPanel)) {
        plan.refusal = OPOS_E_ILLEGAL;
        return plan;
    }
    plan.sends = Sends(row.send, context);
    // Example: command 7 unclaimed gives sends false and waitReady false; claimed, both become
    // true.
    plan.waitReady = row.wait == WaitRule::kAlways || (row.wait == WaitRule::kWhenSending && plan.sends);
    return plan;
}

TouchRecords ReadTouchRecords(const uint8_t* bytes, size_t length) {
    TouchRecords records;
    if (bytes == nullptr) return records;
    // Integer division drops a trailing partial record: 2 × kTouchAreaRecord + 3 bytes give count
    // 2, and the 3 extra bytes are not kept.
    records.count = length / kTouchAreaRecord;
    records.bytes.assign(bytes, bytes + records.count * kTouchAreaRecord);
    for (size_t i = 0; i < records.count; ++i) {
        const uint8_t areas = records.bytes[i * kTouchAreaRecord];
        // areas & (~areas + 1) keeps only the lowest set bit: 0x0C gives 0x04, the bit of position
        // 2. Records with first byte 0 add nothing but still count.
        if (areas != 0) records.placedMask |= static_cast<uint8_t>(areas & (~areas + 1));
    }
    return records;
}

void PlaceTouchRecords(const TouchRecords& records, TouchAreaTable* table) {
    for (size_t i = 0; i < records.count; ++i) {
        const uint8_t* record = records.bytes.data() + i * kTouchAreaRecord;
        // Skipping a zero first byte matches ReadTouchRecords and keeps the search below from
        // running with no bit to find.
        if (record[0] == 0) continue;
        size_t position = 0;
        while ((record[0] & (1u << position)) == 0) ++position;
        std::copy(record, record + kTouchAreaRecord, (*table)[position].begin());
    }
}

TouchRecords DecodeTouchText(std::string_view text) {
    const std::optional<std::vector<uint8_t>> bytes =
        CBinaryConversion().StringToBytes(text, CBinaryConversion::kModeNibble);
    if (!bytes) return TouchRecords{};
    return ReadTouchRecords(bytes->data(), bytes->size());
}

}  // namespace rkbd
