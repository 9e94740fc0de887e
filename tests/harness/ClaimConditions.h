// What a Claim can meet on the machine: a claim mutex held by another claimant, and a power failure
// signalled through "Tallyra PowerFail Event". Each holds for its scope and leaves the machine as it
// found it. Tests that set the power-fail event take the ctest resource lock tallyra_power_fail.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "platform/win32/Handles.h"

namespace harness {

// Holds the claim mutex of that name from a thread of its own (a mutex is re-entered by the thread
// that owns it), as a claimant elsewhere would, until destroyed.
class ClaimHeldElsewhere {
  public:
    explicit ClaimHeldElsewhere(const std::string& name) {
        platform::UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        holder_ = std::thread([this, name, event = taken.Get()] {
            platform::UniqueHandle mutex(::CreateMutexA(nullptr, FALSE, name.c_str()));
            ::WaitForSingleObject(mutex.Get(), INFINITE);
            ::SetEvent(event);
            ::WaitForSingleObject(release_.Get(), INFINITE);
            ::ReleaseMutex(mutex.Get());
        });
        ::WaitForSingleObject(taken.Get(), INFINITE);
    }
    ~ClaimHeldElsewhere() {
        ::SetEvent(release_.Get());
        holder_.join();
    }
    ClaimHeldElsewhere(const ClaimHeldElsewhere&) = delete;
    ClaimHeldElsewhere& operator=(const ClaimHeldElsewhere&) = delete;

  private:
    platform::UniqueHandle release_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread holder_;
};

// "Tallyra PowerFail Event" set for a scope, as the power supply unit sets it on a power failure.
class PowerFailure {
  public:
    PowerFailure() { ::SetEvent(event_.Get()); }
    ~PowerFailure() { ::ResetEvent(event_.Get()); }
    PowerFailure(const PowerFailure&) = delete;
    PowerFailure& operator=(const PowerFailure&) = delete;

  private:
    platform::UniqueHandle event_{::CreateEventW(nullptr, TRUE, FALSE, L"Tallyra PowerFail Event")};
};

}  // namespace harness
