/*
 * Installs and removes the keylock's global keyboard hook and keeps the section that every process
 * loading this image shares. The hook handle and the low-level flag are stored in that section, so
 * a hook procedure running in any process finds the handle for CallNextHookEx there. Both
 * procedures hand the key to KeylockKeyFilter with their own key-up mask and swallow it, returning
 * 1, when the filter takes it.
 */
#include "services/wedge/keylock/KeylockHook.h"

#include "services/wedge/keylock/core/KeylockKeyFilter.h"

// The hook procedures are exported by their plain names on both architectures (a 32-bit stdcall
// name would otherwise carry its "@12").
#if defined(__i386__)
__asm__(".section .drectve\n\t.ascii \" -export:KeyboardProc=KeyboardProc@12\"\n\t"
        ".ascii \" -export:LowLevelKeyboardProc=LowLevelKeyboardProc@12\"\n\t.text");
#else
__asm__(".section .drectve\n\t.ascii \" -export:KeyboardProc\"\n\t"
        ".ascii \" -export:LowLevelKeyboardProc\"\n\t.text");
#endif

namespace keylock {
namespace {

// Shared by every process that loads this image: the linker marks the section shared, and its
// constant initialiser runs at no load.
KeylockSection g_section __attribute__((section(".KVKLKDT"), shared));

HHOOK CurrentHook() {
    // Turns the handle, stored in the section as an integer, back into an HHOOK.
    return reinterpret_cast<HHOOK>(static_cast<uintptr_t>(g_section.hookHandle.load()));
}

HINSTANCE ThisModule() {
    // Finds the module that contains LowLevelKeyboardProc without adding a reference, so the hook
    // procedures are installed from this image.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&LowLevelKeyboardProc), &module);
    return module;
}

int32_t TraceHandle(HHOOK hook) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(hook));
}

}  // namespace

KeylockSection& SharedSection() {
    return g_section;
}

bool InstallKeylockHook(const CTraceChannel& trace) {
    trace.WriteString("HSet", "LLvl", 0);
    // The low-level hook is tried first; the plain hook is used only when this call fails.
    HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &LowLevelKeyboardProc, ThisModule(), 0);
    trace.WriteString("hSet", "LLvl", 1, TraceHandle(hook));
    if (hook != nullptr) {
        g_section.lowLevel = 1;
    } else {
        // A system without low-level hooks.
        g_section.lowLevel = 0;
        trace.Write("HSet");
        hook = ::SetWindowsHookExW(WH_KEYBOARD, &KeyboardProc, ThisModule(), 0);
        trace.Write("hSet", TraceHandle(hook));
    }
    // Stored even when null, so a failed install leaves the handle at 0.
    g_section.hookHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hook));
    return hook != nullptr;
}

void RemoveKeylockHook(const CTraceChannel& trace) {
    const HHOOK hook = CurrentHook();
    trace.Write("HRel", TraceHandle(hook));
    // Only a stored handle is unhooked; the handle is cleared either way.
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    g_section.hookHandle = 0;
}

}  // namespace keylock

using keylock::g_section;

extern "C" LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        // Bits 16 to 31 of lParam hold the key flags; the scan code is their low 7 bits and the
        // virtual key is wParam's low byte. For lParam 0xC01E0001 the flags are 0xC01E and the
        // scan code is 0x1E.
        const uint32_t flags = static_cast<uint32_t>(static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF;
        const uint8_t scan = static_cast<uint8_t>(flags & 0x7F);
        const uint8_t vk = static_cast<uint8_t>(wParam & 0xFF);
        if (keylock::KeylockKeyFilter(g_section, keylock::kPlainHookUpMask, static_cast<uint32_t>(wParam),
                                      static_cast<uint32_t>(lParam), flags, scan, vk)) {
            return 1;
        }
    }
    // Keys the filter does not take go on down the hook chain.
    return ::CallNextHookEx(keylock::CurrentHook(), code, wParam, lParam);
}

extern "C" LRESULT CALLBACK LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    // lParam is checked before it is read as a KBDLLHOOKSTRUCT.
    if (code == HC_ACTION && lParam != 0) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        if (keylock::KeylockKeyFilter(g_section, keylock::kLowLevelHookUpMask, static_cast<uint32_t>(wParam),
                                      static_cast<uint32_t>(lParam), info->flags,
                                      static_cast<uint8_t>(info->scanCode & 0xFF),
                                      static_cast<uint8_t>(info->vkCode & 0xFF))) {
            return 1;
        }
    }
    return ::CallNextHookEx(keylock::CurrentHook(), code, wParam, lParam);
}
