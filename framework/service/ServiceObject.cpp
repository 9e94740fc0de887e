/*
 * Runs the OPOS life cycle that every device class shares, with the class's own steps plugged in
 * through virtual hooks. OpenService reads the profile key, opens the trace channels, the
 * power-fail event, the statistics block, the event window and the event thread, then calls
 * OnOpened. Close and a failed OpenService both unwind through ReleaseOpenResources. Claim takes
 * the claim mutex and opens the line, while Release and Close share ReleaseSteps. opened_,
 * claimed_ and deviceEnabled_ hold the state the methods test, so OpenService must come before
 * Claim and enabling.
 */
#include "framework/service/ServiceObject.h"

#include <utility>

#include "framework/events/core/ClaimRules.h"
#include "framework/registry/RegUty.h"
#include "platform/win32/Strings.h"

namespace {

namespace prop = opos::property;

// The profile class and device name are appended, so profileClass "Scanner" and device "S1" open
// SOFTWARE\OLEforRetail\ServiceOPOS\Scanner\S1 under HKEY_LOCAL_MACHINE.
constexpr char kProfileRoot[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

}  // namespace

// clock_ is taken from environment_ after WithDefaults has filled it; declaration order makes
// environment_ ready first. ras_ gets the event log only when the environment has one.
CServiceObject::CServiceObject(const ServiceTraits& traits, ServiceEnvironment environment)
    : traits_(traits),
      environment_(environment.WithDefaults()),
      clock_(environment_.Clock()),
      ras_(environment_.eventLog ? CKvRAS(environment_.eventLog) : CKvRAS()) {}

CServiceObject::~CServiceObject() = default;

// The guard keeps an unopened object's result code and trace untouched, since Close would
// otherwise answer OPOS_E_CLOSED.
void CServiceObject::CloseIfOpened() {
    if (opened_) Close();
}

// ---------------------------------------------------------------------------------------------
// OpenService and Close

long CServiceObject::OpenService(const std::string& deviceClass, const std::string& deviceName,
                                 IDispatch* controlObject) {
    // The channels open on the way: the entry record is written there, the exit record here.
    CMethodTrace trace(methodTrace_, method_tags::kOpenService, deviceName, 0);
    // A second open answers at once without unwinding, which would tear down the instance already
    // running.
    if (opened_) {
        ReportOpenFailure(OpenFailure::kAlreadyOpened);
        return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "OpenService"));
    }
    const long result = OpenServiceSteps(deviceClass, deviceName, controlObject);
    if (result != OPOS_SUCCESS) {
        // The exit record goes out before ReleaseOpenResources, because CloseTrace there closes
        // the channels it is written to.
        trace.Exit(result);
        // Nothing that this attempt made may stay behind: the next OpenService makes it again.
        ReleaseOpenResources();
        return SetResultCode(result, "OpenService");
    }
    // opened_ turns true only after every step succeeded, so the other methods never see a
    // half-opened object.
    opened_ = true;
    trace.Exit(OPOS_SUCCESS);
    window_.SetTrace(eventTrace_.Writer(), eventTrace_.Channel());
    return SetResultCode(OPOS_SUCCESS, "OpenService");
}

