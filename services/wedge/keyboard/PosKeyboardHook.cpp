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
        const HookKeyEvent event = g_keys.Translate(
            key.vkCode, key.scanCode, (key.flags & LLKHF_EXTENDED) != 0, (key.flags & LLKHF_UP) != 0);
        std::optional<FocusedClaimant> focused;
        if (PosKeySink* const claimant = g_claimant.load()) focused.emplace(*claimant);
        if (FilterPosKey(g_shared, event, focused ? &*focused : nullptr)) return 1;
    }
    return ::CallNextHookEx(HookOf(__atomic_load_n(&g_shared.hookHandle, __ATOMIC_ACQUIRE)), code, message,
                            data);
}

// The keys down at this moment: their releases are ordinary ones, not lone releases of POS keys.
void SeedKeysDown(LowLevelKeyState& keys) {
    for (int virtualKey = 1; virtualKey < 0xFF; ++virtualKey) {
        if ((::GetAsyncKeyState(virtualKey) & 0x8000) == 0) continue;
        const UINT scan = ::MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC_EX);
        if ((scan & 0xFF) == 0) continue;
        keys.SetDown(scan & 0xFF, (scan & 0xFF00) != 0);
    }
}

}  // namespace

PosKeyboardShared& SharedPosKeys() {
    return g_shared;
}

PosKeyboardHook::PosKeyboardHook() : thread_(g_shared.hookHandle) {}

PosKeyboardHook::~PosKeyboardHook() {
    Remove();
}

bool PosKeyboardHook::Install(HMODULE module, PosKeySink& claimant, bool focusIndependent) {
    claimant_ = &claimant;
    SharedHookThread::Setup setup;
    setup.install = [module] { return ::SetWindowsHookExW(WH_KEYBOARD_LL, &PosKeyboardHookProc, module, 0); };
    setup.installed = [this, focusIndependent] {
        g_keys = LowLevelKeyState{};
        SeedKeysDown(g_keys);
        g_claimant = claimant_;
        __atomic_store_n(&g_shared.focusIndependent, focusIndependent ? 1u : 0u, __ATOMIC_RELEASE);
    };
    setup.removing = [] { __atomic_store_n(&g_shared.focusIndependent, 0u, __ATOMIC_RELEASE); };
    if (thread_.Start(std::move(setup))) return true;
    claimant_ = nullptr;
    return false;
}

bool PosKeyboardHook::Remove() {
    if (!thread_.Stop()) return false;
    // Another claimant of this process may have taken the pointer since.
    PosKeySink* ours = claimant_;
    g_claimant.compare_exchange_strong(ours, nullptr);
    claimant_ = nullptr;
    return true;
}

}  // namespace wedge
