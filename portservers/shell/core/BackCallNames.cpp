#include "portservers/shell/core/BackCallNames.h"

namespace portshell {

const std::array<const wchar_t*, kBackCallNameCount> kBackCallNames = {
    L"ServiceObjectVersion", L"POData",         L"PODirectIO", L"POError",
    L"POOutputComplete",     L"POStatusUpdate", L"POProcessID"};

BackCallNameBinding BindBackCallNames(int32_t mask,
                                      const std::function<std::optional<int32_t>(const wchar_t*)>& lookup) {
    BackCallNameBinding binding;
    binding.mask = mask | 1;
    for (int32_t i = kPOData; i < kBackCallNameCount; ++i) {
        if ((mask & (1 << i)) == 0) continue;
        const std::optional<int32_t> id = lookup(kBackCallNames[i]);
        if (id) {
            binding.ids[i] = id;
            continue;
        }
        if (i != kPOProcessID) {
            binding.ids = {};
            return binding;
        }
        binding.mask &= ~(1 << kPOProcessID);
    }
    binding.bound = true;
    return binding;
}

bool KindSelected(int32_t keptMask, int32_t kind) {
    return (static_cast<uint32_t>(keptMask) & (1u << (static_cast<uint32_t>(kind) & 31u))) != 0;
}

}  // namespace portshell
