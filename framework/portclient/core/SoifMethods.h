// The methods of a port server's automation interface (SOIF), one list for both of its sides: the
// port servers' documents answer them and CSOIFDriver calls them. A method's value is its dispatch
// identifier: 1..17 every program offers, in this order, then the programs' own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soif {

enum class Method : int32_t {
    kGetPropertyNumber = 1,
    kSetPropertyNumber,
    kGetPropertyString,
    kSetPropertyString,
    kOpenService,
    kClose,
    kClaim,
    kRelease,
    kCheckHealth,
    kClearInput,
    kClearOutput,
    kDirectIO,
    kLogicalReset,
    kWritePort,
    kReadPort,
    kGetOutputResult,
    kSOErrorResponse,
    kSound,           // RemoteKeyboardPort
    kSoundImmediate,  // RemoteKeyboardPort
    kOpenDrawer,      // PrinterPort
};

constexpr size_t kMethodCount = 20;

// A method's place in a table of them, from 0.
constexpr size_t IndexOf(Method method) {
    return static_cast<size_t>(method) - 1;
}
constexpr Method MethodAt(size_t index) {
    return static_cast<Method>(index + 1);
}

// The method's name as the interface offers it ("GetPropertyNumber"); null outside the list.
const wchar_t* NameOf(Method method);

}  // namespace soif
