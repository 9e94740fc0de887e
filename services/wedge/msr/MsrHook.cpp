#include "services/wedge/msr/MsrHook.h"

#include "services/wedge/msr/core/KeyCollector.h"

namespace {

// The section must need no code at load: it is constant-initialised, or this does not compile.
constexpr msr::HookSection kFreshSection = {};

// One instance in a section that the linker marks shared: every process that loads the library
// sees the same bytes. Constant-initialised, so it is in the image and nothing runs at load.
__attribute__((section(".KVMSRDT"), shared)) msr::HookSection g_section = kFreshSection;

// Marks the keys the hook posts again (dwExtraInfo), so that it lets them pass.
constexpr ULONG_PTR kRepostMarker = 0x4B564D53;  // "KVMS"

// The process that installed the hook: a hook whose process has gone is gone with it.
__attribute__((section(".KVMSRDT"), shared)) DWORD g_hookProcess = 0;

bool HookAlive() {
    if (__atomic_load_n(&g_section.hookHandle, __ATOMIC_ACQUIRE) == 0) return false;
    const DWORD id = g_hookProcess;
    if (id == ::GetCurrentProcessId()) return true;
    platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    return process.Valid() && ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

// The library that holds the hook procedures, which the system loads into the processes it hooks.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&g_section), &module);
    return module;
}

HHOOK SharedHook() {
    return reinterpret_cast<HHOOK>(
        static_cast<uintptr_t>(__atomic_load_n(&g_section.hookHandle, __ATOMIC_ACQUIRE)));
}

LRESULT Filter(const msr::HookKey& key, int code, WPARAM wParam, LPARAM lParam) {
    const msr::KeyVerdict verdict = msr::CollectMsrKey(g_section, key, ::GetTickCount());
    if (!verdict.eat) return ::CallNextHookEx(SharedHook(), code, wParam, lParam);
    msr::PostApplicationKeys(verdict.settled);
    return 1;
}

}  // namespace

extern "C" LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code != HC_ACTION) return ::CallNextHookEx(SharedHook(), code, wParam, lParam);
    msr::HookKey key = msr::KeyboardProcKey(wParam, static_cast<int64_t>(lParam));
    key.reposted = static_cast<ULONG_PTR>(::GetMessageExtraInfo()) == kRepostMarker;
    return Filter(key, code, wParam, lParam);
}

extern "C" LRESULT CALLBACK LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code != HC_ACTION || lParam == 0) return ::CallNextHookEx(SharedHook(), code, wParam, lParam);
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    msr::HookKey key = msr::LowLevelKey(info->vkCode, info->scanCode, info->flags);
    key.reposted = info->dwExtraInfo == kRepostMarker;
    return Filter(key, code, wParam, lParam);
}

namespace msr {

HookSection& SharedSection() {
    return g_section;
}

void PostApplicationKeys(const wedge::SettledKeys& keys) {
    INPUT inputs[wedge::SettledKeys::kCapacity] = {};
    UINT count = 0;
    for (const wedge::SettledKey& settled : keys) {
        if (settled.owner != wedge::KeyOwner::kApplication) continue;
        INPUT& input = inputs[count++];
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = settled.key.virtualKey;
        input.ki.wScan = settled.key.scanCode;
        input.ki.dwFlags = settled.key.released ? KEYEVENTF_KEYUP : 0;
        input.ki.dwExtraInfo = kRepostMarker;
    }
    if (count != 0) ::SendInput(count, inputs, sizeof(INPUT));
}

bool HookThread::Install(bool lowLevel, const CTraceChannel& trace) {
    if (installed_) return true;
    if (HookAlive()) return true;
    ready_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready_.Valid()) return false;
    trace.Write("HSet", lowLevel ? 1 : 0);
    if (!thread_.Create([this, lowLevel](platform::WorkerThread& self) { Run(self, lowLevel); }))
        return false;
    thread_.Resume();
    ::WaitForSingleObject(ready_.Get(), INFINITE);
    trace.Write("hSet", installed_ ? 1 : 0, static_cast<int32_t>(g_section.lowLevelHook));
    if (!installed_) thread_.Stop();
    return installed_;
}

void HookThread::Remove(const CTraceChannel& trace) {
    if (!thread_.Created()) return;
    if (installed_) trace.Write("HRel");
    thread_.Stop();  // the thread unhooks on its way out
    installed_ = false;
}

void HookThread::Run(platform::WorkerThread& self, bool lowLevel) {
    // The message queue exists before the hook, so that no call to the hook is lost.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HHOOK hook = nullptr;
    if (lowLevel) hook = ::SetWindowsHookExA(WH_KEYBOARD_LL, LowLevelKeyboardProc, ThisModule(), 0);
    g_section.lowLevelHook = hook != nullptr ? 1 : 0;
    if (hook == nullptr) hook = ::SetWindowsHookExA(WH_KEYBOARD, KeyboardProc, ThisModule(), 0);
    if (hook != nullptr) {
        g_hookProcess = ::GetCurrentProcessId();
        __atomic_store_n(&g_section.hookHandle, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hook)),
                         __ATOMIC_RELEASE);
    }
    installed_ = hook != nullptr;
    ::SetEvent(ready_.Get());
    if (hook == nullptr) return;

    const HANDLE stop = self.StopEvent();
    while (::MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    __atomic_store_n(&g_section.hookHandle, uint64_t{0}, __ATOMIC_RELEASE);
    g_hookProcess = 0;
    ::UnhookWindowsHookEx(hook);
}

}  // namespace msr
