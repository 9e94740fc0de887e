// The trace binding's records from any tag, count, values, text and bytes the service passes: every
// record is 4 to 16 bytes in steps of 4, carries what its layout says where it says, never reads
// past a tag, text or buffer (each given in a buffer of exactly its size), and a buffer dumped as
// 16-byte records gives back its bytes followed by zeros. Channel names keep the device name's
// tail, and the channel set is opened under one counting character.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/trace/core/TraceRecords.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using kvtrace::kRecordSize;
using kvtrace::TraceRecord;

// A terminated text in a heap block of exactly its size, so reading past the terminator is caught;
// null now and then.
class ExactText {
  public:
    // Null when the byte is below 16, one value in 16. The text may hold zeros, and Length stops
    // at the first one.
    explicit ExactText(FuzzedDataProvider& input) : isNull_(input.ConsumeIntegral<uint8_t>() < 16) {
        const std::string text = input.ConsumeRandomLengthString(24);
        chars_ = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(chars_.get(), text.c_str(), text.size() + 1);
    }
    const char* Get() const { return isNull_ ? nullptr : chars_.get(); }
    size_t Length(size_t most) const { return isNull_ ? 0 : strnlen(chars_.get(), most); }

  private:
    bool isNull_;
    std::unique_ptr<char[]> chars_;
};

// Little-endian, e.g. bytes 01 00 00 00 give 1.
uint32_t LoadLe32(const TraceRecord& record, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(record.bytes[offset + i]) << (8 * i);
    return value;
}

void CheckShape(const TraceRecord& record) {
    Require(record.length >= 4 && record.length <= kRecordSize && record.length % 4 == 0,
            "a record is 4 to 16 bytes in steps of 4");
}

// A tag "ab" must give 'a', 'b', 0, 0; a null tag compares no bytes and must leave four zeros.
void CheckTag(const TraceRecord& record, const ExactText& tag) {
    const size_t length = tag.Length(4);
    Require(std::memcmp(record.bytes.data(), tag.Get() == nullptr ? "\0\0\0\0" : tag.Get(), length) == 0,
            "the tag's first characters lead the record");
    for (size_t i = length; i < 4; ++i) Require(record.bytes[i] == 0, "a short tag is padded with zeros");
}

// A record shorter than 13 bytes gains the tick count and becomes 16 bytes long.
void CheckTick(const TraceRecord& record, uint32_t plainLength, bool tick, uint32_t tickCount) {
    // For example, an 8-byte layout with a tick becomes 16 bytes with the tick at bytes 12 to 15,
    // while a 16-byte layout stays as it is and carries no tick.
    if (tick && plainLength <= 12) {
        Require(record.length == kRecordSize && LoadLe32(record, 12) == tickCount, "the tick count ends a short record");
    } else {
        Require(record.length == plainLength, "without a tick count the length is the layout's");
    }
}

void CheckRecords(FuzzedDataProvider& input) {
    const ExactText tag(input);
    const int n = input.ConsumeIntegral<int>();
    const int32_t v1 = input.ConsumeIntegral<int32_t>();
    const int32_t v2 = input.ConsumeIntegral<int32_t>();
    const int32_t v3 = input.ConsumeIntegral<int32_t>();
    const bool tick = input.ConsumeBool();
    const uint32_t tickCount = input.ConsumeIntegral<uint32_t>();
    // The values part is the tag plus up to three values: n = -7 gives 4 bytes, n = 2 gives 12,
    // and n = 100 gives 16.
    const uint32_t valuesLength = 4 + 4 * static_cast<uint32_t>(std::clamp(n, 0, 3));

    const TraceRecord values = kvtrace::BuildValueRecord(tag.Get(), n, v1, v2, v3, tick, tickCount);
    CheckShape(values);
    CheckTag(values, tag);
    CheckTick(values, valuesLength, tick, tickCount);
    Require(LoadLe32(values, 4) == static_cast<uint32_t>(v1) && LoadLe32(values, 8) == static_cast<uint32_t>(v2),
            "the values follow the tag");

    const ExactText text(input);
    const TraceRecord string = kvtrace::BuildStringRecord(tag.Get(), text.Get(), n, v1, v2, v3, tick, tickCount);
    CheckShape(string);
    CheckTag(string, tag);
    // Only as many text characters as fit after the values: after 12 bytes at most 4 are shown,
    // and after 16 none.
    const size_t shown = text.Length(kRecordSize - valuesLength);
    // Rounded up to a multiple of 4: 8 bytes of values and 5 characters give (8 + 5 + 3) & ~3 =
    // 16, while 1 character gives 12.
    const uint32_t stringLength = (valuesLength + static_cast<uint32_t>(shown) + 3u) & ~3u;
    CheckTick(string, stringLength, tick, tickCount);
    if (shown > 0) {
        Require(std::memcmp(string.bytes.data() + valuesLength, text.Get(), shown) == 0, "the text follows the values");
        for (size_t i = valuesLength + shown; i < stringLength; ++i)
            Require(string.bytes[i] == 0, "the text is padded with zeros");
    }

    const ExactText text2(input);
    // The same first text is reused, and the record must be 16 bytes with the tag, then each
    // text's first four characters at offsets 8 and 12.
    const TraceRecord tags = kvtrace::BuildTagsRecord(tag.Get(), v1, text.Get(), text2.Get());
    Require(tags.length == kRecordSize, "a tags record is always 16 bytes");
    CheckTag(tags, tag);
    Require(std::memcmp(tags.bytes.data() + 8, text.Get() == nullptr ? "" : text.Get(), text.Length(4)) == 0 &&
                std::memcmp(tags.bytes.data() + 12, text2.Get() == nullptr ? "" : text2.Get(), text2.Length(4)) == 0,
            "each text gives its first four characters");
}

