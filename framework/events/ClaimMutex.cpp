#include "framework/events/ClaimMutex.h"

#include "framework/events/core/ClaimRules.h"
#include "platform/win32/Strings.h"

const wchar_t kPowerFailEventName[] = L"Tallyra PowerFail Event";

platform::UniqueHandle OpenPowerFailEvent() {
    return platform::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, kPowerFailEventName));
}

CClaimMutex::~CClaimMutex() {
    Release();
}

int32_t CClaimMutex::Claim(const std::string& name, int32_t timeoutMs, HANDLE powerFail) {
    if (held_) return ClaimResult(ClaimWait::Owned);
    // A NULL handle, whatever the reason (another kind of object has the name, access denied), is a
    // failure: waiting on it would only come back as a time-out.
    platform::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, platform::WideFromAnsi(name).c_str()));
    if (!mutex.Valid()) return ClaimResult(ClaimWait::NoMutex);

    const HANDLE handles[] = {mutex.Get(), powerFail};
    const DWORD count = powerFail != nullptr && powerFail != INVALID_HANDLE_VALUE ? 2 : 1;
    // The mutex comes first so it wins when both are signalled.
    const DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(timeoutMs));
    ClaimWait outcome = ClaimWait::WaitFailed;
    if (waited == WAIT_OBJECT_0) {
        outcome = ClaimWait::Owned;
    } else if (waited == WAIT_ABANDONED_0) {
        outcome = ClaimWait::Abandoned;  // ours now: the holder ended without Release
    } else if (count == 2 && waited == WAIT_OBJECT_0 + 1) {
        outcome = ClaimWait::PowerFail;
    } else if (waited == WAIT_TIMEOUT) {
        outcome = ClaimWait::TimedOut;
    }
    if (ClaimHoldsMutex(outcome)) {
        mutex_ = std::move(mutex);
        held_ = true;
    }
    return ClaimResult(outcome);
}

bool ClaimMutexHeldElsewhere(const std::string& name) {
    platform::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE,
                                              platform::WideFromAnsi(name).c_str()));
    if (!mutex.Valid()) return false;  // nobody made it: nobody holds it
    const DWORD waited = ::WaitForSingleObject(mutex.Get(), 0);
    if (waited == WAIT_TIMEOUT) return true;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(mutex.Get());
    return false;
}

void CClaimMutex::Release() {
    if (held_) ::ReleaseMutex(mutex_.Get());
    held_ = false;
    mutex_.Reset();
}