long CServiceObject::OpenServiceSteps(const std::string& deviceClass, const std::string& deviceName,
                                      IDispatch* controlObject) {
    {
        // The key lives only in this block and is closed before the rest of the open runs.
        CRegUty key;
        const std::string path = std::string(kProfileRoot) + traits_.profileClass + "\\" + deviceName;
        if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) != ERROR_SUCCESS) {
            // A missing key returns before any member changes, so the values of an earlier open
            // stay as they were.
            return traits_.missingProfileResult;
        }
        // The defaults are restored first, so a profile lacking a value does not inherit the one
        // from a previous open.
        basics_ = ProfileBasics{};
        profileName_ = deviceName;
        deviceClassArgument_ = deviceClass;
        ReadProfile(key, deviceClass);
    }
    // The trace settings come from basics_, so the channels can only be opened after ReadProfile.
    OpenTrace(deviceName);
    methodTrace_.WriteString(method_tags::kOpenService.entry, deviceName, 1,
                             static_cast<int32_t>(reinterpret_cast<uintptr_t>(controlObject)));

    powerFail_ = environment_.powerFailEvent();
    // An invalid event is answered as a failure, and OpenService's unwinding then releases what
    // was made so far.
    if (!powerFail_.Valid()) return OPOS_E_FAILURE;
    const long statistics = OpenStatistics(deviceClass, deviceName);
    if (statistics != OPOS_SUCCESS) return statistics;
    if (!window_.Attach(controlObject, traits_.eventMask, deviceName)) {
        ReportOpenFailure(OpenFailure::kControlObjectNotAttached);
        return OPOS_E_NOSERVICE;
    }
    // A data event that reaches the application clears DataEventEnabled before its handler runs;
    // one that is dropped (delivery switched off meanwhile) leaves it as it is.
    if (traits_.inputClass) window_.SetBeforeDataDelivery([this] { events_->SetDataEventEnabled(false); });
    // Deliver is virtual, so a class that overrides it receives every record the thread hands on.
    events_ = std::make_unique<CEventThread>(window_.DataCount(), traits_.delivery,
                                             [this](CEventRecord& record) { Deliver(record); });
    // A freeze set before this open, or kept from an earlier one, carries over to the new thread.
    events_->SetControlObjectFreeze(controlObjectFreeze_);
    if (!events_->Start()) return OPOS_E_FAILURE;

    ResetOpenedProperties(basics_.capPowerReporting);
    window_.ResetDataCount();
    // Shared and sharable classes hold their events in the thread until DeviceEnabled is set.
    if (traits_.shared || traits_.sharable) events_->SetEnabled(false);
    // A failure from the hook is unwound by OpenService, like any earlier failure.
    return OnOpened();
}

long CServiceObject::OpenStatistics(const std::string& deviceClass, const std::string& deviceName) {
    const StatisticsSpec spec = StatisticsBlock();
    if (!spec.keep) return OPOS_SUCCESS;
    std::vector<const char*> names;
    // The pointers point into spec.counters, which outlives the ras_.Open call.
    for (const std::string& name : spec.counters) names.push_back(name.c_str());
    const long result = ras_.Open(deviceClass.c_str(), deviceName.c_str(), spec.label.c_str(),
                                  basics_.port.c_str(), spec.eventSource, nullptr,
                                  static_cast<long>(names.size()), names.data(), spec.moduleName);
    if (result == OPOS_SUCCESS) return OPOS_SUCCESS;
    // With failureResult 0 the block's own answer is returned; with 104 every failure answers 104.
    return spec.failureResult != 0 ? spec.failureResult : result;
}

void CServiceObject::OpenTrace(const std::string& deviceName) {
    trace_.SetEnabled(basics_.traceEnable);
    trace_.SetTick(basics_.traceTick);
    if (traits_.lineChannel) {
        long* const channels[] = {&methodChannel_, &lineChannel_, &eventChannel_};
        // The count takes the first channels of the list, so without Trace_Separate the "E" slot
        // is left out and eventChannel_ is not opened.
        trace_.OpenChannels(deviceName.c_str(), basics_.traceSeparate ? 3 : 2, "MPE", channels);
    } else {
        long* const channels[] = {&methodChannel_, &eventChannel_};
        trace_.OpenChannels(deviceName.c_str(), basics_.traceSeparate ? 2 : 1, "ME", channels);
    }
    methodTrace_ = CTraceChannel(&traceWriter_, methodChannel_);
    // methodTrace_ is assigned first, so the fallbacks copy the newly opened method channel.
    lineTrace_ = traits_.lineChannel ? CTraceChannel(&traceWriter_, lineChannel_) : methodTrace_;
    eventTrace_ = basics_.traceSeparate ? CTraceChannel(&traceWriter_, eventChannel_) : methodTrace_;
}

void CServiceObject::CloseTrace() {
    // The channels not opened are kNoChannel.
    long* const channels[] = {&methodChannel_, &lineChannel_, &eventChannel_};
    // All three slots are passed whatever was opened, which makes this serve after a partial or
    // failed open as well.
    trace_.CloseChannels(3, channels);
    methodTrace_ = CTraceChannel();
    lineTrace_ = CTraceChannel();
    eventTrace_ = CTraceChannel();
}

