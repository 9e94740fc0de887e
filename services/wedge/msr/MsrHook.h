// The MSR's global keyboard hook: the two exported hook procedures, the data section that every
// process loading MsrService shares with them, and the thread that installs the hook.
//
// A low-level hook runs only while the thread that installed it takes messages, so the hook is
// installed from a thread of its own that does nothing but pump; the application's thread may be
// busy or never pump at all.
#pragma once

#include <windows.h>

#include <cstdint>

#include "framework/events/core/TraceHook.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"
#include "services/wedge/channel/core/FirmwareAnswer.h"
#include "services/wedge/msr/core/HookSection.h"

// Exported by MsrService.dll (MsrService.def).
extern "C" {
LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam);
}

namespace msr {

// The section of this library that every process loading it shares.
HookSection& SharedSection();

// Posts the application's keys among `keys` again, in order, marked so that the hook lets them pass.
void PostApplicationKeys(const wedge::SettledKeys& keys);

// The hook installed by this object, on its own pumping thread, until Remove or destruction. The
// section holds one hook for the machine: when another process's hook is installed and alive, it
// serves, and this object installs none.
class HookThread {
  public:
    HookThread() = default;
    ~HookThread() { Remove(); }
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;

    // Installs the hook (the low-level one first when `lowLevel`); false when none is there.
    bool Install(bool lowLevel, const CTraceChannel& trace);
    // Removes the hook this object installed; trace "HRel".
    void Remove(const CTraceChannel& trace = CTraceChannel());

  private:
    void Run(platform::WorkerThread& self, bool lowLevel);

    platform::WorkerThread thread_;
    platform::UniqueHandle ready_;
    bool installed_ = false;  // written by the thread before ready_ is set
};

}  // namespace msr
