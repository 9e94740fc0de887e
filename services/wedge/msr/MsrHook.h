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
#include "services/wedge/channel/SharedHook.h"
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

// The hook this object wants from Claim to Release. One hook serves the machine (per build): the
// first claimant installs it on a pumping thread of its own, a later one waits and takes it over
// once the first has removed it or its process has ended (wedge::SharedHookThread).
class HookThread {
  public:
    HookThread();
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;

    // Installs the hook (the low-level one first when `lowLevel`), or waits for another's to go;
    // false when none is in and none can be installed.
    bool Install(bool lowLevel, const CTraceChannel& trace);
    // Ends this object's part; removes the hook if it is this object's (trace "HRel").
    void Remove(const CTraceChannel& trace = CTraceChannel());

  private:
    wedge::SharedHookThread thread_;
    bool lowLevelInstalled_ = false;  // on the hook's thread
};

}  // namespace msr