// Everything OpenService made, in the order that lets each user go before what it uses; also the
// unwinding of a failed OpenService, so each step tolerates what was never made.
void CServiceObject::ReleaseOpenResources() {
    // The window stops tracing before the channels close at the end.
    window_.SetTrace(nullptr, kNoTraceChannel);
    // Detached first, so that an event thread waiting for a delivery is let go and can end.
    window_.Detach();
    // The callback captures this and touches events_, which is reset below.
    window_.SetBeforeDataDelivery(nullptr);
    // The device's threads queue events and wait on the power-fail event: they end first.
    OnClosing();
    // events_ is null when OpenService failed before making it.
    if (events_) {
        events_->Stop();
        // This record must be written before CloseTrace closes its channel.
        eventTrace_.Write("EEnd");
    }
    events_.reset();
    window_.DestroyWindow();
    // The block was opened only for classes that keep statistics and whose open succeeded.
    if (ras_.IsOpened()) ras_.Close();
    powerFail_.Reset();
    state_ = opos::kStateClosed;
    CloseTrace();
}

long CServiceObject::Close() {
    CMethodTrace trace(methodTrace_, method_tags::kClose);
    ClearResultCodes();
    // DisableDelivery runs only past this test; a closed object is left untouched.
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Close"));
    // Another thread is in the middle of a delivery: busy, nothing changes.
    if (window_.DisableDelivery() != 0) return trace.Exit(SetResultCode(OPOS_E_BUSY, "Close"));
    events_->SetTransition(true);
    OnCloseStarting();
    // Release's checks are skipped here; ReleaseSteps disables a non-sharable device itself.
    if (claimed_) ReleaseSteps();
    if (deviceEnabled_ && traits_.disableAtClose) SetDeviceEnabled(false);  // shared, enabled unclaimed
    deviceEnabled_ = false;
    opened_ = false;
    // The result and its exit record are made before ReleaseOpenResources closes the trace
    // channels.
    const long result = trace.Exit(SetResultCode(OPOS_SUCCESS, "Close"));
    ReleaseOpenResources();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Claim and Release

std::string CServiceObject::ClaimMutexName() const {
    // Every object on the same port builds the same name, so all of them contend for one mutex.
    return PortClaimMutexName(basics_.port);
}

bool CServiceObject::IsClaimedByOther() const {
    // Always false for a class that is not sharable, and false while this instance holds the
    // claim.
    return traits_.sharable && !claimed_ && ClaimMutexHeldElsewhere(ClaimMutexName());
}

long CServiceObject::Claim(long timeout) {
    CMethodTrace trace(methodTrace_, method_tags::kClaim, timeout);
    ClearResultCodes();
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Claim"));
    if (traits_.shared) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "Claim"));
    // A repeated Claim succeeds without waiting on the mutex a second time.
    if (claimed_) return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
    const long waited =
        claim_.Claim(ClaimMutexName(), timeout, powerFail_.Get(), traits_.claimWaitFailedResult);
    if (waited != OPOS_SUCCESS) return trace.Exit(SetResultCode(waited, "Claim"));
    const long opened = OpenLine();
    if (opened != OPOS_SUCCESS) {
        // A line that fails to open gives the mutex back, so the device is not left held by an
        // instance that is not claimed.
        claim_.Release();
        return trace.Exit(SetResultCode(opened, "Claim"));
    }
    claimed_ = true;
    OnClaimed();
    // A sharable device delivers while it is enabled, claimed or not.
    if (!traits_.sharable) window_.SwitchDeliveryOn();
    window_.ResetDataCount();
    events_->SetTransition(false);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
}

long CServiceObject::ReleaseClaim() {
    CMethodTrace trace(methodTrace_, method_tags::kRelease);
    ClearResultCodes();
    // Some classes answer 106 here instead of 101.
    if (!opened_) return trace.Exit(SetResultCode(traits_.releaseUnopenedResult, "Release"));
    if (traits_.shared || !claimed_) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "Release"));
    // DisableDelivery is called first in every case, so delivery is off afterwards even for a
    // class without the trait that goes on releasing.
    if (window_.DisableDelivery() != 0 && traits_.releaseBusyWhileDelivering) {
        return trace.Exit(SetResultCode(OPOS_E_BUSY, "Release"));
    }
    ReleaseSteps();
    // A sharable device still enabled goes on delivering to its application.
    if (traits_.sharable && deviceEnabled_) window_.SwitchDeliveryOn();
    events_->SetTransition(false);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Release"));
}

