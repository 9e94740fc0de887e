/*
 * Turns the raw registry values into settings. A missing number takes its default without the key
 * and reads as 0 under it; geometry values are clamped. The dump path is cut at its first zero and
 * kept only if it is 1..30 characters. The dialog flags always keep bits 0x03.
 */
#include "trace/core/TraceConfig.h"

namespace tracewriter {

uint32_t ClampEntry(uint32_t value) {
    // For example, 5 gives the default 16 and 200 gives 128.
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
    const auto number = [&raw](const std::optional<uint32_t>& value, uint32_t byDefault) {
        if (value) return *value;
        // The clamps turn a 0 here into the geometry defaults. A dialogWait of 0 stays 0, and a
        // dialogFlags of 0 ends up as 0x03.
        return raw.keyFound ? 0u : byDefault;
    };
    settings.geometry.entry = ClampEntry(number(raw.entry, settings.geometry.entry));
    settings.geometry.maxTraceNum = ClampMaxTraceNum(number(raw.maxTraceNum, settings.geometry.maxTraceNum));
    settings.geometry.traceLen = ClampTraceLen(number(raw.traceLen, settings.geometry.traceLen));
    if (raw.dumpFile) {
        // The text ends at its first zero; an empty text or one that does not fit counts as missing.
        const std::string& text = *raw.dumpFile;
        const std::string path = text.substr(0, text.find('\0'));
        if (!path.empty() && path.size() <= kMaxDumpFileLength) settings.dumpFile = path;
    }
    settings.dialogWait = number(raw.dialogWait, kDialogWaitForever);
    settings.dialogFlags = number(raw.dialogFlags, kDefaultDialogFlags) | kDialogFlagsAlways;
    return settings;
}

}  // namespace tracewriter
