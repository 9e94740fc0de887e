// TraceWriter.dll: the library entry point and the five exports. The per-process state lives from
// process attach to process detach; the trace area itself is shared by every process.
#include <windows.h>

#include <memory>

#include "trace/TraceLibrary.h"
#include "trace/TraceWriterApi.h"

namespace {

// This process's view of the library; the exports reach it here because they are plain functions.
std::unique_ptr<tracewriter::TraceLibrary>& Library() {
    static std::unique_ptr<tracewriter::TraceLibrary> library;
    return library;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            try {
                Library() = tracewriter::TraceLibrary::Attach(instance);
            } catch (...) {
                return FALSE;
            }
            return Library() != nullptr;
        case DLL_PROCESS_DETACH:
            Library().reset();
            return TRUE;
        default:
            return TRUE;
    }
}

extern "C" LONG WINAPI OPOSTraceOpenEx(LPCSTR name) {
    return Library() ? Library()->Open(name) : kTraceNoRing;
}

extern "C" LONG WINAPI OPOSTraceEx(LONG index, LPCVOID data, LONG length) {
    return Library() ? Library()->Trace(index, data, length) : 0;
}

extern "C" LONG WINAPI OPOSTraceCloseEx(LONG index) {
    return Library() ? Library()->Close(index) : 0;
}

extern "C" LONG WINAPI OPOSTraceFileSaveEx() {
    return Library() ? Library()->FileSave() : kTraceSaveFailed;
}

extern "C" LONG WINAPI OPOSTraceSaveCore(LPCSTR path) {
    return Library() ? Library()->SaveCore(path) : kTraceSaveFailed;
}
