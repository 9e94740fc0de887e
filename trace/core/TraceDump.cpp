/*
 * Builds the dump header from the geometry and streams the area through a DumpSink: the ring
 * count, then each ring's directory record followed by its slots. Each ring is written from a
 * local copy of its record, so the next slot and wrapped flag that order the slots are the ones
 * written into the file.
 */
#include "trace/core/TraceDump.h"

#include <algorithm>
#include <cstring>

#include "trace/core/LittleEndian.h"

namespace tracewriter {

uint32_t DumpDataLength(const TraceGeometry& g) {
    // With the default geometry (16, 256, 16) this is 2 + 16 × (32 + 4096) = 66050, so the file
    // totals 66146 bytes.
    return 2 + g.entry * (static_cast<uint32_t>(kRecordSize) + g.maxTraceNum * g.traceLen);
}

std::array<uint8_t, kDumpHeaderSize> MakeDumpHeader(const TraceGeometry& geometry) {
    std::array<uint8_t, kDumpHeaderSize> header{};
    const uint32_t dataLength = DumpDataLength(geometry);
    // The first field is the whole file size. Offset 7 holds the data's start and offset 11 its
    // length.
    StoreLe32(&header[0], dataLength + static_cast<uint32_t>(kDumpHeaderSize));
    StoreLe16(&header[4], 0);
    header[6] = 1;
    StoreLe32(&header[7], static_cast<uint32_t>(kDumpHeaderSize));
    StoreLe32(&header[11], dataLength);
    return header;
}

namespace {

// The ring in time order: from next slot to the end, then from slot 0, once it has wrapped.
bool WriteRing(const TraceArea& area, uint32_t index, const uint8_t* record, DumpSink& sink) {
    const TraceGeometry& g = area.Geometry();
    const uint8_t* ring = area.Base() + RingOffset(g, index);
    const size_t slotSize = g.traceLen;
    // A ring that has not wrapped goes out whole in slot order, unwritten zero slots included.
    if (record[kRecordWrapped] == 0) return sink.Write(ring, g.maxTraceNum * slotSize);
    // The clamp keeps a next slot left beyond the ring from underflowing older. With 256 slots,
    // next 10 and 16-byte slots, 3936 bytes go out from slot 10, then 160 from slot 0.
    const uint32_t next = std::min<uint32_t>(LoadLe16(record + kRecordNextSlot), g.maxTraceNum);
    const size_t older = (g.maxTraceNum - next) * slotSize;
    const size_t newer = next * slotSize;
    if (older > 0 && !sink.Write(ring + next * slotSize, older)) return false;
    return newer == 0 || sink.Write(ring, newer);
}

}  // namespace

bool WriteDump(const TraceArea& area, DumpSink& sink) {
    const TraceGeometry& g = area.Geometry();
    const auto header = MakeDumpHeader(g);
    if (!sink.Write(header.data(), header.size())) return false;
    // Ring 0's record goes out together with the 16-bit ring count in front of it.
    uint8_t first[2 + kRecordSize];
    StoreLe16(first, static_cast<uint16_t>(g.entry));
    std::memcpy(first + 2, area.Base() + RecordOffset(0), kRecordSize);
    if (!sink.Write(first, sizeof(first)) || !WriteRing(area, 0, first + 2, sink)) return false;
    for (uint32_t i = 1; i < g.entry; ++i) {
        uint8_t record[kRecordSize];
        std::memcpy(record, area.Base() + RecordOffset(i), kRecordSize);
        if (!sink.Write(record, sizeof(record)) || !WriteRing(area, i, record, sink)) return false;
    }
    return true;
}

}  // namespace tracewriter
