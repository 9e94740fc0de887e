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

// The library that holds the hook procedures, which the system loads into the processes it hooks.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&g_section), &module);
    return module;
}

HHOOK SharedHook() {
    return wedge::HookOf(__atomic_load_n(&g_section.hookHandle, __ATOMIC_ACQUIRE));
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

HookThread::HookThread() : thread_(g_section.hookHandle) {}

bool HookThread::Install(bool lowLevel, const CTraceChannel& trace) {
    wedge::SharedHookThread::Setup setup;
    setup.install = [this, lowLevel, trace] {
        HHOOK hook = nullptr;
        trace.Write("HSet", lowLevel ? 1 : 0);
        if (lowLevel) hook = ::SetWindowsHookExA(WH_KEYBOARD_LL, LowLevelKeyboardProc, ThisModule(), 0);
        lowLevelInstalled_ = hook != nullptr;
        if (hook == nullptr) hook = ::SetWindowsHookExA(WH_KEYBOARD, KeyboardProc, ThisModule(), 0);
        trace.Write("hSet", hook != nullptr ? 1 : 0, lowLevelInstalled_ ? 1 : 0);
        return hook;
    };
    // Only once the hook is in the word: another object's hook may have been there first.
    setup.installed = [this] {
        __atomic_store_n(&g_section.lowLevelHook, lowLevelInstalled_ ? 1u : 0u, __ATOMIC_RELEASE);
    };
    return thread_.Start(std::move(setup));
}

void HookThread::Remove(const CTraceChannel& trace) {
    const bool owner = thread_.Owner();
    if (thread_.Stop() && owner) trace.Write("HRel");
}

}  // namespace msr
