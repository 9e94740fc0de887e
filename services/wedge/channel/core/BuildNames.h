// Names of the kernel objects that belong to one build of a wedge library. The 32-bit and the 64-bit
// library each have their own shared section and hook, so an object that guards or hands over the
// state of one build's section has a name per build, and an x86 and an x64 instance never act on
// each other's state. Objects that serve the one keyboard for both builds keep one name: the claim
// mutexes, the keyboard command mutex, the firmware block and its mutex, the power-fail event.
#pragma once

#include <string>

namespace wedge {

constexpr bool kBuild64 = sizeof(void*) == 8;

// A name of this system's own: the stem, then " 32" or " 64".
inline std::wstring BuildOwnName(const wchar_t* stem) {
    return std::wstring(stem) + (kBuild64 ? L" 64" : L" 32");
}

// A name that the terminals' 32-bit keyboard software knows: as it stands in the 32-bit build, with
// " 64" after it in the 64-bit one.
inline std::wstring BuildKnownName(const wchar_t* name) {
    return kBuild64 ? std::wstring(name) + L" 64" : std::wstring(name);
}

}  // namespace wedge
