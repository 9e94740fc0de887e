#include "tests/harness/ControlObjectEvents.h"

#include <chrono>

namespace harness {

const platform::DispatchTable<ControlObjectEvents>& ControlObjectEvents::Dispatch() {
    using C = ControlObjectEvents;
    // Built once, on first use; a name missing from this table is unknown to the base
    // GetIDsOfNames.
    static const platform::DispatchTable<C> table{
        platform::DispProperty<C>(L"ControlObjectVersion", &C::ControlObjectVersion, nullptr),
        platform::DispMethod<C>(L"SOData", &C::SOData),
        platform::DispMethod<C>(L"SODirectIO", &C::SODirectIO),
        platform::DispMethod<C>(L"SOError", &C::SOError),
        platform::DispMethod<C>(L"SOOutputComplete", &C::SOOutputComplete),
        platform::DispMethod<C>(L"SOStatusUpdate", &C::SOStatusUpdate),
        platform::DispMethod<C>(L"SOProcessID", &C::SOProcessID),
    };
    return table;
}

void ControlObjectEvents::SetDirectIOReply(long data, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    directIOReplySet_ = true;
    directIOData_ = data;
    directIOText_ = std::move(text);
}

void ControlObjectEvents::SetErrorResponse(long response) {
    std::lock_guard<std::mutex> lock(mutex_);
    errorResponseSet_ = true;
    errorResponse_ = response;
}

void ControlObjectEvents::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void ControlObjectEvents::HideName(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    hidden_.insert(name);
}

STDMETHODIMP ControlObjectEvents::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                                DISPID* ids) {
    // Only names[0], the member name, is checked against hidden_; the remaining entries are
    // argument names. Every slot gets DISPID_UNKNOWN, as IDispatch asks for names it cannot map.
    if (names != nullptr && count > 0 && names[0] != nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hidden_.count(names[0]) != 0) {
            for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
    }
    return DispatchObject::GetIDsOfNames(iid, names, count, locale, ids);
}

void ControlObjectEvents::RunHandler(const RecordedEvent& event) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy lets SetHandler replace handler_ while this call still runs the old one.
        handler = handler_;
    }
    if (handler) handler(event);  // without the lock: it may call back into this object
}

std::vector<RecordedEvent> ControlObjectEvents::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

bool ControlObjectEvents::WaitForEvents(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wake-ups and is true at once when count events are
    // already recorded, so WaitForEvents(0, ...) never waits.
    return recorded_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return events_.size() >= count; });
}

void ControlObjectEvents::Record(RecordedEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Notified after the lock is released, so a woken waiter does not block on it straight away.
    recorded_.notify_all();
}

void ControlObjectEvents::SOData(long status) {
    const RecordedEvent event{RecordedEvent::Kind::Data, {status}, {}};
    Record(event);
    RunHandler(event);
}

void ControlObjectEvents::SODirectIO(long eventNumber, long* data, std::string* text) {
    // values[1] and text hold what the service object passed in, before any reply replaces them.
    const RecordedEvent event{RecordedEvent::Kind::DirectIO, {eventNumber, *data}, *text};
    Record(event);
    RunHandler(event);
    std::lock_guard<std::mutex> lock(mutex_);
    // With no reply set, data and text go back unchanged.
    if (directIOReplySet_) {
        *data = directIOData_;
        *text = directIOText_;
    }
}

void ControlObjectEvents::SOError(long resultCode, long resultCodeExtended, long errorLocus,
                                  long* errorResponse) {
    // values[3] is the error response the service object proposed, recorded before
    // SetErrorResponse's value replaces it.
    const RecordedEvent event{
        RecordedEvent::Kind::Error, {resultCode, resultCodeExtended, errorLocus, *errorResponse}, {}};
    Record(event);
    RunHandler(event);
    std::lock_guard<std::mutex> lock(mutex_);
    if (errorResponseSet_) *errorResponse = errorResponse_;
}

void ControlObjectEvents::SOOutputComplete(long outputId) {
    const RecordedEvent event{RecordedEvent::Kind::OutputComplete, {outputId}, {}};
    Record(event);
    RunHandler(event);
}

void ControlObjectEvents::SOStatusUpdate(long data) {
    const RecordedEvent event{RecordedEvent::Kind::StatusUpdate, {data}, {}};
    Record(event);
    RunHandler(event);
}

}  // namespace harness
