/*
 * Runs a tester program for the demo and keeps a picture of its window. Show first checks that the
 * launch registered its services, starts the program, and then either waits for the user to close
 * it or runs the script and saves a 24-bit BMP of its window. After that it stops the program.
 * SaveWindowPicture copies the window's screen area into a memory bitmap and writes it out with
 * its BMP headers. The trait structs let UniqueResource release each GDI object on every return
 * path.
 */
#include "demo/TesterShots.h"

#include <shlobj.h>

#include <utility>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Strings.h"
#include "platform/win32/UniqueResource.h"

namespace demo {

namespace {

// The GDI objects a picture is copied through.
struct ScreenDcTraits {
    using Type = HDC;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type dc) { return dc != nullptr; }
    static void Close(Type dc) { ::ReleaseDC(nullptr, dc); }
};
// It inherits Empty and IsValid but overrides Close, because a DC from CreateCompatibleDC is
// deleted, while one from GetDC is released.
struct MemoryDcTraits : ScreenDcTraits {
    static void Close(Type dc) { ::DeleteDC(dc); }
};
struct BitmapTraits {
    using Type = HBITMAP;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type bitmap) { return bitmap != nullptr; }
    static void Close(Type bitmap) { ::DeleteObject(bitmap); }
};

// For example, "ScannerTester.exe" becomes "ScannerTester"; a name without a dot stays unchanged.
std::wstring WithoutExtension(const std::wstring& program) {
    const size_t dot = program.rfind(L'.');
    return dot == std::wstring::npos ? program : program.substr(0, dot);
}

// A file's full path as the reader of the transcript finds it: under Wine, its Unix path.
std::string ShownPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    // GetFullPathNameW returns 0 on failure and the length it needs when the buffer is too small;
    // both cases fall back to the path as given.
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    full.resize(length > 0 && length < MAX_PATH ? length : 0);
    if (full.empty()) full = path;
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    // The function is looked up at run time; where it is absent, the Windows path is shown in
    // ANSI.
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* const unixPath = unixFileName != nullptr ? unixFileName(full.c_str()) : nullptr;
    if (unixPath == nullptr) return platform::AnsiFromWide(full);
    const std::string shown = unixPath;
    ::HeapFree(::GetProcessHeap(), 0, unixPath);  // Wine allocates the name on the process heap
    return shown;
}

}  // namespace

TesterShow::TesterShow(Transcript& log, std::wstring folder, bool interactive)
    : log_(log), folder_(std::move(folder)), interactive_(interactive) {
    // Only a scripted run saves pictures, so only then is the folder created.
    if (!interactive_) ::SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
}

bool TesterShow::Show(harness::TesterLaunch& launch, const std::wstring& program, const std::string& title,
                      const Script& script) {
    const std::string name = platform::AnsiFromWide(program);
    // Nothing starts if registration failed; the failure text is logged with the expectation.
    if (!log_.Expect(launch.Registered(), "the stand-ins and services are registered: " + launch.Failure())) {
        return false;
    }
    harness::FormDriver* form = launch.Start(program, title);
    if (!log_.Expect(form != nullptr, name + " shows its window")) {
        log_.Happening("demo", launch.Failure());
        return false;
    }
    // An interactive run has no script and no picture; it succeeds once the user closes the
    // window.
    if (interactive_) {
        log_.Happening("demo", name + " is open: close its window to end");
        launch.WaitUntilClosed();
        return true;
    }
    // An empty script is skipped, and the picture is still taken.
    if (script) script(*form);
    // For example, folder_ + "\ScannerTester.bmp".
    const std::wstring path = folder_ + L"\\" + WithoutExtension(program) + L".bmp";
    const bool saved = log_.Expect(form->Settle() && SaveWindowPicture(launch.Window(), path),
                                   "a picture of " + name + " is saved as " + platform::AnsiFromWide(path));
    if (saved) log_.Happening("demo", "the picture of " + name + " is saved as " + ShownPath(path));
    // Stop runs even when saving failed, and the result needs both.
    return log_.Expect(launch.Stop(), name + " ends when its window is closed") && saved;
}

bool SaveWindowPicture(HWND window, const std::wstring& path) {
    RECT frame = {};
    // GetWindowRect gives screen coordinates, which the BitBlt below copies from.
    if (!::GetWindowRect(window, &frame)) return false;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return false;

    // The window on top, drawn, then copied from the screen as it shows it.
    ::SetForegroundWindow(window);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    const platform::UniqueResource<ScreenDcTraits> screen(::GetDC(nullptr));
    if (!screen) return false;
    const platform::UniqueResource<MemoryDcTraits> memory(::CreateCompatibleDC(screen.Get()));
    const platform::UniqueResource<BitmapTraits> picture(
        ::CreateCompatibleBitmap(screen.Get(), width, height));
    if (!memory || !picture) return false;
    // The bitmap is selected out again before GetDIBits, because GetDIBits needs a bitmap that is
    // not selected into a DC.
    const HGDIOBJ previous = ::SelectObject(memory.Get(), picture.Get());
    const bool copied =
        ::BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), frame.left, frame.top, SRCCOPY) != 0;
    ::SelectObject(memory.Get(), previous);
    if (!copied) return false;

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height asks GetDIBits for rows from the bottom up.
    info.biHeight = height;  // bottom-up rows, as BMP files keep them
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to 4 bytes: a width of 101 gives 303 bytes, rounded up to 304.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::vector<char> pixels(stride * static_cast<size_t>(height));
    // GetDIBits returns how many rows it copied; anything short of the full height fails.
    if (::GetDIBits(memory.Get(), picture.Get(), 0, static_cast<UINT>(height), pixels.data(),
                    reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != height) {
        return false;
    }
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;  // "BM"
    // The pixel data begins right after the two headers: 14 + 40 = 54 bytes in.
    header.bfOffBits = sizeof(header) + sizeof(info);
    header.bfSize = static_cast<DWORD>(header.bfOffBits + pixels.size());
    // CREATE_ALWAYS overwrites a picture left by an earlier run.
    const platform::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    auto write = [&](const void* data, size_t size) {
        DWORD written = 0;
        // A short write counts as a failure.
        return ::WriteFile(file.Get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    };
    return write(&header, sizeof(header)) && write(&info, sizeof(info)) &&
           write(pixels.data(), pixels.size());
}

}  // namespace demo
