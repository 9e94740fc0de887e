#include "framework/events/core/ClaimRules.h"

#include <algorithm>

#include "framework/core/ResultCodes.h"

std::string ClaimMutexName(const std::string& prefix, const std::string& devicePart) {
    std::string name = prefix + devicePart;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

int32_t ClaimResult(ClaimWait wait) {
    switch (wait) {
        case ClaimWait::Owned:
        case ClaimWait::Abandoned:
            return OPOS_SUCCESS;
        case ClaimWait::PowerFail:
            return OPOS_E_NOHARDWARE;
        case ClaimWait::TimedOut:
        case ClaimWait::WaitFailed:
            return OPOS_E_TIMEOUT;
        case ClaimWait::NoMutex:
        default:
            return OPOS_E_FAILURE;
    }
}

bool ClaimHoldsMutex(ClaimWait wait) {
    return wait == ClaimWait::Owned || wait == ClaimWait::Abandoned;
}
