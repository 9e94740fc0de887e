// TraceWriter's configuration: the values read from "SOFTWARE\Korvane\Tallyra\Dump" and the rules
// that bring them into range. The geometry part shapes the shared trace area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tracewriter {

// Shape of the trace area: rings, slots per ring, bytes per slot.
struct TraceGeometry {
    uint32_t entry = 16;
    uint32_t maxTraceNum = 256;
    uint32_t traceLen = 16;

    bool operator==(const TraceGeometry& other) const {
        return entry == other.entry && maxTraceNum == other.maxTraceNum && traceLen == other.traceLen;
    }
};

constexpr uint32_t kMinEntry = 8;
constexpr uint32_t kMaxEntry = 128;
constexpr uint32_t kMinTraceNum = 128;
constexpr uint32_t kMaxTraceNum = 1024;
constexpr uint32_t kMinTraceLen = 16;
constexpr uint32_t kMaxTraceLen = 64;

constexpr char kDefaultDumpFile[] = "C:\\TraceWriter.DMP";
// The dump path is read with a 31-byte buffer: at most 30 characters and the terminator.
constexpr size_t kMaxDumpFileLength = 30;
constexpr uint32_t kDialogWaitForever = 0xFFFFFFFFu;
constexpr uint32_t kDefaultDialogFlags = 0x13;  // no size, no move, no activate
constexpr uint32_t kDialogFlagsAlways = 0x03;   // no size, no move

// A value too small takes the default, not the lower bound; a value too large takes the upper bound.
uint32_t ClampEntry(uint32_t value);
uint32_t ClampMaxTraceNum(uint32_t value);
uint32_t ClampTraceLen(uint32_t value);

// The values as the registry gave them; nullopt when the value or its type was missing.
struct RawTraceSettings {
    // Without the key every value takes its default; under it a missing number reads as 0.
    bool keyFound = false;
    std::optional<uint32_t> entry;
    std::optional<uint32_t> maxTraceNum;
    std::optional<uint32_t> traceLen;
    std::optional<std::string> dumpFile;
    std::optional<uint32_t> dialogWait;
    std::optional<uint32_t> dialogFlags;
};

struct TraceSettings {
    TraceGeometry geometry;
    std::string dumpFile = kDefaultDumpFile;
    uint32_t dialogWait = kDialogWaitForever;
    uint32_t dialogFlags = kDefaultDialogFlags;
};

// Applies the defaults and the range rules.
TraceSettings ResolveTraceSettings(const RawTraceSettings& raw);

}  // namespace tracewriter
