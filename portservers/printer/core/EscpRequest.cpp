/*
 * Implements the tick arithmetic, the success test and the state-bit mapping, the builders for the
 * records the line makes itself, and the in-flight count. The builders set `remaining` to the
 * whole data size, so a made record goes out from its first byte.
 */
#include "portservers/printer/core/EscpRequest.h"

namespace escp {

uint64_t WidenTick(uint64_t start, uint32_t now) {
    // Only the start's low half is compared. For example, start 0xFFFFFF00 and now 0x10 give
    // 0x1_0000_0010, so a deadline of start + 0x200 has not passed yet.
    return now < (start & 0xFFFFFFFFu) ? uint64_t{now} + (uint64_t{1} << 32) : uint64_t{now};
}

bool TickExpired(uint64_t start, uint64_t deadline, uint32_t now) {
    // A zero start and deadline mean no window is armed, so it never expires.
    if (start == 0 && deadline == 0) return false;
    return WidenTick(start, now) > deadline;
}

bool Succeeded(const Request& record) {
    return record.result == 0 || (record.result == 111 && record.extended == kExtPreempted);
}

bool FailedStopOnError(const Request& record) {
    return record.IsPrintData() && (record.flags & kFlagStopOnError) != 0 && !Succeeded(record);
}

Outcome MapNewStateBits(uint32_t newBits) {
    // The order of tests sets the priority: new bits CoverOpen | Offline give 114/201, not 108.
    if ((newBits & kStateUnrecoverable) != 0) return {111, kExtUnrecoverable};
    if ((newBits & kStateRecoverable) != 0) return {111, kExtRecoverable};
    if ((newBits & kStateCoverOpen) != 0) return {114, kExtCoverOpen};
    if ((newBits & kStateReceiptEmpty) != 0) return {114, kExtReceiptEmpty};
    if ((newBits & kStateOffline) != 0) return {108, 0};
    return {};
}

RequestPtr MakeDrawer2Query() {
    auto record = std::make_unique<Request>();
    record->kind = kKindInternal;
    record->unit = kUnitLine;
    record->flags = kFlagDrawerQuery;
    record->data.assign(kDrawer2Query.begin(), kDrawer2Query.end());
    record->remaining = static_cast<uint32_t>(record->data.size());
    return record;
}

RequestPtr MakeDrawerKick(int32_t unit, int32_t client, const uint8_t (&kick)[kDrawerKickSize]) {
    auto record = std::make_unique<Request>();
    record->kind = kKindInternal;
    record->unit = unit;
    record->client = client;
    // The flag is the same as a drawer-2 query's, but IsDrawer2Query also needs unit kUnitLine, so
    // a kick on a drawer unit is not taken for one.
    record->flags = kFlagDrawerQuery;
    record->data.assign(kick, kick + kDrawerKickSize);
    record->remaining = static_cast<uint32_t>(record->data.size());
    return record;
}

RequestPtr MakeOwnerEvent(uint32_t kind, int32_t ownerClient, int32_t value, const uint8_t* data,
                          size_t size) {
    auto record = std::make_unique<Request>();
    record->kind = kind;
    record->unit = kUnitPrinter;
    record->client = ownerClient;
    record->value = value;
    // With null or empty data the event carries no bytes, and `remaining` stays 0.
    if (data != nullptr && size > 0) record->data.assign(data, data + size);
    return record;
}

void InFlightCount::Hand(Request& record) {
    record.countedInFlight = true;
    ++count_;
}

void InFlightCount::Returned(const Request& record) {
    if (record.countedInFlight && count_ > 0) --count_;
}

void InFlightCount::Lower(int32_t count) {
    // Saturates at 0. With a count of 3, Lower(5) gives 0 and Lower(2) gives 1.
    count_ = count >= count_ ? 0 : count_ - count;
}

}  // namespace escp
