/*
 * Binds the service object's callback names for a back-call window, says whether a record kind
 * goes out under the kept mask, and sorts a failed back-call's code into a gone client or a
 * failure that is only reported.
 */
#include "portservers/shell/core/BackCallNames.h"

namespace portshell {

const std::array<const wchar_t*, kBackCallNameCount> kBackCallNames = {
    L"ServiceObjectVersion", L"POData",         L"PODirectIO", L"POError",
    L"POOutputComplete",     L"POStatusUpdate", L"POProcessID"};

BackCallNameBinding BindBackCallNames(int32_t mask,
                                      const std::function<std::optional<int32_t>(const wchar_t*)>& lookup) {
    BackCallNameBinding binding;
    // Example: mask 0x6E with POProcessID unknown to the callee keeps 0x6F here, then 0x2F once
    // bit 6 is cleared, and the binding is still bound.
    binding.mask = mask | 1;
    for (int32_t i = kPOData; i < kBackCallNameCount; ++i) {
        if ((mask & (1 << i)) == 0) continue;
        const std::optional<int32_t> id = lookup(kBackCallNames[i]);
        if (id) {
            binding.ids[i] = id;
            continue;
        }
        if (i != kPOProcessID) {
            // A required name is missing, so every identifier found so far is dropped; the result
            // is unbound with empty ids.
            binding.ids = {};
            return binding;
        }
        binding.mask &= ~(1 << kPOProcessID);
    }
    binding.bound = true;
    return binding;
}

bool KindSelected(int32_t keptMask, int32_t kind) {
    // The kind is cut to its low five bits so the shift stays inside 32 bits; kind 4 under 0x2F
    // tests bit 4 and is selected.
    return (static_cast<uint32_t>(keptMask) & (1u << (static_cast<uint32_t>(kind) & 31u))) != 0;
}

bool IsClientGone(int32_t errorClass, int32_t code) {
    if (errorClass != kBackCallCallFailed) return false;
    static constexpr uint32_t kGone[] = {
        0x800706BA,  // RPC_S_SERVER_UNAVAILABLE
        0x800706BE,  // RPC_S_CALL_FAILED
        0x800706BF,  // RPC_S_CALL_FAILED_DNE
        0x80010006,  // RPC_E_CONNECTION_TERMINATED
        0x80010007,  // RPC_E_SERVER_DIED
        0x80010012,  // RPC_E_SERVER_DIED_DNE
        0x80010108,  // RPC_E_DISCONNECTED
        0x800401FD,  // CO_E_OBJNOTCONNECTED
        0x8007006D,  // the transport's pipe broke (ERROR_BROKEN_PIPE)
    };
    // Compared as unsigned so a negative HRESULT matches the table's constants.
    const uint32_t hresult = static_cast<uint32_t>(code);
    for (uint32_t gone : kGone) {
        if (hresult == gone) return true;
    }
    return false;
}

}  // namespace portshell
