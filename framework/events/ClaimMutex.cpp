#include "framework/events/ClaimMutex.h"

#include <utility>

#include "framework/events/core/ClaimRules.h"
#include "framework/events/core/HeldClaimSlot.h"
#include "platform/win32/Strings.h"

namespace {

std::wstring HeldClaimMappingName(const std::string& claimName) {
    return L"TallyraHeldClaim_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           platform::WideFromAnsi(claimName);
}

bool IsSignalled(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace

const wchar_t kPowerFailEventName[] = L"Tallyra PowerFail Event";

platform::UniqueHandle OpenPowerFailEvent() {
    return platform::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, kPowerFailEventName));
}

CClaimMutex::~CClaimMutex() {
    Release();
}

CHeldClaim::~CHeldClaim() {
    Leave();
}

CHeldClaim::CHeldClaim(CHeldClaim&& other) noexcept
    : mapping_(std::move(other.mapping_)), view_(std::move(other.view_)), id_(std::exchange(other.id_, 0)) {}

CHeldClaim& CHeldClaim::operator=(CHeldClaim&& other) noexcept {
    if (this != &other) {
        Leave();
        mapping_ = std::move(other.mapping_);
        view_ = std::move(other.view_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void CHeldClaim::Leave() {
    if (view_.Valid() && id_ != 0) LeaveHeldClaim(*static_cast<HeldClaimSlot*>(view_.Get()), id_);
    id_ = 0;
    view_.Reset();
    mapping_.Reset();
}

CHeldClaim CHeldClaim::Enter(const std::string& name) {
    CHeldClaim record;
    record.mapping_.Reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               sizeof(HeldClaimSlot), HeldClaimMappingName(name).c_str()));
    if (!record.mapping_.Valid()) return CHeldClaim();
    record.view_.Reset(
        ::MapViewOfFile(record.mapping_.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HeldClaimSlot)));
    if (!record.view_.Valid()) return CHeldClaim();
    // A new mapping is zero-filled: the slot's atomics start at 0, lock-free, with nothing to construct.
    record.id_ = EnterHeldClaim(*static_cast<HeldClaimSlot*>(record.view_.Get()));
    return record;
}

bool CHeldClaim::IsHeld(const std::string& name) {
    const platform::UniqueHandle mapping(
        ::OpenFileMappingW(FILE_MAP_READ, FALSE, HeldClaimMappingName(name).c_str()));
    if (!mapping.Valid()) return false;  // never recorded, or every record of it is gone
    const platform::MappedView view(
        ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, sizeof(HeldClaimSlot)));
    return view.Valid() && IsClaimHeld(*static_cast<const HeldClaimSlot*>(view.Get()));
}

int32_t CClaimMutex::Claim(const std::string& name, int32_t timeoutMs, HANDLE powerFail, int32_t waitFailed) {
    if (held_) return ClaimResult(ClaimWait::Owned, waitFailed);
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
    // A mutex that another object of this process holds comes at once only to its own holder's
    // thread, which takes it once more (another thread would have waited). That claim is answered
    // as another process's: power failure or a time-out, at once, since no wait on this thread can
    // end it. (An abandoned mutex is the waiter's, whatever the record says of its dead holder.)
    if (outcome == ClaimWait::Owned && CHeldClaim::IsHeld(name)) {
        ::ReleaseMutex(mutex.Get());
        outcome = IsSignalled(powerFail) ? ClaimWait::PowerFail : ClaimWait::TimedOut;
    }
    if (ClaimHoldsMutex(outcome)) {
        mutex_ = std::move(mutex);
        record_ = CHeldClaim::Enter(name);
        held_ = true;
    }
    return ClaimResult(outcome, waitFailed);
}

bool ClaimMutexHeldElsewhere(const std::string& name) {
    // Asked by an object without the claim: another object of this process holds it, on whatever
    // thread (the probe below would take the mutex again on the holder's own thread).
    if (CHeldClaim::IsHeld(name)) return true;
    platform::UniqueHandle mutex(
        ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, platform::WideFromAnsi(name).c_str()));
    if (!mutex.Valid()) return false;  // nobody made it: nobody holds it
    const DWORD waited = ::WaitForSingleObject(mutex.Get(), 0);
    if (waited == WAIT_TIMEOUT) return true;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(mutex.Get());
    return false;
}

void CClaimMutex::Release() {
    // Out of the record first: a thread of this process waiting for the mutex must find it free
    // there once it gets the mutex.
    record_ = CHeldClaim();
    if (held_) ::ReleaseMutex(mutex_.Get());
    held_ = false;
    mutex_.Reset();
}
