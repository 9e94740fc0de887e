/*
 * Binds a device class to the TraceWriter library, whose four entry points are looked up once in
 * the constructor. Each writer first checks CanWrite, so a missing library, tracing switched off
 * or a negative channel makes the call do nothing. Otherwise it builds a record with the kvtrace
 * builders, passing the tick flag and the current GetTickCount, and hands its bytes and length to
 * OPOSTraceEx. SetEnabled must come before OpenChannels and CloseChannels, because both test the
 * flag. Unload drops the library and every entry point, and later calls then fall back to doing
 * nothing.
 */
#include "framework/trace/KvTrace.h"

#include "framework/trace/core/TraceRecords.h"

namespace {

// Converts GetProcAddress's FARPROC through void* to the wanted function type; a missing export
// gives null, and every caller tests for that before calling.
template <class Function>
Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

// A bare file name, so the usual DLL search order applies; when loading fails the entry points
// stay null and the object traces nothing.
CKvTrace::CKvTrace() : module_(::LoadLibraryA("TraceWriter.DLL")) {
    if (!module_) return;
    openEx_ = Lookup<OPOSTraceOpenExFn>(module_.Get(), "OPOSTraceOpenEx");
    traceEx_ = Lookup<OPOSTraceExFn>(module_.Get(), "OPOSTraceEx");
    closeEx_ = Lookup<OPOSTraceCloseExFn>(module_.Get(), "OPOSTraceCloseEx");
    fileSaveEx_ = Lookup<OPOSTraceFileSaveExFn>(module_.Get(), "OPOSTraceFileSaveEx");
}

// The lambda wraps openEx_ so that OpenChannelSet itself needs no Windows types.
void CKvTrace::OpenChannels(const char* deviceName, int count, const char* letters, long* const handles[]) {
    if (module_.Valid() && openEx_ != nullptr && enabled_) {
        kvtrace::OpenChannelSet(deviceName, count, letters, handles,
                                [this](const char* name) { return openEx_(name); });
        return;
    }
    // Without the library (or with tracing off) every handle reads "no channel".
    if (handles == nullptr) return;
    // A count of 0 or less leaves every handle untouched, and a null slot is skipped.
    for (int i = 0; i < count; ++i) {
        if (handles[i] != nullptr) *handles[i] = kNoChannel;
    }
}

void CKvTrace::CloseChannels(int count, long* const handles[]) {
    // With tracing off or no library, the handles keep whatever values they had.
    if (!module_.Valid() || closeEx_ == nullptr || !enabled_ || handles == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (handles[i] == nullptr) continue;
        closeEx_(*handles[i]);
        *handles[i] = kNoChannel;
    }
}

// Clearing the entry points and the flag makes CanWrite, OpenChannels and CloseChannels all fall
// back to doing nothing; a later SetEnabled(true) cannot bring them back, because the module is
// gone.
void CKvTrace::Unload() {
    if (!enabled_ || !module_.Valid()) return;
    module_.Reset();
    openEx_ = nullptr;
    traceEx_ = nullptr;
    closeEx_ = nullptr;
    fileSaveEx_ = nullptr;
    enabled_ = false;
}

void CKvTrace::Write(long channel, const char* tag, int n, long value1, long value2, long value3) const {
    if (!CanWrite(channel)) return;
    // GetTickCount is read on every call, but the builder uses it only when tick_ is set.
    const auto record = kvtrace::BuildValueRecord(tag, n, value1, value2, value3, tick_, ::GetTickCount());
    traceEx_(channel, record.bytes.data(), static_cast<LONG>(record.length));
}

void CKvTrace::WriteString(long channel, const char* tag, const char* text, int n, long value1, long value2,
                           long value3) const {
    if (!CanWrite(channel)) return;
    const auto record =
        kvtrace::BuildStringRecord(tag, text, n, value1, value2, value3, tick_, ::GetTickCount());
    traceEx_(channel, record.bytes.data(), static_cast<LONG>(record.length));
}

void CKvTrace::WriteBytes(long channel, const char* tag, const BYTE* bytes, int length) const {
    if (!CanWrite(channel)) return;
    const auto record = kvtrace::BuildBytesRecord(tag, bytes, length, tick_, ::GetTickCount());
    traceEx_(channel, record.bytes.data(), static_cast<LONG>(record.length));
}

void CKvTrace::WriteTags(long channel, const char* tag, long v, const char* text1, const char* text2) const {
    if (!CanWrite(channel)) return;
    const auto record = kvtrace::BuildTagsRecord(tag, v, text1, text2);
    traceEx_(channel, record.bytes.data(), static_cast<LONG>(record.length));
}

void CKvTrace::Dump(long channel, const void* bytes, int length) const {
    if (!CanWrite(channel)) return;
    // One OPOSTraceEx call for each 16-byte slice of the buffer; the channel is captured by value.
    kvtrace::ForEachDumpRecord(bytes, length, [this, channel](const kvtrace::TraceRecord& record) {
        traceEx_(channel, record.bytes.data(), static_cast<LONG>(record.length));
    });
}

long CKvTrace::FileSave() const {
    // Unlike the writers, this does not look at enabled_, so a save works even with tracing off.
    if (!module_.Valid() || fileSaveEx_ == nullptr) return kNoLibrary;
    return fileSaveEx_();
}
