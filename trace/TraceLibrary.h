// TraceWriter's state in one process: the mapped trace area and the dump dialog.
// Made by the first exported call (failing it leaves the process without tracing) and ended on
// process detach.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/win32/Handles.h"
#include "trace/DumpDialog.h"
#include "trace/core/TraceArea.h"

namespace tracewriter {

constexpr wchar_t kAreaName[] = L"DUMPDLLFILEMAP";

class TraceLibrary {
  public:
    // Maps the area, creating and formatting it with this process's configuration when it is the
    // first; nullptr when the area cannot be mapped or what it holds is not a trace area.
    static std::unique_ptr<TraceLibrary> Attach(HMODULE module);

    LONG Open(LPCSTR name);
    LONG Trace(LONG index, LPCVOID data, LONG length);
    LONG Close(LONG index);
    LONG SaveCore(LPCSTR path);
    LONG FileSave();

  private:
    TraceLibrary(platform::UniqueHandle mapping, platform::MappedView view, TraceArea area,
                 const TraceSettings& settings, HMODULE module);

    platform::UniqueHandle mapping_;
    platform::MappedView view_;
    TraceArea area_;
    DumpDialog dialog_;
    platform::UniqueHandle shareMutex_;
};

}  // namespace tracewriter
