/*
 * Fills fixed 16-byte trace records: a tag in bytes 0-3 and little-endian 32-bit values at offsets
 * 4, 8 and 12, with the length saying how many bytes are meant. Each builder writes into the
 * zero-initialised array first and sets the length afterwards; PutTick can then overwrite bytes
 * 12-15 and stretch a short record to 16 bytes. MakeChannelName builds the names that
 * OpenChannelSet passes to the library.
 */
#include "framework/trace/core/TraceRecords.h"

#include <algorithm>

namespace kvtrace {

namespace {

constexpr size_t kTickOffset = 12;

// At most 4 characters are copied, with no terminator; a shorter tag leaves the remaining tag
// bytes zero, so "Ab" fills only bytes 0 and 1.
void PutTag(TraceRecord& record, const char* tag) {
    if (tag != nullptr) std::memcpy(record.bytes.data(), tag, strnlen(tag, 4));
}

// Byte order is little-endian whatever the host: 0x01020304 is stored as 04 03 02 01.
void PutValue(TraceRecord& record, size_t offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) record.bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutValues(TraceRecord& record, int32_t value1, int32_t value2, int32_t value3) {
    PutValue(record, 4, value1);
    PutValue(record, 8, value2);
    PutValue(record, 12, value3);
}

// A short record gains the tick count in bytes 12-15 and becomes 16 bytes long.
void PutTick(TraceRecord& record, bool tick, uint32_t tickCount) {
    // A record longer than 12 bytes already has content in bytes 12-15, so it gets no tick. A
    // three-value record (16 bytes) stays as it is, while a two-value record (12 bytes) gains the
    // tick and becomes 16.
    if (!tick || record.length > kTickOffset) return;
    PutValue(record, kTickOffset, static_cast<int32_t>(tickCount));
    record.length = kRecordSize;
}

uint32_t ValueCount(int n) {
    // For example, n = 5 carries 3 values, and n = -1 carries none.
    return static_cast<uint32_t>(std::clamp(n, 0, 3));
}

uint32_t RoundUp4(uint32_t value) {
    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    return (value + 3u) & ~3u;
}

}  // namespace

TraceRecord BuildValueRecord(const char* tag, int n, int32_t value1, int32_t value2, int32_t value3,
                             bool tick, uint32_t tickCount) {
    TraceRecord record;
    PutTag(record, tag);
    PutValues(record, value1, value2, value3);
    record.length = 4 + 4 * ValueCount(n);
    // Bytes past the length carry the values as passed; only the length says what was meant.
    PutTick(record, tick, tickCount);
    return record;
}

TraceRecord BuildStringRecord(const char* tag, const char* text, int n, int32_t value1, int32_t value2,
                              int32_t value3, bool tick, uint32_t tickCount) {
    TraceRecord record;
    PutTag(record, tag);
    PutValues(record, value1, value2, value3);
    record.length = 4 + 4 * ValueCount(n);
    // With n = 3 the room is 0, so strnlen finds no text and none is added.
    const size_t room = kRecordSize - record.length;
    const size_t count = text == nullptr ? 0 : strnlen(text, room);
    if (count > 0) {
        // The padding is zeroed before the copy because those bytes still hold values written by
        // PutValues. Example: n = 1 (length 8) and text "ab" give a count of 2, so bytes 8-11 are
        // cleared, "ab" is copied and the length becomes 12; a tick can then still go in bytes
        // 12-15. With "abcde" the length becomes 16, and no tick is added.
        std::fill(record.bytes.begin() + record.length,
                  record.bytes.begin() + RoundUp4(record.length + count), 0);
        std::memcpy(record.bytes.data() + record.length, text, count);
        record.length = RoundUp4(record.length + static_cast<uint32_t>(count));
    }
    PutTick(record, tick, tickCount);
    return record;
}

TraceRecord BuildBytesRecord(const char* tag, const uint8_t* bytes, int32_t length, bool tick,
                             uint32_t tickCount) {
    TraceRecord record;
    PutTag(record, tag);
    // The length is stored as passed, even when negative; only the copy uses the clamped value.
    PutValue(record, 4, length);
    const uint32_t usable = (bytes == nullptr || length < 0) ? 0u : static_cast<uint32_t>(length);
    if (usable > 0) std::memcpy(record.bytes.data() + 8, bytes, std::min<uint32_t>(usable, 8));
    // Example lengths: 0 usable bytes give 8, 3 give 12, and 5 or more give 16. At most 8 bytes
    // are copied, so whatever follows them stays zero.
    const uint32_t rounded = RoundUp4(std::min<uint32_t>(usable, 12));
    record.length = rounded <= 8 ? rounded + 8 : kRecordSize;
    PutTick(record, tick, tickCount);
    return record;
}

TraceRecord BuildTagsRecord(const char* tag, int32_t v, const char* text1, const char* text2) {
    TraceRecord record;
    PutTag(record, tag);
    PutValue(record, 4, v);
    // Each text fills its own 4-byte slot without a terminator; a shorter or null text leaves the
    // rest of the slot zero.
    if (text1 != nullptr) std::memcpy(record.bytes.data() + 8, text1, strnlen(text1, 4));
    if (text2 != nullptr) std::memcpy(record.bytes.data() + 12, text2, strnlen(text2, 4));
    record.length = kRecordSize;
    return record;
}

// Keeps the tail of the device name, so a 20-character name loses its first 6 characters. The
// array holds 17 characters, so the counter, the letter and a zero terminator always fit. For
// example, "POS" with counter 2 and letter 'M' gives "POS2M".
ChannelName MakeChannelName(const char* deviceName, int counter, char letter) {
    ChannelName name;
    const char* device = deviceName == nullptr ? "" : deviceName;
    const size_t length = std::strlen(device);
    const size_t kept = std::min(length, kMaxDeviceNamePart);
    std::memcpy(name.text, device + (length - kept), kept);
    name.text[kept] = static_cast<char>('0' + counter);
    name.text[kept + 1] = letter;
    return name;
}

}  // namespace kvtrace
