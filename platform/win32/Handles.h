// RAII owners for Win32 handles: kernel objects, registry keys, mapped views, loaded modules,
// windows, fonts.
#pragma once

#include <windows.h>

#include "platform/win32/UniqueResource.h"

namespace platform {

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type Empty() { return nullptr; }
    // Both NULL and INVALID_HANDLE_VALUE mean "no handle".
    static bool IsValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { ::CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct RegKeyTraits {
    using Type = HKEY;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type key) { return key != nullptr; }
    static void Close(Type key) { ::RegCloseKey(key); }
};
using UniqueRegKey = UniqueResource<RegKeyTraits>;

struct MappedViewTraits {
    using Type = void*;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type view) { return view != nullptr; }
    static void Close(Type view) { ::UnmapViewOfFile(view); }
};
using MappedView = UniqueResource<MappedViewTraits>;

struct ModuleTraits {
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type module) { return module != nullptr; }
    static void Close(Type module) { ::FreeLibrary(module); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// A window (or dialog) this code created; destroyed on the thread that owns the holder.
struct WindowTraits {
    using Type = HWND;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type window) { return window != nullptr; }
    static void Close(Type window) { ::DestroyWindow(window); }
};
using UniqueWindow = UniqueResource<WindowTraits>;

struct FontTraits {
    using Type = HFONT;
    static Type Empty() { return nullptr; }
    static bool IsValid(Type font) { return font != nullptr; }
    static void Close(Type font) { ::DeleteObject(font); }
};
using UniqueFont = UniqueResource<FontTraits>;

}  // namespace platform
