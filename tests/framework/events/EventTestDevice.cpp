/*
 * A service object for event tests whose profile's device class sets the event mask, whether input
 * is held, and whether the device is shared. DirectIO commands queue event records built from a
 * number and a text, read back stored answers and queue state, or set the extended result code. On
 * the event thread each record goes to the window, and the answer the control object left in it is
 * appended under answersLock_ for later reads. A FailAt profile value makes a chosen open step
 * fail.
 */
#include "tests/framework/events/EventTestDevice.h"

#include <utility>

#include "framework/events/core/EventMask.h"
#include "platform/win32/Strings.h"

namespace {

// The starting point for every device class. ReadProfile rebuilds its traits from this, so reading
// a second profile keeps nothing from the first.
ServiceTraits TestTraits() {
    ServiceTraits traits;
    traits.profileClass = CEventTestDevice::kProfileClass;
    traits.serviceObjectVersion = 1008000;
    traits.serviceObjectDescription = "Event test device";
    return traits;
}

}  // namespace

// The table is built on the first call: the common entries plus ClearInput.
const platform::DispatchTable<CEventTestDevice>& CEventTestDevice::Dispatch() {
    using C = CEventTestDevice;
    static const platform::DispatchTable<C> table{CommonDispatch<C>(),
                                                  {platform::DispMethod<C>(L"ClearInput", &C::ClearInput)}};
    return table;
}

CEventTestDevice::CEventTestDevice() : CEventTestDevice(ServiceEnvironment{}) {}

CEventTestDevice::CEventTestDevice(ServiceEnvironment environment)
    : CServiceObject(TestTraits(), std::move(environment)) {}

// Runs CloseIfOpened while the members of this class still exist.
CEventTestDevice::~CEventTestDevice() {
    CloseIfOpened();
}

// Recognised classes are Input, Output, Status and Shared, and only Input sets holdsInput. Any
// other name, the empty one included, keeps the base mask with inputClass set.
void CEventTestDevice::ReadProfile(const ProfileSource& key, const std::string& deviceClass) {
    ServiceTraits traits = TestTraits();
    if (deviceClass == "Input") {
        traits.eventMask = kMaskInputDevices;
        traits.delivery.holdsInput = true;
        traits.inputClass = true;
    } else if (deviceClass == "Output") {
        traits.eventMask = kMaskOutputDevices;
    } else if (deviceClass == "Status") {
        traits.eventMask = kMaskStatusDevices;
    } else if (deviceClass == "Shared") {
        traits.eventMask = kMaskStatusDevices;
        traits.shared = true;
    } else {
        traits.inputClass = true;  // every kind, data events (and DataCount) included
    }
    // -1 stands for an absent key, so any other value replaces claimWaitFailedResult, and -1
    // itself cannot be configured this way.
    const int32_t waitFailed = key.GetLongDefMinus1("ClaimWaitFailed");
    if (waitFailed != -1) traits.claimWaitFailedResult = waitFailed;
    traits_ = traits;
    // Without a Port key, the profile's own name serves as the port.
    basics_.port = key.GetString("Port").value_or(ProfileName());
    basics_.deviceDescription = "Event test device";
    basics_.deviceName = "EventTest";
    basics_.traceSeparate = key.GetBool("Trace_Separate");
    failAt_ = key.GetString("FailAt").value_or("");
}

StatisticsSpec CEventTestDevice::StatisticsBlock() const {
    StatisticsSpec spec;
    // keep is true only when FailAt is "Statistics".
    spec.keep = failAt_ == "Statistics";
    spec.label = "Event test device";
    spec.counters = {"DeliveredEvents             "};
    spec.eventSource = "EventTestDevice";
    spec.moduleName = "EventTestDevice";
    spec.failureResult = OPOS_E_FAILURE;
    return spec;
}

// Answers are cleared on each open, so kDeliveredAnswer indexes count from the first delivery
// after this open.
long CEventTestDevice::OnOpened() {
    std::lock_guard<std::mutex> lock(answersLock_);
    answers_.clear();
    return failAt_ == "Opened" ? OPOS_E_FAILURE : OPOS_SUCCESS;
}

long CEventTestDevice::OpenLine() {
    return failAt_ == "Line" ? OPOS_E_NOHARDWARE : OPOS_SUCCESS;
}

long CEventTestDevice::EnableDevice(bool, bool) {
    return OPOS_SUCCESS;
}

// A null data pointer is refused before any command reads it. Commands not handled here return
// nullopt.
std::optional<long> CEventTestDevice::DirectIOCommand(long command, long* data, BSTR* text) {
    if (data == nullptr) return OPOS_E_ILLEGAL;
    // The command number itself is passed to MakeRecord as the record kind, with *data as the
    // value and the text optional (empty when text is null).
    if (command >= kQueueData && command <= kQueueStatusUpdate) {
        const std::string given = text != nullptr ? platform::AnsiFromBstr(*text) : std::string();
        QueueEvent(MakeRecord(command, *data, given));
        return OPOS_SUCCESS;
    }
    if (command == kDeliveredAnswer) {
        std::lock_guard<std::mutex> lock(answersLock_);
        // On entry *data is an index into answers_, and the answer found there replaces it. An
        // index out of range gives OPOS_E_ILLEGAL.
        if (*data < 0 || static_cast<size_t>(*data) >= answers_.size()) return OPOS_E_ILLEGAL;
        *data = answers_[static_cast<size_t>(*data)];
        return OPOS_SUCCESS;
    }
    if (command == kQueuedCount) {
        *data = static_cast<long>(Events()->QueuedCount());
        return OPOS_SUCCESS;
    }
    if (command == kFrozenByControl) {
        *data = Events()->Gate().controlObjectFreeze ? 1 : 0;
        return OPOS_SUCCESS;
    }
    if (command == kLeaveExtended) {
        resultCodeExtended_ = *data;
        return OPOS_SUCCESS;
    }
    return std::nullopt;
}

// Values of a queued record, from DirectIO's number v: data status v (value2 v * 100), DirectIO
// event v with data v * 10 and the text, error ResultCode v with extended 1000 + v, locus 2 and the
// suggested response 12 (clear), output complete v, status update v.
std::unique_ptr<CEventRecord> CEventTestDevice::MakeRecord(long kind, long value,
                                                           const std::string& text) const {
    // Worked example with value 3: a data record gets value2 300, a DirectIO record gets data 30,
    // and an error record gets extended 1003. The default branch covers status updates and any
    // unlisted kind.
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
    Window().FireEvent(record);
    // The error response or the DirectIO data replaces value when the record has one. answersLock_
    // is taken only after FireEvent returns, so it is not held while the control object handles
    // the event.
    long answer = record.value;
    if (const auto* directIO = dynamic_cast<const CDirectIOEventRecord*>(&record)) answer = directIO->data;
    if (const auto* error = dynamic_cast<const CErrorEventRecord*>(&record)) answer = error->response;
    std::lock_guard<std::mutex> lock(answersLock_);
    answers_.push_back(answer);
}

// Failures are kept in the order reported, and OpenFailuresReported returns a copy of the list.
void CEventTestDevice::ReportOpenFailure(OpenFailure failure) {
    openFailures_.push_back(failure);
}

std::vector<CEventTestDevice::OpenFailure> CEventTestDevice::OpenFailuresReported() const {
    return openFailures_;
}
