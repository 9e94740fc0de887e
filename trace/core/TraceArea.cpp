#include "trace/core/TraceArea.h"

#include <algorithm>
#include <cstring>

#include "trace/core/LittleEndian.h"

namespace tracewriter {

uint32_t AreaSize(const TraceGeometry& g) {
    return g.entry * (g.maxTraceNum * g.traceLen + kRecordSize) + kHeaderSize;
}

uint32_t RecordOffset(uint32_t index) {
    return static_cast<uint32_t>(kHeaderSize + kRecordSize * index);
}

uint32_t RingOffset(const TraceGeometry& g, uint32_t index) {
    return static_cast<uint32_t>(kHeaderSize + kRecordSize * g.entry + index * g.maxTraceNum * g.traceLen);
}

TraceArea TraceArea::Format(uint8_t* base, size_t size, const TraceGeometry& geometry,
                            const std::string& dumpFile) {
    std::memset(base, 0, size);
    std::memcpy(base + kHeaderSignature, "DS", 2);
    StoreLe32(base + kHeaderEntry, geometry.entry);
    StoreLe32(base + kHeaderMaxTraceNum, geometry.maxTraceNum);
    StoreLe32(base + kHeaderTraceLen, geometry.traceLen);
    // Always terminated: at most 31 characters fit the field.
    std::memcpy(base + kHeaderDumpFile, dumpFile.data(), std::min(dumpFile.size(), kDumpFileFieldSize - 1));
    StoreLe16(base + kHeaderEntry16, static_cast<uint16_t>(geometry.entry));
    for (uint32_t i = 0; i < geometry.entry; ++i) {
        uint8_t* record = base + RecordOffset(i);
        std::memcpy(record + kRecordSignature, "FLSV", 4);
        StoreLe16(record + kRecordRingSize, static_cast<uint16_t>(geometry.maxTraceNum * geometry.traceLen));
        StoreLe32(record + kRecordRingOffset, RingOffset(geometry, i));
    }
    return TraceArea(base, geometry, dumpFile.substr(0, kDumpFileFieldSize - 1));
}

std::optional<TraceArea> TraceArea::Attach(uint8_t* base, size_t size) {
    if (size < kHeaderSize || std::memcmp(base + kHeaderSignature, "DS", 2) != 0) return std::nullopt;
    TraceGeometry geometry;
    geometry.entry = LoadLe32(base + kHeaderEntry);
    geometry.maxTraceNum = LoadLe32(base + kHeaderMaxTraceNum);
    geometry.traceLen = LoadLe32(base + kHeaderTraceLen);
    // Only a geometry that the creator's range rules can produce, so AreaSize cannot overflow.
    if (ClampEntry(geometry.entry) != geometry.entry ||
        ClampMaxTraceNum(geometry.maxTraceNum) != geometry.maxTraceNum ||
        ClampTraceLen(geometry.traceLen) != geometry.traceLen ||
        LoadLe16(base + kHeaderEntry16) != geometry.entry || AreaSize(geometry) > size) {
        return std::nullopt;
    }
    const char* field = reinterpret_cast<const char*>(base + kHeaderDumpFile);
    std::string dumpFile(field, strnlen(field, kDumpFileFieldSize));
    return TraceArea(base, geometry, std::move(dumpFile));
}

bool TraceArea::NameMatches(uint32_t index, const char* name, size_t length) const {
    // A byte comparison of up to 16 characters that stops at a terminator, on a private copy so the
    // comparison sees one state of a name another process may be changing.
    char ringName[kRingNameSize];
    std::memcpy(ringName, Record(index) + kRecordName, kRingNameSize);
    for (size_t i = 0; i < kRingNameSize; ++i) {
        const char given = i < length ? name[i] : '\0';
        if (ringName[i] != given) return false;
        if (given == '\0') return true;
    }
    return true;
}

void TraceArea::TakeRing(uint32_t index, const char* name, size_t length) {
    uint8_t* record = Record(index);
    std::memset(record + kRecordName, 0, kRingNameSize);
    std::memcpy(record + kRecordName, name, length);
    record[kRecordInUse] = 1;
}

int32_t TraceArea::OpenRing(const char* name) {
    // An empty name would match an unnamed ring and leave it unnamed, so a later client could be
    // given the same ring: refused like a full directory.
    if (name == nullptr || name[0] == '\0') return kNoRingFree;
    const size_t length = strnlen(name, kRingNameSize);
    for (uint32_t i = 0; i < geometry_.entry; ++i) {
        if (!NameMatches(i, name, length)) continue;
        if (Record(i)[kRecordInUse] != 0) return kNameOpenAlready;
        // The channel continues its old ring: records, next slot and wrapped flag stay.
        Record(i)[kRecordInUse] = 1;
        return static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < geometry_.entry; ++i) {
        if (Record(i)[kRecordName] != 0) continue;
        TakeRing(i, name, length);
        return static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < geometry_.entry; ++i) {
        if (Record(i)[kRecordInUse] != 0) continue;
        // Reused under the new name; the former channel's records stay until overwritten.
        TakeRing(i, name, length);
        return static_cast<int32_t>(i);
    }
    return kNoRingFree;
}

void TraceArea::CloseRing(int32_t index) {
    if (IsRing(index)) Record(static_cast<uint32_t>(index))[kRecordInUse] = 0;
}

uint32_t TraceArea::ReserveSlot(uint32_t index) {
    // The next slot and the wrapped flag lie in the record's last eight bytes, which start on an
    // eight-byte boundary of the area: one compare-and-swap of those bytes takes a slot, so that
    // writers in every process that maps the area get different slots without a kernel object.
    // The bytes around the two fields are compared and written back unchanged.
    auto* word = reinterpret_cast<uint64_t*>(Record(index) + kRecordSlotWord);
    uint64_t seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    for (;;) {
        uint8_t bytes[sizeof seen];
        std::memcpy(bytes, &seen, sizeof seen);
        uint8_t* nextField = bytes + (kRecordNextSlot - kRecordSlotWord);
        uint32_t next = LoadLe16(nextField);
        // Also catches a next slot beyond the ring that another process left behind.
        if (next >= geometry_.maxTraceNum) {
            bytes[kRecordWrapped - kRecordSlotWord] = 1;
            next = 0;
        }
        StoreLe16(nextField, static_cast<uint16_t>(next + 1));
        uint64_t taken;
        std::memcpy(&taken, bytes, sizeof taken);
        if (__atomic_compare_exchange_n(word, &seen, taken, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return next;
    }
}

void TraceArea::StoreRecord(uint32_t index, uint32_t slot, const uint8_t* data, size_t length) {
    uint8_t* place = base_ + RingOffset(geometry_, index) + slot * geometry_.traceLen;
    const size_t count = std::min<size_t>(length, geometry_.traceLen);
    std::memset(place, 0, geometry_.traceLen);
    if (count > 0) std::memcpy(place, data, count);
}

}  // namespace tracewriter
