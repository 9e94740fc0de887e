#include "tests/framework/events/EventTestDevice.h"

#include "framework/core/ResultCodes.h"
#include "framework/events/core/ClaimRules.h"
#include "framework/events/core/EventMask.h"

const platform::DispatchTable<CEventTestDevice>& CEventTestDevice::Dispatch() {
    using C = CEventTestDevice;
    static const platform::DispatchTable<C> table{
        platform::DispMethod<C>(L"OpenService", &C::OpenService),
        platform::DispMethod<C>(L"Close", &C::Close),
        platform::DispMethod<C>(L"Claim", &C::Claim),
        platform::DispMethod<C>(L"Release", &C::ReleaseClaim),
        platform::DispMethod<C>(L"GetPropertyNumber", &C::GetPropertyNumber),
        platform::DispMethod<C>(L"SetPropertyNumber", &C::SetPropertyNumber),
        platform::DispMethod<C>(L"COFreezeEvents", &C::COFreezeEvents),
        platform::DispMethod<C>(L"DirectIO", &C::DirectIO),
    };
    return table;
}

CEventTestDevice::~CEventTestDevice() {
    Close();
}

long CEventTestDevice::OpenService(const std::string& deviceClass, const std::string& deviceName,
                                   IDispatch* controlObject) {
    // The channels open at the end: the entry record is written there, the exit record here.
    CMethodTrace trace(methodTrace_, method_tags::kOpenService, deviceName, 0);
    if (opened_) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "OpenService"));
    long mask = 0x7F;
    DeliveryRule rule;
    if (deviceClass == "Input") {
        mask = kMaskInputDevices;
        rule.holdsInput = true;
    } else if (deviceClass == "Output") {
        mask = kMaskOutputDevices;
    } else if (deviceClass == "Status") {
        mask = kMaskStatusDevices;
    }
    // The window on this thread, the control object's.
    if (!window_.Attach(controlObject, mask, deviceName)) {
        return trace.Exit(SetResultCode(OPOS_E_NOSERVICE, "OpenService"));
    }
    powerFail_ = OpenPowerFailEvent();
    events_ = std::make_unique<CEventThread>(window_.DataCount(), rule,
                                             [this](CEventRecord& record) { Deliver(record); });
    if (!events_->Start()) {
        events_.reset();
        powerFail_.Reset();
        window_.DestroyWindow();
        return trace.Exit(SetResultCode(OPOS_E_FAILURE, "OpenService"));
    }
    deviceName_ = deviceName;
    opened_ = true;
    claimed_ = false;
    deviceEnabled_ = false;
    // Channels last: one channel serves methods and events.
    trace_.SetEnabled(true);
    long* const channels[] = {&mainChannel_};
    trace_.OpenChannels(deviceName.c_str(), 1, "M", channels);
    methodTrace_ = CTraceChannel(&traceWriter_, mainChannel_);
    methodTrace_.WriteString(method_tags::kOpenService.entry, deviceName, 1,
                             static_cast<int32_t>(reinterpret_cast<uintptr_t>(controlObject)));
    window_.SetTrace(&traceWriter_, mainChannel_);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "OpenService"));
}

long CEventTestDevice::Close() {
    CMethodTrace trace(methodTrace_, method_tags::kClose);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Close"));
    // Another thread in the middle of a delivery: busy, nothing changes.
    if (window_.DisableDelivery() != 0) return trace.Exit(SetResultCode(OPOS_E_BUSY, "Close"));
    events_->SetTransition(true);
    if (claimed_) ReleaseClaim();
    // Detach first: it releases the event thread if it waits for a delivery, so it can end.
    window_.Detach();
    events_->Stop();
    events_.reset();
    window_.SetTrace(nullptr, kNoTraceChannel);
    window_.DestroyWindow();
    powerFail_.Reset();
    opened_ = false;
    const long result = trace.Exit(SetResultCode(OPOS_SUCCESS, "Close"));
    long* const channels[] = {&mainChannel_};
    trace_.CloseChannels(1, channels);
    methodTrace_ = CTraceChannel();
    return result;
}

long CEventTestDevice::Claim(long timeout) {
    CMethodTrace trace(methodTrace_, method_tags::kClaim, timeout);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Claim"));
    if (claimed_) return trace.Exit(SetResultCode(OPOS_SUCCESS, "Claim"));
    const long result = claim_.Claim(ClaimMutexName("OlePosSO_", deviceName_), timeout, powerFail_.Get());
    if (result == OPOS_SUCCESS) {
        claimed_ = true;
        window_.SwitchDeliveryOn();
    }
    return trace.Exit(SetResultCode(result, "Claim"));
}

long CEventTestDevice::ReleaseClaim() {
    CMethodTrace trace(methodTrace_, method_tags::kRelease);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "Release"));
    if (!claimed_) return trace.Exit(SetResultCode(OPOS_E_ILLEGAL, "Release"));
    window_.DisableDelivery();
    events_->SetTransition(true);
    deviceEnabled_ = false;
    claim_.Release();
    events_->Clear();
    claimed_ = false;
    window_.ResetDataCount();
    events_->SetTransition(false);
    return trace.Exit(SetResultCode(OPOS_SUCCESS, "Release"));
}

