#include "services/wedge/channel/SharedHook.h"

namespace wedge {
namespace {

uint64_t Load(const uint64_t& word) {
    return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}
bool Exchange(uint64_t& word, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(&word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

uint64_t HookWord(HHOOK hook) {
    const auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook));
    return (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) | bits;
}

// Only a process known to have ended counts: one that cannot be opened for another reason (another
// user's) is alive.
bool ProcessEnded(DWORD processId) {
    platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process.Valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    return ::WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

HHOOK HookOf(uint64_t word) {
    return reinterpret_cast<HHOOK>(static_cast<intptr_t>(static_cast<int32_t>(word & 0xFFFFFFFFu)));
}

bool SharedHookThread::Start(Setup setup, int priority) {
    if (thread_) return true;
    ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready_.Valid()) return false;
    setup_ = std::move(setup);
    outcome_ = Outcome::kPending;
    thread_ = std::make_unique<platform::WorkerThread>();
    if (thread_->Create([this](platform::WorkerThread& self) { Run(self); }, priority)) {
        thread_->Resume();
        ::WaitForSingleObject(ready_.Get(), INFINITE);
        if (outcome_ != Outcome::kFailed) return true;
    }
    Stop();
    return false;
}

bool SharedHookThread::Stop() {
    if (!thread_) return false;
    thread_->Stop();
    thread_.reset();
    return true;
}

bool SharedHookThread::Owner() const {
    return __atomic_load_n(&owned_, __ATOMIC_ACQUIRE) != 0;
}

// Null when no hook can be installed or another live one is in.
HHOOK SharedHookThread::TryInstall() {
    const uint64_t current = Load(word_);
    if (current != 0) {
        if (!ProcessEnded(static_cast<DWORD>(current >> 32))) return nullptr;
        // Its process ended without removing it; the system removed the hook with it.
        Exchange(word_, current, 0);
    }
    HHOOK hook = setup_.install ? setup_.install() : nullptr;
    if (hook == nullptr) return nullptr;
    const uint64_t ours = HookWord(hook);
    if (!Exchange(word_, 0, ours)) {
        ::UnhookWindowsHookEx(hook);  // another object came first
        return nullptr;
    }
    __atomic_store_n(&owned_, ours, __ATOMIC_RELEASE);
    if (setup_.installed) setup_.installed();
    return hook;
}

void SharedHookThread::Run(platform::WorkerThread& self) {
    MSG message;
    // The message queue exists before the hook, so that no call to the hook is lost.
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    HHOOK hook = TryInstall();
    if (hook != nullptr) {
        outcome_ = Outcome::kInstalled;
    } else {
        outcome_ = Load(word_) != 0 ? Outcome::kInUse : Outcome::kFailed;
    }
    ::SetEvent(ready_.Get());
    if (outcome_ == Outcome::kFailed) return;

    const HANDLE stop = self.StopEvent();
    for (;;) {
        const DWORD woken = ::MsgWaitForMultipleObjects(
            1, &stop, FALSE, hook != nullptr ? INFINITE : kTakeOverPollMs, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 + 1) {
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        } else if (woken == WAIT_TIMEOUT) {
            if (hook == nullptr) hook = TryInstall();
        } else {
            break;  // stopped, or the wait failed
        }
    }
    if (hook == nullptr) return;
    if (setup_.removing) setup_.removing();
    ::UnhookWindowsHookEx(hook);
    Exchange(word_, owned_, 0);
    __atomic_store_n(&owned_, uint64_t{0}, __ATOMIC_RELEASE);
}

}  // namespace wedge