// Release past its checks, with delivery off; Close comes straight here.
void CServiceObject::ReleaseSteps() {
    events_->SetTransition(true);
    OnReleasing();
    // A sharable device stays enabled, with its events, for an application that goes on unclaimed.
    if (deviceEnabled_ && !traits_.sharable) SetDeviceEnabled(false);
    CloseLine();
    if (!traits_.sharable && !traits_.releaseKeepsEvents) events_->Clear();
    claimed_ = false;
    window_.ResetDataCount();
    // The mutex goes last, after claimed_ is cleared.
    claim_.Release();
}

// ---------------------------------------------------------------------------------------------
// DeviceEnabled and events

long CServiceObject::SetDeviceEnabled(bool enable, bool onWorker) {
    // PrepareEnable runs only for an enable on the control object's thread, before the lock, since
    // the device's threads that end there may take the lock.
    const long prepared = enable && !onWorker ? PrepareEnable() : OPOS_SUCCESS;
    std::lock_guard<std::recursive_mutex> lock(enableLock_);
    // An enable while enabled returns success without running EnableDevice, unless enableRunsAgain
    // is set. A failed PrepareEnable never returns here and goes on to disable the flag.
    if (prepared == OPOS_SUCCESS && enable == deviceEnabled_ && !(enable && traits_.enableRunsAgain)) {
        return OPOS_SUCCESS;
    }
    const long result = prepared == OPOS_SUCCESS ? EnableDevice(enable, onWorker) : prepared;
    // A disable leaves deviceEnabled_ false even when EnableDevice answers an error; an enable
    // sets it only on success.
    deviceEnabled_ = enable && result == OPOS_SUCCESS;
    if (traits_.shared || traits_.sharable) {
        // Events reach the application while the device is enabled; the event thread holds them
        // otherwise.
        if (deviceEnabled_) {
            window_.SwitchDeliveryOn();
        } else {
            window_.DisableDelivery();
        }
        events_->SetEnabled(deviceEnabled_);
    }
    if (!deviceEnabled_) {
        power_.Disabled();
    } else if (const std::optional<int32_t> report = power_.Enabled()) {
        // power_.Enabled gives a status only when one is due, and a device found not ready reports
        // its loss itself.
        if (ReadyAtEnable()) QueueStatusUpdate(*report);
    }
    return result;
}

void CServiceObject::QueueEvent(std::unique_ptr<CEventRecord> record) {
    // Records made before OpenService created the thread, or after Close reset it, are dropped.
    if (!events_) return;
    // AutoDisable: the first data event switches the device off at once, as it is queued.
    if (traits_.inputClass && record->kind == kEventData && autoDisable_ && deviceEnabled_) {
        // onWorker true skips PrepareEnable, and the recursive lock lets a caller already inside
        // SetDeviceEnabled reach here again.
        SetDeviceEnabled(false, true);
    }
    events_->Queue(std::move(record));
}

void CServiceObject::QueueStatusUpdate(int32_t status) {
    // The test is the only filter, so nothing is queued while the device is disabled.
    if (!deviceEnabled_) return;
    auto record = std::make_unique<CStatusUpdateEventRecord>();
    record->value = status;
    QueueEvent(std::move(record));
}

bool CServiceObject::ReportDeviceLost() {
    const std::optional<int32_t> report = power_.DeviceLost();
    if (report) QueueStatusUpdate(*report);
    // True whenever power_ produced a status, even if QueueStatusUpdate dropped it because the
    // device is disabled.
    return report.has_value();
}

bool CServiceObject::ReportDeviceBack() {
    const std::optional<int32_t> report = power_.DeviceBack();
    if (report) QueueStatusUpdate(*report);
    return report.has_value();
}

bool CServiceObject::IsPowerFailed() const {
    // A zero timeout only polls; an invalid handle counts as not failed.
    return powerFail_.Valid() && ::WaitForSingleObject(powerFail_.Get(), 0) == WAIT_OBJECT_0;
}

