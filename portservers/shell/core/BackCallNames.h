// Which of the service object's callback (POIF) names a back-call window binds, and what a binding
// needs to succeed. Bit i of a mask selects name i. The rule is the port server's own: the names of
// bits 1..5 are required when selected, POProcessID (bit 6) is optional, and ServiceObjectVersion
// (bit 0) is never looked up although the kept mask always carries it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace portshell {

enum BackCallName : int32_t {
    kServiceObjectVersion = 0,
    kPOData = 1,
    kPODirectIO = 2,
    kPOError = 3,
    kPOOutputComplete = 4,
    kPOStatusUpdate = 5,
    kPOProcessID = 6,
    kBackCallNameCount = 7,
};

extern const std::array<const wchar_t*, kBackCallNameCount> kBackCallNames;

// The masks the programs bind with: data documents (POData, PODirectIO, POError, POStatusUpdate,
// POProcessID) and output documents (PODirectIO, POError, POOutputComplete, POStatusUpdate,
// POProcessID).
constexpr int32_t kDataDocumentMask = 0x6E;
constexpr int32_t kOutputDocumentMask = 0x7C;

struct BackCallNameBinding {
    bool bound = false;
    int32_t mask = 0;  // kept mask: bit 0 set, bit 6 cleared if missing
    // Empty: not resolved, never called (a callee may well number a name 0).
    std::array<std::optional<int32_t>, kBackCallNameCount> ids{};
};

// Resolves the names `mask` selects through `lookup` (the callee's identifier of a name, nullopt
// when it does not know it). Not bound when a selected name of bits 1..5 is missing.
BackCallNameBinding BindBackCallNames(int32_t mask,
                                      const std::function<std::optional<int32_t>(const wchar_t*)>& lookup);

// Whether a record of `kind` (1..5) goes out under the kept mask: bit (kind AND 31).
bool KindSelected(int32_t keptMask, int32_t kind);

// The class of a back-call that failed as a call (an HRESULT), not inside the callee.
constexpr int32_t kBackCallCallFailed = 1;

// Whether a back-call's failure (its error class and code) says the callee's process is gone: the
// server unavailable or died, the call failed in the transport, the object disconnected. Such a
// client is removed at once; any other failure (the callee raised, memory) is only reported.
bool IsClientGone(int32_t errorClass, int32_t code);

}  // namespace portshell
