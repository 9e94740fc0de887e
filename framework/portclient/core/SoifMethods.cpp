/*
 * Maps each SOIF method to the name the interface offers, by the method's place in one table
 * indexed as IndexOf gives it.
 */
#include "framework/portclient/core/SoifMethods.h"

#include <array>

namespace soif {

namespace {

constexpr std::array<const wchar_t*, kMethodCount> kNames = {
    L"GetPropertyNumber",
    L"SetPropertyNumber",
    L"GetPropertyString",
    L"SetPropertyString",
    L"OpenService",
    L"Close",
    L"Claim",
    L"Release",
    L"CheckHealth",
    L"ClearInput",
    L"ClearOutput",
    L"DirectIO",
    L"LogicalReset",
    L"WritePort",
    L"ReadPort",
    L"GetOutputResult",
    L"SOErrorResponse",
    L"Sound",
    L"SoundImmediate",
    L"OpenDrawer",
};

// Fails the build when kMethodCount and the last enumerator drift apart.
static_assert(IndexOf(Method::kOpenDrawer) + 1 == kMethodCount, "a name for every method");

}  // namespace

const wchar_t* NameOf(Method method) {
    const size_t index = IndexOf(method);
    // An identifier below 1 wraps to a huge size_t index and one above 20 runs past the table;
    // both give null.
    return index < kNames.size() ? kNames[index] : nullptr;
}

}  // namespace soif
