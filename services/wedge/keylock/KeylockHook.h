// The keylock's global keyboard hook and the data section that every process loading the library
// shares. The hook procedures only run the key filter over the section; installing and removing the
// hook happens under the machine-wide mutex "Shared Keylock Hook Handle", held by the caller.
#pragma once

#include <windows.h>

#include "framework/events/core/TraceHook.h"
#include "services/wedge/keylock/core/KeylockSection.h"

namespace keylock {

// The one copy of the section in this machine (per library image).
KeylockSection& SharedSection();

// Installs the low-level hook, else the plain keyboard hook, on the calling thread, which must take
// its messages from then on (a low-level hook runs in the installing thread's message retrieval).
// Stores the handle and the low-level flag in the section; true when a hook was installed.
bool InstallKeylockHook(const CTraceChannel& trace);

// Removes the hook in the section (installed by this thread) and clears the handle.
void RemoveKeylockHook(const CTraceChannel& trace);

}  // namespace keylock

// Exported by their plain names (KeylockHook.cpp), beside the COM entry points.
extern "C" {
LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam);
}
