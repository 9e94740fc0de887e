#include "services/wedge/keyboard/PosKeyboardHook.h"

#include <atomic>
#include <optional>

namespace wedge {
namespace {

// One copy for every process that loads the library: the linker marks the section shared, and its
// contents come from the image, not from code run at load, so a later process does not reset them.
__attribute__((section("POSKBDAT"), shared)) PosKeyboardShared g_shared = InitialPosKeyboardShared();

// The claiming object whose thread holds the hook in this process, and the key state that thread
// keeps. Only the hook's thread reads them while the hook is in.
std::atomic<PosKeySink*> g_claimant{nullptr};
LowLevelKeyState g_keys;

// The shared hook word: the installing process in the high half and the hook in the low half (a
// hook handle has 32 significant bits), so that a claimant can tell a hook whose process has ended
// (and with it the hook) from one that is in.
uint64_t HookWord(HHOOK hook) {
    const auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook));
    return (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) | bits;
}

HHOOK HookOf(uint64_t word) {
    return reinterpret_cast<HHOOK>(static_cast<intptr_t>(static_cast<int32_t>(word & 0xFFFFFFFFu)));
}

bool ProcessEnded(DWORD processId) {
    platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process.Valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    return ::WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

// Focus-dependent keys belong to the claiming application only while it has the keyboard focus,
// as they would reach a hook in its own threads; another application that has it gets them as
// ordinary keys. With no application window in front (only the desktop), they have nowhere else
// to go and the claimant takes them.
bool ClaimantHasFocus() {
    const HWND front = ::GetForegroundWindow();
    if (front == nullptr || front == ::GetDesktopWindow()) return true;
    DWORD process = 0;
    ::GetWindowThreadProcessId(front, &process);
    return process == ::GetCurrentProcessId();
}

class FocusedClaimant final : public PosKeySink {
  public:
    explicit FocusedClaimant(PosKeySink& claimant) : claimant_(claimant) {}
    bool DeviceEnabled() const override { return claimant_.DeviceEnabled() && ClaimantHasFocus(); }
    void QueueKey(uint32_t value) override { claimant_.QueueKey(value); }

  private:
    PosKeySink& claimant_;
};

LRESULT CALLBACK PosKeyboardHookProc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const HookKeyEvent event = g_keys.Translate(key.vkCode, key.scanCode, (key.flags & LLKHF_EXTENDED) != 0,
                                                    (key.flags & LLKHF_UP) != 0);
        std::optional<FocusedClaimant> focused;
        if (PosKeySink* const claimant = g_claimant.load()) focused.emplace(*claimant);
        if (FilterPosKey(g_shared, event, focused ? &*focused : nullptr)) return 1;
    }
    return ::CallNextHookEx(HookOf(__atomic_load_n(&g_shared.hookHandle, __ATOMIC_ACQUIRE)), code, message, data);
}

}  // namespace

PosKeyboardShared& SharedPosKeys() {
    return g_shared;
}

PosKeyboardHook::~PosKeyboardHook() {
    Remove();
}

bool PosKeyboardHook::Install(HMODULE module, PosKeySink& claimant, bool focusIndependent) {
    if (thread_) return true;
    ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready_.Valid()) return false;
    outcome_ = Outcome::kPending;
    focusIndependent_ = focusIndependent;
    claimant_ = &claimant;
    thread_ = std::make_unique<platform::WorkerThread>();
    if (thread_->Create([this, module](platform::WorkerThread& self) { Run(self, module); },
                        THREAD_PRIORITY_ABOVE_NORMAL)) {
        thread_->Resume();
        ::WaitForSingleObject(ready_.Get(), INFINITE);
        if (outcome_ != Outcome::kFailed) return true;
    }
    Remove();
    return false;
}

bool PosKeyboardHook::Remove() {
    if (!thread_) return false;
    thread_->Stop();
    thread_.reset();
    // Another claimant of this process may have taken the pointer since.
    PosKeySink* ours = claimant_;
    g_claimant.compare_exchange_strong(ours, nullptr);
    claimant_ = nullptr;
    return true;
}

// Null when the hook cannot be installed or another claimant's is in.
HHOOK PosKeyboardHook::TryInstall(HMODULE module) {
    uint64_t current = __atomic_load_n(&g_shared.hookHandle, __ATOMIC_ACQUIRE);
    if (current != 0) {
        if (!ProcessEnded(static_cast<DWORD>(current >> 32))) return nullptr;
        // Its claimant's process ended without Release; the system removed the hook with it.
        __atomic_compare_exchange_n(&g_shared.hookHandle, &current, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &PosKeyboardHookProc, module, 0);
    if (hook == nullptr) return nullptr;
    uint64_t none = 0;
    if (!__atomic_compare_exchange_n(&g_shared.hookHandle, &none, HookWord(hook), false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        // Another claimant came first.
        ::UnhookWindowsHookEx(hook);
        return nullptr;
    }
    g_keys = LowLevelKeyState{};
    g_claimant = claimant_;
    __atomic_store_n(&g_shared.focusIndependent, focusIndependent_ ? 1u : 0u, __ATOMIC_RELEASE);
    return hook;
}

// The hook's thread: installs the hook (or waits until it can), takes messages until it is stopped
// (which is what lets the system call the hook), then removes it.
void PosKeyboardHook::Run(platform::WorkerThread& self, HMODULE module) {
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
    HHOOK hook = TryInstall(module);
    if (hook != nullptr) {
        outcome_ = Outcome::kInstalled;
    } else {
        outcome_ = __atomic_load_n(&g_shared.hookHandle, __ATOMIC_ACQUIRE) != 0 ? Outcome::kInUse : Outcome::kFailed;
    }
    ::SetEvent(ready_.Get());
    if (outcome_ == Outcome::kFailed) return;

    const HANDLE stop = self.StopEvent();
    while (true) {
        const DWORD woken =
            ::MsgWaitForMultipleObjects(1, &stop, FALSE, hook != nullptr ? INFINITE : kTakeOverPollMs, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 + 1) {
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        } else if (woken == WAIT_TIMEOUT) {
            hook = TryInstall(module);
        } else {
            break;  // stopped, or the wait failed
        }
    }
    if (hook == nullptr) return;
    ::UnhookWindowsHookEx(hook);
    __atomic_store_n(&g_shared.focusIndependent, 0u, __ATOMIC_RELEASE);
    uint64_t ours = HookWord(hook);
    __atomic_compare_exchange_n(&g_shared.hookHandle, &ours, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

}  // namespace wedge
