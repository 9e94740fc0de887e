// The cross-process claim of a device: a named mutex owned by the claiming thread (the control
// object's) from Claim to Release, waited for together with the machine-wide power-fail event.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32/Handles.h"

// The machine-wide manual-reset event that means power failure.
extern const wchar_t kPowerFailEventName[];
// Creates or opens it (manual reset, initially clear), so it exists whichever process comes first.
platform::UniqueHandle OpenPowerFailEvent();

// True when some thread, in any process, holds the claim mutex `name` now; never waits.
bool ClaimMutexHeldElsewhere(const std::string& name);

class CClaimMutex {
  public:
    CClaimMutex() = default;
    ~CClaimMutex();  // releases a claim still held
    CClaimMutex(const CClaimMutex&) = delete;
    CClaimMutex& operator=(const CClaimMutex&) = delete;

    // Creates or opens the mutex `name` and waits for it or for `powerFail` (may be null), the
    // time-out in milliseconds as OPOS gives it (-1 waits for ever). 0: claimed (at once when this
    // object holds the claim already; also when the last holder ended without Release), 107:
    // power failure, 112: time-out or a wait that failed, 111: the mutex cannot be made (the name
    // belongs to another kind of object, or any other failure). Every failure leaves no handle
    // behind.
    int32_t Claim(const std::string& name, int32_t timeoutMs, HANDLE powerFail);
    // Releases the mutex and closes its handle; on the claiming thread, as Win32 requires.
    void Release();
    bool Held() const { return held_; }

  private:
    platform::UniqueHandle mutex_;
    bool held_ = false;
};
