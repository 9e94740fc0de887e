/*
 * Fills RawTraceSettings from one HKEY_LOCAL_MACHINE key. Each value is kept only when it exists
 * with the expected type and size, and is otherwise left empty for the later rules. When the key
 * cannot be opened, keyFound is not set and no value is read.
 */
#include "trace/TraceSettingsReader.h"

#include <windows.h>

#include "platform/win32/Handles.h"

namespace tracewriter {

namespace {

std::optional<uint32_t> ReadDword(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // A value of another type, or of another length, counts as absent, like a missing one.
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ReadDumpFile(HKEY key) {
    // One byte more than a path may have, so that a longer one fails the read (ERROR_MORE_DATA).
    char buffer[kMaxDumpFileLength + 1] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    // Any type other than REG_SZ or REG_EXPAND_SZ counts as absent; an expandable value is kept as
    // stored, with nothing expanded here.
    if (::RegQueryValueExA(key, "DumpFile", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // Stored text need not be terminated; size bounds it.
    return std::string(buffer, size);
}

}  // namespace

RawTraceSettings ReadTraceSettings() {
    RawTraceSettings raw;
    // The key is closed when key leaves scope, on both returns.
    platform::UniqueRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return raw;
    raw.keyFound = true;
    raw.entry = ReadDword(key.Get(), "Entry");
    raw.maxTraceNum = ReadDword(key.Get(), "MaxTraceNum");
    raw.traceLen = ReadDword(key.Get(), "TraceLen");
    raw.dumpFile = ReadDumpFile(key.Get());
    raw.dialogWait = ReadDword(key.Get(), "DialogWait");
    raw.dialogFlags = ReadDword(key.Get(), "DialogFlags");
    return raw;
}

}  // namespace tracewriter
