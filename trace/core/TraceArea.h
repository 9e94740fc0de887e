// The shared trace area "DUMPDLLFILEMAP": a 48-byte header, a directory of 32-byte ring records and
// the rings of fixed-size slots. Every process on the machine maps the same bytes, so whatever the
// area holds is read as untrusted: the geometry is checked once on attach and kept per process, and
// ring places are computed from it rather than taken from the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "trace/core/TraceConfig.h"

namespace tracewriter {

// Header fields (offset in the area).
constexpr size_t kHeaderSize = 48;
constexpr size_t kHeaderSignature = 0;  // "DS"
constexpr size_t kHeaderEntry = 2;
constexpr size_t kHeaderMaxTraceNum = 6;
constexpr size_t kHeaderTraceLen = 10;
constexpr size_t kHeaderDumpFile = 14;
constexpr size_t kDumpFileFieldSize = 32;
constexpr size_t kHeaderEntry16 = 46;

// Directory record fields (offset in the record).
constexpr size_t kRecordSize = 32;
constexpr size_t kRecordSignature = 0;  // "FLSV"
constexpr size_t kRecordName = 4;
constexpr size_t kRingNameSize = 16;
constexpr size_t kRecordRingSize = 20;
constexpr size_t kRecordInUse = 22;
constexpr size_t kRecordRingOffset = 23;
constexpr size_t kRecordNextSlot = 27;
constexpr size_t kRecordWrapped = 29;
// The record's last eight bytes, which hold the next slot and the wrapped flag: eight-aligned in
// the area (48 + 32 × i + 24).
constexpr size_t kRecordSlotWord = 24;

// OPOSTraceOpenEx results besides a ring index.
constexpr int32_t kNoRingFree = -2;
constexpr int32_t kNameOpenAlready = -3;

// Bytes of the whole area.
uint32_t AreaSize(const TraceGeometry& geometry);
// Offset of directory record i, and of ring i's first slot.
uint32_t RecordOffset(uint32_t index);
uint32_t RingOffset(const TraceGeometry& geometry, uint32_t index);

// A view of the area; it does not own the bytes.
class TraceArea {
  public:
    // The creator's step: zero-fills size bytes (at least AreaSize) and writes the header and every
    // directory record.
    static TraceArea Format(uint8_t* base, size_t size, const TraceGeometry& geometry,
                            const std::string& dumpFile);
    // Reads the header of an area made by another process. nullopt when it does not describe a
    // valid area that fits into size bytes.
    static std::optional<TraceArea> Attach(uint8_t* base, size_t size);

    const TraceGeometry& Geometry() const { return geometry_; }
    const std::string& DumpFile() const { return dumpFile_; }
    const uint8_t* Base() const { return base_; }
    bool IsRing(int32_t index) const { return index >= 0 && static_cast<uint32_t>(index) < geometry_.entry; }

    // Directory changes; the caller holds "OlePosDumpMutex". name is read up to 16 characters.
    // The ring index, kNameOpenAlready, or kNoRingFree (also for a null or empty name).
    int32_t OpenRing(const char* name);
    void CloseRing(int32_t index);

    // Takes ring index's next slot, wrapping after the last. Any thread of any process may call it at
    // once with others: each gets a slot of its own (an atomic update of the area's bytes; the area
    // must start on an eight-byte boundary, as a mapped view does).
    uint32_t ReserveSlot(uint32_t index);
    // Copies min(length, TraceLen) bytes into the slot and zero-fills the rest.
    void StoreRecord(uint32_t index, uint32_t slot, const uint8_t* data, size_t length);

  private:
    TraceArea(uint8_t* base, const TraceGeometry& geometry, std::string dumpFile)
        : base_(base), geometry_(geometry), dumpFile_(std::move(dumpFile)) {}
    uint8_t* Record(uint32_t index) const { return base_ + RecordOffset(index); }
    bool NameMatches(uint32_t index, const char* name, size_t length) const;
    void TakeRing(uint32_t index, const char* name, size_t length);

    uint8_t* base_;
    TraceGeometry geometry_;
    std::string dumpFile_;
};

}  // namespace tracewriter
