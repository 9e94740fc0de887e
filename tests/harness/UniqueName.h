// Names of profiles, pipes and named objects that no other test, in this process or another, uses.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace harness {

inline std::string UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    return std::string(tag) + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

}  // namespace harness
