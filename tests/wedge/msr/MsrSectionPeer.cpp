// The other process of the shared-section test: loads MsrService.dll and hands its low-level hook
// procedure one digit key of a swipe. Exit code 1: the hook ate it, so it saw the block that the
// test program began; 0: it did not; 2: the library or its procedure is missing.
#include <windows.h>

int main() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == nullptr || static_cast<size_t>(slash + 1 - path) + 15 > MAX_PATH) return 2;
    wcscpy(slash + 1, L"MsrService.dll");
    HMODULE library = ::LoadLibraryW(path);
    if (library == nullptr) return 2;
    const auto proc = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void*>(::GetProcAddress(library, "LowLevelKeyboardProc")));
    if (proc == nullptr) return 2;
    KBDLLHOOKSTRUCT info{};
    info.vkCode = VK_NUMPAD1;
    info.scanCode = 0x4F;
    info.flags = LLKHF_UP;
    const LRESULT eaten = proc(HC_ACTION, WM_KEYUP, reinterpret_cast<LPARAM>(&info));
    ::FreeLibrary(library);
    return eaten == 1 ? 1 : 0;
}
