// The common properties of an OPOS device class and their rules, kept once for every class: the
// result code, the state test at the top of each method and the claim and enable test for property
// setters, State, FreezeEvents, AutoDisable, BinaryConversion, power reporting, and the CheckHealth
// levels a class cannot run. Portable: the Win32 service-object base adds the threads, windows and
// handles around it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/core/BinaryConversion.h"
#include "framework/core/ResultCodes.h"
#include "framework/service/core/CommonProperties.h"
#include "framework/service/core/PowerReporting.h"
#include "framework/service/core/SetterRules.h"

class CDeviceClassBase {
  public:
    CDeviceClassBase() = default;
    virtual ~CDeviceClassBase() = default;
    CDeviceClassBase(const CDeviceClassBase&) = delete;
    CDeviceClassBase& operator=(const CDeviceClassBase&) = delete;

    // Stores code as ResultCode and answers it. The method name is only carried along.
    int32_t SetResultCode(int32_t code, const std::string& methodName);
    // ResultCode and ResultCodeExtended 0, as Claim, Release, Close and CheckHealth begin: a code an
    // earlier call left must not stand beside their answer.
    void ClearResultCodes();

    // True when another instance holds the claim; this form never sees one (the claim mutex already
    // keeps other processes out).
    virtual bool IsClaimedByOther() const { return false; }

    // Precondition of every method that needs an enabled device: 101 not opened, 103 not claimed,
    // 102 claimed by another, 105 not enabled (stored as ResultCode, false); otherwise true with
    // nothing stored.
    bool CheckState(const std::string& methodName);

    // Precondition of the setters that need an enabled device: 103 not claimed, 102 claimed by
    // another, 105 not enabled (stored as ResultCode, false); otherwise true with nothing stored.
    // It does not test whether the device is opened.
    bool CheckClaimedEnabled(const std::string& methodName);

    // The state test of a shared device, which has no claim: 101 not opened, 105 not enabled
    // (stored as ResultCode, false); otherwise true with nothing stored.
    bool CheckOpenedEnabled(const std::string& methodName);

    // The state test of a sharable device, which an application may use without claiming it: 101
    // not opened, 105 not enabled, 102 claimed by another instance while this one holds no claim
    // (stored as ResultCode, false); otherwise true with nothing stored.
    bool CheckSharedUse(const std::string& methodName);

    // A setter's precondition as its row gives it (0 to go on, else the answer; nothing stored).
    int32_t CheckSetter(const SetterRow& row) const;

    // 0..2: stored as the property and as the converter's mode, 0; otherwise 106, nothing changes.
    int32_t SetBinaryConversion(int32_t value);

    // With CapPowerReporting: 0 or 1 stored, 0; others 106. Without: 0 answers 0 and stores
    // nothing, others 106.
    int32_t SetPowerNotify(int32_t value);

    // The CheckHealth levels of a class that cannot test itself: set the text, answer 106, store no
    // ResultCode. A class that can test overrides its level.
    virtual int32_t CheckHealthInternal();
    virtual int32_t CheckHealthExternal();
    virtual int32_t CheckHealthInteractive();

    int32_t GetResultCode() const { return resultCode_; }
    int32_t GetResultCodeExtended() const { return resultCodeExtended_; }
    const std::string& GetCheckHealthText() const { return checkHealthText_; }
    bool IsOpened() const { return opened_; }
    bool GetClaimed() const { return claimed_; }
    bool GetDeviceEnabled() const { return deviceEnabled_; }
    bool GetFreezeEvents() const { return freezeEvents_; }
    bool GetAutoDisable() const { return autoDisable_; }
    int32_t GetState() const { return state_; }
    int32_t GetBinaryConversion() const { return binaryConversion_; }
    int32_t GetPowerNotify() const { return power_.PowerNotify(); }
    int32_t GetPowerState() const { return power_.PowerState(); }
    int32_t GetCapPowerReporting() const { return power_.CapPowerReporting(); }
    const CBinaryConversion& Converter() const { return converter_; }

    // State, from any thread.
    void SetState(int32_t state) { state_ = state; }

  protected:
    // The values of a freshly opened device: State idle, not claimed or enabled, FreezeEvents and
    // AutoDisable off, ResultCodeExtended 0, BinaryConversion 0, PowerNotify 0, PowerState 2000.
    void ResetOpenedProperties(int32_t capPowerReporting);

    // The flags and codes are read and written by a device's worker threads too (errors they report,
    // AutoDisable, power notification), so each is atomic on its own.
    std::atomic<int32_t> resultCode_{OPOS_E_CLOSED};
    std::atomic<int32_t> resultCodeExtended_{0};
    std::string checkHealthText_;
    std::atomic<bool> opened_{false};  // from a successful OpenService to Close
    std::atomic<bool> claimed_{false};
    std::atomic<bool> deviceEnabled_{false};
    std::atomic<bool> freezeEvents_{false};
    std::atomic<bool> autoDisable_{false};
    std::atomic<int32_t> state_{opos::kStateClosed};
    std::atomic<int32_t> binaryConversion_{CBinaryConversion::kModeNone};
    CPowerReporting power_;
    CBinaryConversion converter_;  // its mode follows BinaryConversion
};