void CServiceObject::Deliver(CEventRecord& record) {
    window_.FireEvent(record);
}

long CServiceObject::COFreezeEvents(bool freeze) {
    CMethodTrace trace(methodTrace_, method_tags::kCOFreezeEvents, freeze ? 1 : 0);
    // Kept even while closed; OpenService hands it to the next event thread.
    controlObjectFreeze_ = freeze;
    if (events_) events_->SetControlObjectFreeze(freeze);
    return trace.Exit(OPOS_SUCCESS);
}

long CServiceObject::ClearInput() {
    CMethodTrace trace(methodTrace_, method_tags::kClearInput);
    resultCodeExtended_ = 0;
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "ClearInput"));
    if (!claimed_) return trace.Exit(SetResultCode(OPOS_E_NOTCLAIMED, "ClearInput"));
    // Data and error events go; status updates and DirectIO events stay.
    events_->RemoveKinds((1 << kEventData) | (1 << kEventError));
    window_.ResetDataCount();
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "ClearInput"));
}

// ---------------------------------------------------------------------------------------------
// Properties

long CServiceObject::GetPropertyNumber(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyNumber, index);
    // Reads set no result code.
    BeforeNumberRead();
    const bool input = traits_.inputClass;
    switch (index) {
        case prop::kClaimed:
            return trace.Exit(claimed_ ? 1 : 0);
        case prop::kDataEventEnabled:
            // Input-only properties answer 0 for a class that is not an input class; an unknown
            // index answers the class's value, or 0.
            return trace.Exit(input && events_ && events_->Gate().dataEventEnabled ? 1 : 0);
        case prop::kDeviceEnabled:
            return trace.Exit(deviceEnabled_ ? 1 : 0);
        case prop::kFreezeEvents:
            return trace.Exit(freezeEvents_ ? 1 : 0);
        case prop::kResultCode:
            return trace.Exit(GetResultCode());
        case prop::kResultCodeExtended:
            return trace.Exit(GetResultCodeExtended());
        case prop::kServiceObjectVersion:
            return trace.Exit(traits_.serviceObjectVersion);
        case prop::kState:
            // A closed object answers the closed state without asking the class.
            return trace.Exit(opened_ ? CurrentState() : opos::kStateClosed);
        case prop::kAutoDisable:
            return trace.Exit(input && autoDisable_ ? 1 : 0);
        case prop::kBinaryConversion:
            return trace.Exit(GetBinaryConversion());
        case prop::kDataCount:
            return trace.Exit(input ? window_.GetDataCount() : 0);
        case prop::kPowerNotify:
            return trace.Exit(GetPowerNotify());
        case prop::kPowerState:
            return trace.Exit(GetPowerState());
        case prop::kCapPowerReporting:
            return trace.Exit(GetCapPowerReporting());
        default:
            return trace.Exit(GetNumber(index).value_or(0));
    }
}

void CServiceObject::SetPropertyNumber(long index, long value) {
    CMethodTrace trace(methodTrace_, method_tags::kSetPropertyNumber, index, value);
    resultCodeExtended_ = 0;
    // A closed object answers OPOS_E_CLOSED for every index.
    long result = OPOS_E_CLOSED;
    if (opened_) {
        const SetterRow* row = FindCommonSetter(index);
        // An input-only setter on a class that is not an input class goes to the class's
        // SetNumber, which answers 106 if it lacks the property.
        if (row != nullptr && (traits_.inputClass || !IsInputOnlySetter(index))) {
            result = SetCommonNumber(*row, value);
        } else {
            result = SetNumber(index, value).value_or(OPOS_E_ILLEGAL);
        }
    }
    SetResultCode(result, "SetPropertyNumber");
    trace.Exit(GetResultCode(), GetResultCodeExtended());
}