void CheckBytes(FuzzedDataProvider& input) {
    const ExactText tag(input);
    const bool tick = input.ConsumeBool();
    const uint32_t tickCount = input.ConsumeIntegral<uint32_t>();
    // The buffer is null about one time in 16, and its length is negative about one time in 16;
    // either way no bytes may be read.
    const bool isNull = input.ConsumeIntegral<uint8_t>() < 16;
    const bool negative = input.ConsumeIntegral<uint8_t>() < 16;
    const std::vector<uint8_t> given = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 200));
    std::unique_ptr<uint8_t[]> exact = std::make_unique<uint8_t[]>(given.size());
    std::copy(given.begin(), given.end(), exact.get());
    const uint8_t* bytes = isNull ? nullptr : exact.get();
    // -1 - size is negative even for an empty buffer, where it gives -1.
    const int32_t length = negative ? -1 - static_cast<int32_t>(given.size()) : static_cast<int32_t>(given.size());

    const TraceRecord record = kvtrace::BuildBytesRecord(tag.Get(), bytes, length, tick, tickCount);
    CheckShape(record);
    CheckTag(record, tag);
    // The length is stored as given, negative values included.
    Require(LoadLe32(record, 4) == static_cast<uint32_t>(length), "the length comes first");
    const size_t usable = bytes == nullptr || length < 0 ? 0 : given.size();
    const size_t copied = std::min<size_t>(usable, 8);
    Require(copied == 0 || std::memcmp(record.bytes.data() + 8, bytes, copied) == 0, "then up to eight of the bytes");
    // Tag and length alone make 8 bytes; 1 to 4 bytes make 12; more make 16, of which at most 8
    // are copied.
    const uint32_t plainLength = usable == 0 ? 8 : usable <= 4 ? 12 : kRecordSize;
    CheckTick(record, plainLength, tick, tickCount);

    // The dump of the same buffer: its bytes, then zeros, in 16-byte records.
    std::vector<uint8_t> dumped;
    kvtrace::ForEachDumpRecord(bytes, length, [&](const TraceRecord& one) {
        Require(one.length == kRecordSize, "a dump record is 16 bytes");
        dumped.insert(dumped.end(), one.bytes.begin(), one.bytes.end());
    });
    // Whole 16-byte records: 17 usable bytes give 32, the last 15 of them zero, and no usable
    // bytes give no records at all.
    std::vector<uint8_t> expected(usable == 0 ? 0 : (usable + kRecordSize - 1) / kRecordSize * kRecordSize, 0);
    std::copy(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(usable), expected.begin());
    Require(dumped == expected, "a dump gives the bytes back, zero-filled to whole records");
}

void CheckChannels(FuzzedDataProvider& input) {
    const ExactText device(input);
    // A count from -1 to 5 covers none, some and more than there are handles; the stores start at
    // 7 so any write to them shows.
    const int count = input.ConsumeIntegralInRange<int>(-1, 5);
    const ExactText letters(input);
    const int refusals = input.ConsumeIntegralInRange<int>(0, kvtrace::kChannelCounters + 1);

    std::vector<std::string> opened;
    int32_t handleStore[6] = {7, 7, 7, 7, 7, 7};
    int32_t* handles[6] = {};
    // About one handle in 16 is null, so each slot may be absent.
    for (int i = 0; i < 6; ++i) handles[i] = input.ConsumeIntegral<uint8_t>() < 16 ? nullptr : &handleStore[i];
    // The library refuses the first names asked for, then opens everything.
    kvtrace::OpenChannelSet(device.Get(), count, letters.Get(), handles, [&](const char* name) {
        // Measuring one character past the limit detects a name that is too long without reading
        // further than that.
        Require(strnlen(name, kvtrace::kMaxDeviceNamePart + 3) <= kvtrace::kMaxDeviceNamePart + 2, "a channel name fits");
        opened.emplace_back(name);
        // The first `refusals` calls fail with -1; later calls return the running number of names.
        return static_cast<int32_t>(opened.size()) <= refusals ? -1 : static_cast<int32_t>(opened.size());
    });
    // The tail is the device name's last kMaxDeviceNamePart characters, or the whole name if it is
    // shorter; a null device gives an empty tail, which every name matches.
    const size_t deviceLength = device.Length(SIZE_MAX);
    const std::string tail = device.Get() == nullptr
                                 ? std::string()
                                 : std::string(device.Get() + deviceLength - std::min(deviceLength, kvtrace::kMaxDeviceNamePart));
    for (const std::string& name : opened) {
        Require(name.compare(0, tail.size(), tail) == 0, "a channel name keeps the device name's tail");
    }
    // No channels asked for must mean no open attempts and every handle store still 7.
    if (count <= 0) {
        Require(opened.empty() && std::all_of(handleStore, handleStore + 6, [](int32_t h) { return h == 7; }),
                "no channels asked for, nothing touched");
        return;
    }
    for (int i = 0; i < 6; ++i) {
        if (handles[i] == nullptr) continue;
        if (i >= count) Require(handleStore[i] == 7, "handles beyond the count are not touched");
    }
    if (!opened.empty() && opened.size() > static_cast<size_t>(refusals)) {
        // Every name after the refusals carries the counting character of the first one that opened.
        const char counter = opened[static_cast<size_t>(refusals)][tail.size()];
        for (size_t i = static_cast<size_t>(refusals); i < opened.size(); ++i)
            Require(opened[i][tail.size()] == counter, "one counting character for the whole set");
    }
}

}  // namespace

// The records, bytes and channel checks run in this fixed order on one stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    CheckRecords(input);
    CheckBytes(input);
    CheckChannels(input);
    return 0;
}
