// What a fuzz target does when a property fails: names the property on stderr and aborts, so
// libFuzzer keeps the input and the report says which rule broke.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}
