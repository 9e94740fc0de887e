/*
 * Derives claim mutex names and maps how a claim's wait ended to a result code and to whether the
 * mutex is now held.
 */
#include "framework/events/core/ClaimRules.h"

#include <algorithm>

#include "framework/core/ResultCodes.h"

std::string ClaimMutexName(const std::string& prefix, const std::string& devicePart) {
    std::string name = prefix + devicePart;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string PortClaimMutexName(const std::string& port) {
    std::string spelling = port;
    // Only the first matching prefix is removed. For example, "//./com3" loses "//./", becomes
    // "COM3" and names "OlePosSO_COM3".
    for (const char* prefix : {"\\\\.\\", "\\\\?\\", "//./"}) {
        const std::string p(prefix);
        if (spelling.compare(0, p.size(), p) == 0) {
            spelling.erase(0, p.size());
            break;
        }
    }
    // Only ASCII letters are upper-cased, independently of the locale.
    for (char& c : spelling) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return ClaimMutexName("OlePosSO_", spelling);
}

int32_t ClaimResult(ClaimWait wait, int32_t waitFailed) {
    switch (wait) {
        case ClaimWait::Owned:
        case ClaimWait::Abandoned:
            return OPOS_SUCCESS;
        case ClaimWait::PowerFail:
            return OPOS_E_NOHARDWARE;
        case ClaimWait::TimedOut:
            return OPOS_E_TIMEOUT;
        case ClaimWait::WaitFailed:
            return waitFailed;
        case ClaimWait::NoMutex:
        // NoMutex and any unlisted value both map to the failure code.
        default:
            return OPOS_E_FAILURE;
    }
}

bool ClaimHoldsMutex(ClaimWait wait) {
    return wait == ClaimWait::Owned || wait == ClaimWait::Abandoned;
}
