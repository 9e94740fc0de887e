/*
 * Implements the shared state checks and the common property setters of a device class. Each check
 * stores its failure code through SetResultCode and returns false; on success it leaves ResultCode
 * as it was. BinaryConversion and PowerNotify pass their changes to the converter and to the power
 * object, so the state of those objects follows the property.
 */
#include "framework/service/core/DeviceClassBase.h"

int32_t CDeviceClassBase::SetResultCode(int32_t code, const std::string& /*methodName*/) {
    resultCode_ = code;
    return code;
}

void CDeviceClassBase::ClearResultCodes() {
    resultCode_ = OPOS_SUCCESS;
    resultCodeExtended_ = 0;
}

bool CDeviceClassBase::CheckState(const std::string& methodName) {
    if (!opened_) {
        SetResultCode(OPOS_E_CLOSED, methodName);
        return false;
    }
    return CheckClaimedEnabled(methodName);
}

bool CDeviceClassBase::CheckClaimedEnabled(const std::string& methodName) {
    // CheckSetter reads only this row's precondition, so the row's index and name are never looked
    // at. Not claimed (103) is tested before claimed by another (102).
    const int32_t result = CheckSetter(SetterRow{0, "", Precondition::kClaimedEnabled});
    if (result == OPOS_SUCCESS) return true;
    SetResultCode(result, methodName);
    return false;
}

bool CDeviceClassBase::CheckOpenedEnabled(const std::string& methodName) {
    if (!opened_) {
        SetResultCode(OPOS_E_CLOSED, methodName);
        return false;
    }
    if (!deviceEnabled_) {
        SetResultCode(OPOS_E_DISABLED, methodName);
        return false;
    }
    return true;
}

bool CDeviceClassBase::CheckSharedUse(const std::string& methodName) {
    if (!CheckOpenedEnabled(methodName)) return false;
    // Another instance's claim blocks use only while this instance holds no claim of its own; an
    // instance that holds the claim passes.
    if (!claimed_ && IsClaimedByOther()) {
        SetResultCode(OPOS_E_CLAIMED, methodName);
        return false;
    }
    return true;
}

int32_t CDeviceClassBase::CheckSetter(const SetterRow& row) const {
    return CheckPrecondition(row.precondition, SetterState{claimed_, IsClaimedByOther(), deviceEnabled_});
}

int32_t CDeviceClassBase::SetBinaryConversion(int32_t value) {
    int32_t result = OPOS_E_ILLEGAL;
    // The mode is stored only when the value is in range. The ResultCode is stored on success as
    // well as on failure.
    if (value >= CBinaryConversion::kModeNone && value <= CBinaryConversion::kModeDecimal) {
        binaryConversion_ = value;
        converter_.SetMode(value);
        result = OPOS_SUCCESS;
    }
    return SetResultCode(result, "BinaryConversion");
}

int32_t CDeviceClassBase::SetPowerNotify(int32_t value) {
    return SetResultCode(power_.SetPowerNotify(value), "PowerNotify");
}

void CDeviceClassBase::ResetOpenedProperties(int32_t capPowerReporting) {
    state_ = opos::kStateIdle;
    claimed_ = false;
    deviceEnabled_ = false;
    freezeEvents_ = false;
    autoDisable_ = false;
    resultCodeExtended_ = 0;
    // Besides resetting the mode, this call stores OPOS_SUCCESS as ResultCode. opened_ is not
    // touched here.
    SetBinaryConversion(CBinaryConversion::kModeNone);
    power_.Reset(capPowerReporting);
}

int32_t CDeviceClassBase::CheckHealthInternal() {
    // The text is set here, but no ResultCode is stored.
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
