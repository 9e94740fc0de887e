/*
 * Searches a QueryDosDevice answer for one target name, letters A to Z compared without case and
 * every other byte as it is.
 */
#include "services/wedge/channel/core/DosDeviceList.h"

#include <cstring>

namespace wedge {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* name, size_t nameLength, const char* target, size_t targetLength) {
    if (nameLength != targetLength) return false;
    for (size_t i = 0; i < nameLength; ++i) {
        if (Lower(name[i]) != Lower(target[i])) return false;
    }
    return true;
}

}  // namespace

bool DosTargetListHas(const char* list, size_t length, const char* target) {
    if (!list || !target) return false;
    const size_t targetLength = std::strlen(target);
    size_t pos = 0;
    // Stops at the empty name that ends the list or at `length`. memchr is bounded by the bytes
    // left, so an unterminated last name counts up to the end. Example: "COM1\0COM2\0\0" with
    // "com2" misses at pos 0, moves to pos 5 and matches.
    while (pos < length && list[pos] != '\0') {
        const void* end = std::memchr(list + pos, '\0', length - pos);
        const size_t nameLength =
            end ? static_cast<size_t>(static_cast<const char*>(end) - (list + pos)) : length - pos;
        if (SameIgnoringCase(list + pos, nameLength, target, targetLength)) return true;
        pos += nameLength + 1;
    }
    return false;
}

}  // namespace wedge
