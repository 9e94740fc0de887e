// The scale and scanner line's receive path, fed anything. The receive buffer hands on exactly the
// records a plain cut at CR gives (2..254 characters, nothing cut or joined) whether the bytes come
// in one read or in reads of any size (the first byte seeds the cuts), and never holds more than its
// capacity. Every record is classified: a label goes to the scanner with a known code, a scale answer
// to the scale with its CR and at most 255 characters, a two-label read splits into two EAN labels
// that together are the record. Through the line core, every record a document receives is one of
// those, with its unit's clients only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/ResultCodes.h"
#include "platform/core/Clock.h"
#include "portservers/scalescanner/core/VeltroLineCore.h"
#include "portservers/scalescanner/core/VeltroRecord.h"
#include "tests/fuzz/framework/FuzzCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the unit's records are: the pieces between carriage returns, 2..254 characters.
std::vector<Bytes> CutAtCr(const uint8_t* data, size_t size) {
    std::vector<Bytes> records;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != veltro::kCr) continue;
        const size_t n = i - start;
        if (n >= veltro::kMinRecordChars && n <= veltro::kMaxRecordChars)
            records.emplace_back(data + start, data + i);
        start = i + 1;
    }
    return records;
}

std::vector<Bytes> ReadInChunks(const uint8_t* data, size_t size, uint32_t seed) {
    veltro::RecordReader reader;
    std::vector<Bytes> records;
    const auto collect = [&](const uint8_t* chars, size_t n) {
        Require(n >= veltro::kMinRecordChars && n <= veltro::kMaxRecordChars, "record length 2..254");
        Require(std::find(chars, chars + n, veltro::kCr) == chars + n, "no CR inside a record");
        records.emplace_back(chars, chars + n);
    };
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        // 0 to 599 bytes a read: empty reads, short reads and reads past the buffer all happen.
        const size_t chunk = std::min<size_t>(size - at, (seed >> 8) % 600);
        reader.Receive(data + at, chunk, collect);
        Require(reader.Size() <= veltro::RecordReader::kCapacity, "receive buffer bounded");
        at += chunk;
    }
    return records;
}

bool IsKnownLabelCode(int32_t code) {
    switch (code) {
        case veltro::kCodeNone:  // a 'C' record that is no two-label form
        case veltro::kCodeUpcA:
        case veltro::kCodeUpcE:
        case veltro::kCodeEan8:
        case veltro::kCodeEan13:
        case veltro::kCodeInterleaved2of5:
        case veltro::kCodeCodabar:
        case veltro::kCodeCode39:
        case veltro::kCodeCode128:
        case veltro::kCodeUpcD:
            return true;
        default:
            return veltro::IsTwoLabelCode(code);
    }
}

void CheckClassification(const Bytes& chars) {
    veltro::VeltroRecord record;
    const veltro::Classification c = veltro::ParseRecord(chars.data(), chars.size(), &record);
    switch (c.kind) {
        case veltro::RecordKind::kDropped:
        case veltro::RecordKind::kAcknowledgement:
            Require(record.unit == veltro::kUnitLine, "dropped records and acknowledgements go nowhere");
            Require(c.kind == veltro::RecordKind::kDropped || chars.size() <= 3,
                    "acknowledgements are short");
            return;
        case veltro::RecordKind::kIdentification:
            Require(chars.size() >= 9 && chars.size() <= 14, "identifications are 9..14 characters");
            Require(record.data == chars, "identifications are delivered as read");
            return;
        case veltro::RecordKind::kScaleAnswer:
            Require(record.unit == veltro::kUnitScale && record.Length() == chars.size() + 1 &&
                        record.Length() <= 255 && record.data.back() == veltro::kCr,
                    "scale answers keep their CR and fit 255 characters");
            return;
        case veltro::RecordKind::kLabel:
            break;
    }
    Require(record.unit == veltro::kUnitScanner && IsKnownLabelCode(record.code), "labels have a code");
    Require(record.Length() >= chars.size() && record.Length() <= chars.size() + 3, "labels are not cut");
    if (!veltro::IsTwoLabelCode(record.code)) return;
    const auto parts = veltro::SplitTwoLabels(record);
    Require(parts[0].offset == 0 && parts[0].length > 0 && parts[1].length > 0 &&
                parts[1].offset == parts[0].length && parts[1].offset + parts[1].length == record.Length(),
            "two labels cover the record");
    for (const auto& part : parts) {
        Require(part.code == veltro::kCodeEan8 || part.code == veltro::kCodeEan13, "split labels are EAN");
        Require(record.data[part.offset] == 'F', "each split label starts with its prefix");
    }
}

struct QuietLink final : veltro::VeltroLink {
    int32_t QueueFrame(int32_t, std::vector<uint8_t> record) override {
        Require(veltro::IsSendable(record.size(), veltro::kUnitLine), "commands are sendable");
        return OPOS_SUCCESS;
    }
    bool IsLineBlocked() override { return true; }  // enabling only stores the state
    bool IsPowerFailed() override { return false; }
};

struct CheckingSink final : veltro::RecordSink {
    explicit CheckingSink(int32_t unit) : unit(unit) {}
    bool Take(const veltro::VeltroRecord& record) override {
        Require(record.unit == unit, "records reach their unit's clients only");
        Require(record.Length() >= 1 && record.Length() <= 255, "delivered records are 1..255 characters");
        const auto cr = std::find(record.data.begin(), record.data.end(), veltro::kCr);
        Require(cr == record.data.end() || (unit == veltro::kUnitScale && cr + 1 == record.data.end()),
                "only a scale answer carries a CR, at its end");
        ++taken;
        return true;
    }
    int32_t unit;
    size_t taken = 0;
};

void ThroughTheLine(const uint8_t* data, size_t size) {
    platform::ManualClock clock;
    QuietLink link;
    veltro::VeltroLineCore core(link, clock);
    CheckingSink scanner(veltro::kUnitScanner), scale(veltro::kUnitScale);
    int32_t scannerId = 0, scaleId = 0;
    Require(core.AddClient(veltro::kUnitScanner, &scannerId, &scanner) == OPOS_SUCCESS, "scanner registers");
    Require(core.AddClient(veltro::kUnitScale, &scaleId, &scale) == OPOS_SUCCESS, "scale registers");
    core.MarkUnitPresent(veltro::kUnitScanner);
    core.MarkUnitPresent(veltro::kUnitScale);
    Require(core.SetDeviceEnabled(scannerId, true) == OPOS_SUCCESS, "scanner enables");
    Require(core.SetDeviceEnabled(scaleId, true) == OPOS_SUCCESS, "scale enables");
    size_t at = 0;
    while (at < size) at += core.Receive(data + at, std::min(size - at, core.ReadSpace()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<Bytes> expected = CutAtCr(data + 1, size - 1);
    Require(ReadInChunks(data + 1, size - 1, data[0]) == expected,
            "reads of any size give the records cut at CR");
    for (const Bytes& record : expected) CheckClassification(record);
    ThroughTheLine(data + 1, size - 1);
    return 0;
}
