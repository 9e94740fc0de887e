// TraceWriter.dll: the library entry point and the five exports. The per-process state is made by
// the first exported call and ended on process detach; the trace area itself is shared by every
// process.
#include <windows.h>

#include <memory>

#include "trace/TraceLibrary.h"
#include "trace/TraceWriterApi.h"

namespace {

// This process's view of the library, made once by whichever thread calls first. Not on process
// attach: making it waits for "OlePosDumpMutex", which a dump in another process holds for the
// whole file, and waiting under the loader lock would stall every library load of this process.
class LibraryOnFirstUse {
  public:
    void SetModule(HMODULE module) { module_ = module; }

    // nullptr when the area could not be mapped: every export then answers as without tracing.
    tracewriter::TraceLibrary* Get() {
        ::InitOnceExecuteOnce(&once_, &LibraryOnFirstUse::Make, this, nullptr);
        return library_.get();
    }

    void End() { library_.reset(); }

  private:
    static BOOL CALLBACK Make(PINIT_ONCE, PVOID context, PVOID*) {
        auto* self = static_cast<LibraryOnFirstUse*>(context);
        try {
            self->library_ = tracewriter::TraceLibrary::Attach(self->module_);
        } catch (...) {
        }
        // Tried once: a failure stays for the life of the process, as a library that did not load.
        return TRUE;
    }

    INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
    HMODULE module_ = nullptr;
    std::unique_ptr<tracewriter::TraceLibrary> library_;
};

// The exports are plain functions: they reach the process's state here.
LibraryOnFirstUse& Library() {
    static LibraryOnFirstUse library;
    return library;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            Library().SetModule(instance);
            return TRUE;
        case DLL_PROCESS_DETACH:
            Library().End();
            return TRUE;
        default:
            return TRUE;
    }
}

extern "C" LONG WINAPI OPOSTraceOpenEx(LPCSTR name) {
    tracewriter::TraceLibrary* library = Library().Get();
    return library ? library->Open(name) : kTraceNoRing;
}

extern "C" LONG WINAPI OPOSTraceEx(LONG index, LPCVOID data, LONG length) {
    // The caller's last error stays as it was, also when this call is the one that maps the area.
    const DWORD savedError = ::GetLastError();
    tracewriter::TraceLibrary* library = Library().Get();
    ::SetLastError(savedError);
    return library ? library->Trace(index, data, length) : 0;
}

extern "C" LONG WINAPI OPOSTraceCloseEx(LONG index) {
    tracewriter::TraceLibrary* library = Library().Get();
    return library ? library->Close(index) : 0;
}

extern "C" LONG WINAPI OPOSTraceFileSaveEx() {
    tracewriter::TraceLibrary* library = Library().Get();
    return library ? library->FileSave() : kTraceSaveFailed;
}

extern "C" LONG WINAPI OPOSTraceSaveCore(LPCSTR path) {
    tracewriter::TraceLibrary* library = Library().Get();
    return library ? library->SaveCore(path) : kTraceSaveFailed;
}
