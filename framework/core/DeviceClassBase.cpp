/*
 * Shared OPOS bookkeeping for device classes. SetResultCode stores a code in resultCode_ and
 * returns it, so each setter can end with a single return. CheckState tests, in order, that the
 * device is opened, claimed, not claimed by another and enabled, and the first failure decides the
 * code.
 */
#include "framework/core/DeviceClassBase.h"

int32_t CDeviceClassBase::SetResultCode(int32_t code, const std::string& /*methodName*/) {
    resultCode_ = code;
    return code;
}

bool CDeviceClassBase::CheckState(const std::string& methodName) {
    if (!opened_) {
        SetResultCode(OPOS_E_CLOSED, methodName);
        return false;
    }
    // This is reached only when the device is open, so a closed device always gives OPOS_E_CLOSED
    // before the claim is examined.
    return CheckClaimedEnabled(methodName);
}

bool CDeviceClassBase::CheckClaimedEnabled(const std::string& methodName) {
    if (!claimed_) {
        SetResultCode(OPOS_E_NOTCLAIMED, methodName);
        return false;
    }
    if (IsClaimedByOther()) {
        SetResultCode(OPOS_E_CLAIMED, methodName);
        return false;
    }
    if (!deviceEnabled_) {
        SetResultCode(OPOS_E_DISABLED, methodName);
        return false;
    }
    return true;
}

int32_t CDeviceClassBase::SetBinaryConversion(int32_t value) {
    int32_t result = OPOS_E_ILLEGAL;
    // Only 0 to 2 are accepted. binaryConversion_ and the converter's mode are set together, and
    // an illegal value leaves both unchanged.
    if (value >= CBinaryConversion::kModeNone && value <= CBinaryConversion::kModeDecimal) {
        binaryConversion_ = value;
        converter_.SetMode(value);
        result = OPOS_SUCCESS;
    }
    return SetResultCode(result, "BinaryConversion");
}

int32_t CDeviceClassBase::SetPowerNotify(int32_t value) {
    int32_t result = OPOS_E_ILLEGAL;
    // Without power reporting, only 0 succeeds and powerNotify_ is not written; with it, 0 or 1 is
    // stored.
    if (capPowerReporting_ != 0) {
        if (value == 0 || value == 1) {
            powerNotify_ = value;
            result = OPOS_SUCCESS;
        }
    } else if (value == 0) {
        result = OPOS_SUCCESS;
    }
    return SetResultCode(result, "PowerNotify");
}

int32_t CDeviceClassBase::CheckHealthInternal() {
    // Each health check sets checkHealthText_ and returns OPOS_E_ILLEGAL directly, without passing
    // it through SetResultCode.
    checkHealthText_ = "Internal HCheck: Not Supported";
    return OPOS_E_ILLEGAL;
}

int32_t CDeviceClassBase::CheckHealthExternal() {
    checkHealthText_ = "External HCheck: Not Supported";
    return OPOS_E_ILLEGAL;
}

int32_t CDeviceClassBase::CheckHealthInteractive() {
    checkHealthText_ = "Interactive HCheck: Not Supported";
    return OPOS_E_ILLEGAL;
}
