// The trace binding's records (4 to 16 bytes: a four-letter tag, then values, text or bytes, with
// the tick count in bytes 12-15 when asked for) and its channel names. No Windows header here: the
// binding hands the records to TraceWriter's OPOSTraceEx.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvtrace {

constexpr size_t kRecordSize = 16;

struct TraceRecord {
    std::array<uint8_t, kRecordSize> bytes{};
    uint32_t length = 0;
};

// tag: its first four characters (fewer when it ends earlier; a null tag gives zeros).
// n: values carried, 0 to 3 (others are taken to the nearest). tickCount is used only with tick.
TraceRecord BuildValueRecord(const char* tag, int n, int32_t value1, int32_t value2, int32_t value3,
                             bool tick, uint32_t tickCount);
// The values, then as much of text as fits in 16 bytes, padded with zeros to a multiple of 4. A null
// text counts as empty.
TraceRecord BuildStringRecord(const char* tag, const char* text, int n, int32_t value1, int32_t value2,
                              int32_t value3, bool tick, uint32_t tickCount);
// The length as a value, then up to 8 of the bytes. Null bytes or a negative length copy nothing.
TraceRecord BuildBytesRecord(const char* tag, const uint8_t* bytes, int32_t length, bool tick,
                             uint32_t tickCount);
// v, then up to 4 characters of each text; always 16 bytes, never a tick count.
TraceRecord BuildTagsRecord(const char* tag, int32_t v, const char* text1, const char* text2);

// A byte buffer as consecutive 16-byte records, the last one zero-filled; each is a 16-byte record
// (tag and three values, never a tick count). Nothing for a null buffer or a length of 0 or less.
template <class Emit>
void ForEachDumpRecord(const void* bytes, int32_t length, Emit&& emit) {
    if (bytes == nullptr || length <= 0) return;
    const auto* source = static_cast<const uint8_t*>(bytes);
    for (int64_t offset = 0; offset < length; offset += static_cast<int64_t>(kRecordSize)) {
        TraceRecord record;
        const auto count = static_cast<size_t>(std::min<int64_t>(length - offset, kRecordSize));
        std::memcpy(record.bytes.data(), source + offset, count);
        record.length = kRecordSize;
        emit(record);
    }
}

// Channel names: the last 14 characters of the device name, a counting character and a letter.
constexpr size_t kMaxDeviceNamePart = 14;
constexpr int kChannelCounters = 15;  // '0' to '>'
struct ChannelName {
    char text[kMaxDeviceNamePart + 3] = {};
};
ChannelName MakeChannelName(const char* deviceName, int counter, char letter);

// Opens min(count, letters) channels named after deviceName: the first counting character whose
// first channel opens is used for all of them. Every handle is -2 first; a handle that stays
// negative names no channel. open(name) is the library's OPOSTraceOpenEx.
template <class Handle, class Open>
void OpenChannelSet(const char* deviceName, int count, const char* letters, Handle* const handles[],
                    Open&& open) {
    if (handles == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        if (handles[i] != nullptr) *handles[i] = -2;
    }
    const int channels =
        letters == nullptr ? 0 : static_cast<int>(strnlen(letters, static_cast<size_t>(count)));
    if (channels == 0 || handles[0] == nullptr) return;
    for (int counter = 0; counter < kChannelCounters; ++counter) {
        *handles[0] = static_cast<Handle>(open(MakeChannelName(deviceName, counter, letters[0]).text));
        if (*handles[0] < 0) continue;
        for (int i = 1; i < channels; ++i) {
            const Handle opened =
                static_cast<Handle>(open(MakeChannelName(deviceName, counter, letters[i]).text));
            if (handles[i] != nullptr) *handles[i] = opened;
        }
        return;
    }
}

}  // namespace kvtrace
