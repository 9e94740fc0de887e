// The cross-process claim of a device: a named mutex owned by the claiming thread (the control
// object's) from Claim to Release, waited for together with the machine-wide power-fail event.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/core/ResultCodes.h"
#include "platform/win32/Handles.h"

// The machine-wide manual-reset event that means power failure.
extern const wchar_t kPowerFailEventName[];
// Creates or opens it (manual reset, initially clear), so it exists whichever process comes first.
platform::UniqueHandle OpenPowerFailEvent();

// True when some thread, in any process, holds the claim mutex `name` now (in this process: any
// object, the caller's thread too); never waits.
bool ClaimMutexHeldElsewhere(const std::string& name);

// This process's record that one of its objects holds a claim name (HeldClaimSlot), kept in a small
// mapping named after the process and the claim so that every library of the process shares it.
class CHeldClaim {
  public:
    CHeldClaim() = default;
    ~CHeldClaim();  // gives the claim up in the record
    CHeldClaim(CHeldClaim&& other) noexcept;
    CHeldClaim& operator=(CHeldClaim&& other) noexcept;
    CHeldClaim(const CHeldClaim&) = delete;
    CHeldClaim& operator=(const CHeldClaim&) = delete;

    // Records `name` as held by a new claimant of this process; an empty record when the mapping
    // cannot be made (the claim then goes unrecorded).
    static CHeldClaim Enter(const std::string& name);
    // Whether an object of this process holds `name`.
    static bool IsHeld(const std::string& name);

  private:
    void Leave();

    platform::UniqueHandle mapping_;
    platform::MappedView view_;
    uint32_t id_ = 0;
};

class CClaimMutex {
  public:
    CClaimMutex() = default;
    ~CClaimMutex();  // releases a claim still held
    CClaimMutex(const CClaimMutex&) = delete;
    CClaimMutex& operator=(const CClaimMutex&) = delete;

    // Creates or opens the mutex `name` and waits for it or for `powerFail` (may be null), the
    // time-out in milliseconds as OPOS gives it (-1 waits for ever). 0: claimed (at once when this
    // object holds the claim already; also when the last holder ended without Release), 107:
    // power failure, 112: time-out, `waitFailed`: a wait that ended with neither object, 111: the
    // mutex cannot be made (the name belongs to another kind of object, or any other failure).
    // Another object of this process holding the claim is answered as another process's claim, at
    // once. Every failure leaves no handle behind.
    int32_t Claim(const std::string& name, int32_t timeoutMs, HANDLE powerFail,
                  int32_t waitFailed = OPOS_E_TIMEOUT);
    // Releases the mutex and closes its handle; on the claiming thread, as Win32 requires.
    void Release();
    bool Held() const { return held_; }

  private:
    platform::UniqueHandle mutex_;
    CHeldClaim record_;
    bool held_ = false;
};
