// The dump file: a 96-byte header, the 16-bit ring count, then for every ring its directory record
// and its slots oldest first. Written straight from the area, write by write, so a failed write
// can be reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "trace/core/TraceArea.h"

namespace tracewriter {

constexpr size_t kDumpHeaderSize = 96;

// 2 + Entry × (32 + MaxTraceNum × TraceLen).
uint32_t DumpDataLength(const TraceGeometry& geometry);
std::array<uint8_t, kDumpHeaderSize> MakeDumpHeader(const TraceGeometry& geometry);

// Where the dump goes; Write answers false when the bytes were not all written.
class DumpSink {
  public:
    virtual ~DumpSink() = default;
    virtual bool Write(const uint8_t* data, size_t length) = 0;
};

// Writes the header and the data; false at the first write that fails (nothing further is written).
// The caller holds "OlePosDumpMutex". Records keep arriving meanwhile: each directory record is
// copied once and the ring's runs are taken from that copy, so the file is consistent with itself.
bool WriteDump(const TraceArea& area, DumpSink& sink);

}  // namespace tracewriter
