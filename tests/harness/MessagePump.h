// Waiting on the control object's thread: events arrive there as window messages, so a test that
// waits must keep dispatching them. Every wait is bounded.
#pragma once

#include <windows.h>

#include <functional>

namespace harness {

// Dispatches messages until `handle` is signalled; false when `timeoutMs` passed first.
bool PumpUntilSignalled(HANDLE handle, DWORD timeoutMs);
// Dispatches messages until `done()` answers true; re-checks after every message and at least every
// few milliseconds (for changes made by other threads); false on time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Dispatches the messages that are already queued.
void PumpPending();

}  // namespace harness