long CEventTestDevice::GetPropertyNumber(long index) {
    CMethodTrace trace(methodTrace_, method_tags::kGetPropertyNumber, index);
    switch (index) {
        case 1:
            return trace.Exit(claimed_ ? 1 : 0);
        case 2:
            return trace.Exit(dataEventEnabled_ ? 1 : 0);
        case 3:
            return trace.Exit(deviceEnabled_ ? 1 : 0);
        case 4:
            return trace.Exit(freezeEvents_ ? 1 : 0);
        case 6:
            return trace.Exit(GetResultCode());
        case 12:
            return trace.Exit(window_.GetDataCount());
        default:
            return trace.Exit(0);
    }
}

void CEventTestDevice::SetPropertyNumber(long index, long value) {
    CMethodTrace trace(methodTrace_, method_tags::kSetPropertyNumber, index, value);
    if (!opened_) {
        trace.Exit(SetResultCode(OPOS_E_CLOSED, "SetPropertyNumber"));
        return;
    }
    long result = OPOS_SUCCESS;
    switch (index) {
        case 2:
            dataEventEnabled_ = value != 0;
            events_->SetDataEventEnabled(dataEventEnabled_);
            break;
        case 3:
            if (!claimed_) {
                result = OPOS_E_NOTCLAIMED;
            } else {
                deviceEnabled_ = value != 0;
            }
            break;
        case 4:
            freezeEvents_ = value != 0;
            events_->SetFreezeEvents(freezeEvents_);
            break;
        default:
            result = OPOS_E_ILLEGAL;
            break;
    }
    trace.Exit(SetResultCode(result, "SetPropertyNumber"));
}

long CEventTestDevice::COFreezeEvents(bool freeze) {
    CMethodTrace trace(methodTrace_, method_tags::kCOFreezeEvents, freeze ? 1 : 0);
    if (events_ != nullptr) events_->SetControlObjectFreeze(freeze);
    return trace.Exit(OPOS_SUCCESS);
}

long CEventTestDevice::DirectIO(long command, long* data, std::string* text) {
    CMethodTrace trace(methodTrace_, method_tags::kDirectIO, *text, 2, command, *data);
    if (!opened_) return trace.Exit(SetResultCode(OPOS_E_CLOSED, "DirectIO"));
    long result = OPOS_SUCCESS;
    if (command >= kQueueData && command <= kQueueStatusUpdate) {
        events_->Queue(MakeRecord(command, *data, *text));
    } else if (command == kDeliveredAnswer) {
        std::lock_guard<std::mutex> lock(answersLock_);
        if (*data >= 0 && static_cast<size_t>(*data) < answers_.size()) {
            *data = answers_[static_cast<size_t>(*data)];
        } else {
            result = OPOS_E_ILLEGAL;
        }
    } else if (command == kQueuedCount) {
        *data = static_cast<long>(events_->QueuedCount());
    } else {
        result = OPOS_E_ILLEGAL;
    }
    return trace.Exit(SetResultCode(result, "DirectIO"));
}

// Values of a queued record, from DirectIO's number v: data status v (value2 v * 100), DirectIO
// event v with data v * 10 and the text, error ResultCode v with extended 1000 + v, locus 2 and the
// suggested response 12 (clear), output complete v, status update v.
std::unique_ptr<CEventRecord> CEventTestDevice::MakeRecord(long kind, long value,
                                                           const std::string& text) const {
    std::unique_ptr<CEventRecord> record;
    switch (kind) {
        case kEventData: {
            auto data = std::make_unique<CDataEventRecord>();
            data->value2 = value * 100;
            data->text = text;
            record = std::move(data);
            break;
        }
        case kEventDirectIO: {
            auto directIO = std::make_unique<CDirectIOEventRecord>();
            directIO->data = value * 10;
            directIO->text = text;
            record = std::move(directIO);
            break;
        }
        case kEventError: {
            auto error = std::make_unique<CErrorEventRecord>();
            error->extended = 1000 + value;
            error->locus = 2;
            error->response = 12;
            record = std::move(error);
            break;
        }
        case kEventOutputComplete:
            record = std::make_unique<COutputCompleteEventRecord>();
            break;
        default:
            record = std::make_unique<CStatusUpdateEventRecord>();
            break;
    }
    record->value = value;
    return record;
}

// On the event thread: hands the record to the window, which returns once the control object has
// answered, then keeps the answer found in the record.
void CEventTestDevice::Deliver(CEventRecord& record) {
    window_.FireEvent(record);
    long answer = record.value;
    if (const auto* directIO = dynamic_cast<const CDirectIOEventRecord*>(&record)) answer = directIO->data;
    if (const auto* error = dynamic_cast<const CErrorEventRecord*>(&record)) answer = error->response;
    std::lock_guard<std::mutex> lock(answersLock_);
    answers_.push_back(answer);
}
