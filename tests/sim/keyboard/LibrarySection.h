// A named section of a library loaded in this process: the wedge libraries keep their hooks' state
// in data sections that every process loading them shares. Tests that must leave the machine as they
// found it put back what they changed there (a format, a firmware cache) through this view.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace kbdsim {

// The section `name` of `library` (already loaded) as a T; null when it is missing or too small.
template <class T>
T* LibrarySection(const wchar_t* library, const char* name) {
    const auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(library));
    if (base == nullptr) return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (std::strncmp(reinterpret_cast<const char*>(section->Name), name, IMAGE_SIZEOF_SHORT_NAME) != 0)
            continue;
        if (section->Misc.VirtualSize < sizeof(T)) return nullptr;
        return reinterpret_cast<T*>(const_cast<BYTE*>(base) + section->VirtualAddress);
    }
    return nullptr;
}

}  // namespace kbdsim
