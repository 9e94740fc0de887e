// The answer of QueryDosDevice: a list of zero-terminated target names, ended by an empty one.
#pragma once

#include <cstddef>

namespace wedge {

// True when one name of the `length`-byte list equals `target` ignoring ASCII case. A list cut short
// (no terminator at its end) is read up to its length.
bool DosTargetListHas(const char* list, size_t length, const char* target);

}  // namespace wedge
