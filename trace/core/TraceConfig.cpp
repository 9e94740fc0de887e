#include "trace/core/TraceConfig.h"

namespace tracewriter {

uint32_t ClampEntry(uint32_t value) {
    if (value < kMinEntry) return 16;
    return value > kMaxEntry ? kMaxEntry : value;
}

uint32_t ClampMaxTraceNum(uint32_t value) {
    if (value < kMinTraceNum) return 256;
    return value > kMaxTraceNum ? kMaxTraceNum : value;
}

uint32_t ClampTraceLen(uint32_t value) {
    if (value < kMinTraceLen) return kMinTraceLen;
    return value > kMaxTraceLen ? kMaxTraceLen : value;
}

TraceSettings ResolveTraceSettings(const RawTraceSettings& raw) {
    TraceSettings settings;
    // A missing number reads as 0, which every rule turns into the default.
    settings.geometry.entry = ClampEntry(raw.entry.value_or(0));
    settings.geometry.maxTraceNum = ClampMaxTraceNum(raw.maxTraceNum.value_or(0));
    settings.geometry.traceLen = ClampTraceLen(raw.traceLen.value_or(0));
    if (raw.dumpFile) {
        // The text ends at its first zero; an empty text or one that does not fit counts as missing.
        const std::string& text = *raw.dumpFile;
        const std::string path = text.substr(0, text.find('\0'));
        if (!path.empty() && path.size() <= kMaxDumpFileLength) settings.dumpFile = path;
    }
    if (raw.dialogWait) settings.dialogWait = *raw.dialogWait;
    settings.dialogFlags = raw.dialogFlags.value_or(kDefaultDialogFlags) | kDialogFlagsAlways;
    return settings;
}

}  // namespace tracewriter