long CServiceObject::SetCommonNumber(const SetterRow& row, long value) {
    // A shared device is enabled without a claim.
    const bool unclaimedEnable = (traits_.shared || traits_.sharable) && row.index == prop::kDeviceEnabled;
    // DeviceEnabled skips CheckSetter for shared and sharable classes, which enable without a
    // claim.
    const int32_t allowed = unclaimedEnable ? OPOS_SUCCESS : CheckSetter(row);
    if (allowed != OPOS_SUCCESS) return allowed;
    switch (row.index) {
        case prop::kDataEventEnabled:
            events_->SetDataEventEnabled(value != 0);
            return OPOS_SUCCESS;
        case prop::kDeviceEnabled:
            return SetDeviceEnabled(value != 0);
        case prop::kFreezeEvents:
            freezeEvents_ = value != 0;
            events_->SetFreezeEvents(value != 0);
            return OPOS_SUCCESS;
        case prop::kAutoDisable:
            autoDisable_ = value != 0;
            return OPOS_SUCCESS;
        case prop::kBinaryConversion:
            return SetBinaryConversion(value);
        case prop::kPowerNotify:
            // With the trait and CapPowerReporting 0, every value is refused, 0 included.
            if (traits_.powerNotifyNeedsCapability && GetCapPowerReporting() == 0) return OPOS_E_ILLEGAL;
            return SetPowerNotify(value);
        default:
            return OPOS_E_ILLEGAL;
    }
}

std::string CServiceObject::GetPropertyString(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyString, index);
    std::string text;
    switch (index) {
        case prop::kCheckHealthText:
            text = GetCheckHealthText();
            break;
        case prop::kDeviceDescription:
            text = basics_.deviceDescription;
            break;
        case prop::kDeviceName:
            text = basics_.deviceName;
            break;
        case prop::kServiceObjectDescription:
            text = traits_.serviceObjectDescription;
            break;
        default:
            // An index that neither the base nor the class knows gives the unknown-property text.
            text = GetString(index).value_or(opos::kUnknownStringProperty);
            break;
    }
    // The trace records the text's length rather than its content.
    trace.Exit(static_cast<int32_t>(text.size()));
    return text;
}

void CServiceObject::SetPropertyString(long, const std::string&) {}

// ---------------------------------------------------------------------------------------------
// CheckHealth and DirectIO

long CServiceObject::CheckHealth(long level) {
    CMethodTrace trace(methodTrace_, method_tags::kCheckHealth, level);
    ClearResultCodes();
    // On failure the check has already set the result code, which the early return reports.
    const bool ready = traits_.shared     ? CheckOpenedEnabled("CheckHealth")
                       : traits_.sharable ? CheckSharedUse("CheckHealth")
                                          : CheckState("CheckHealth");
    if (!ready) return trace.Exit(GetResultCode(), GetResultCodeExtended());
    // A level outside the three gives OPOS_E_ILLEGAL.
    long result = OPOS_E_ILLEGAL;
    switch (level) {
        case opos::kHealthInternal:
            result = CheckHealthInternal();
            break;
        case opos::kHealthExternal:
            result = CheckHealthExternal();
            break;
        case opos::kHealthInteractive:
            result = CheckHealthInteractive();
            break;
        default:
            break;
    }
    SetResultCode(result, "CheckHealth");
    return trace.Exit(GetResultCode(), GetResultCodeExtended());
}

long CServiceObject::DirectIO(long command, long* data, BSTR* text) {
    resultCodeExtended_ = 0;
    // The text is converted before the trace so that the entry record holds the caller's string.
    const std::string given = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
    CMethodTrace trace(methodTrace_, method_tags::kDirectIO, given, 2, command, data != nullptr ? *data : 0);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "DirectIO"));
    long result = OPOS_E_ILLEGAL;
    // Statistics commands go to the class's DirectIOCommand when the block is not open.
    if (opos::IsStatisticsCommand(command) && ras_.IsOpened()) {
        BeforeStatisticsCommand(command, data != nullptr ? *data : 0);
        result = ras_.DirectIO(command, data, text, GetBinaryConversion());
        // The block's extended code is taken before AfterStatisticsCommand, which may change the
        // answer but not this code.
        resultCodeExtended_ = ras_.GetExtendedResult();
        result = AfterStatisticsCommand(command, result);
    } else {
        result = DirectIOCommand(command, data, text).value_or(OPOS_E_ILLEGAL);
    }
    return trace.Exit(SetResultCode(result, "DirectIO"), GetResultCodeExtended());
}
