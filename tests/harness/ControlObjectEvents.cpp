#include "tests/harness/ControlObjectEvents.h"

#include <chrono>

namespace harness {

const platform::DispatchTable<ControlObjectEvents>& ControlObjectEvents::Dispatch() {
    using C = ControlObjectEvents;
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

std::vector<RecordedEvent> ControlObjectEvents::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

bool ControlObjectEvents::WaitForEvents(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return recorded_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return events_.size() >= count; });
}

void ControlObjectEvents::Record(RecordedEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    recorded_.notify_all();
}

void ControlObjectEvents::SOData(long status) {
    Record({RecordedEvent::Kind::Data, {status}, {}});
}

void ControlObjectEvents::SODirectIO(long eventNumber, long* data, std::string* text) {
    Record({RecordedEvent::Kind::DirectIO, {eventNumber, *data}, *text});
    std::lock_guard<std::mutex> lock(mutex_);
    if (directIOReplySet_) {
        *data = directIOData_;
        *text = directIOText_;
    }
}

void ControlObjectEvents::SOError(long resultCode, long resultCodeExtended, long errorLocus,
                                  long* errorResponse) {
    Record({RecordedEvent::Kind::Error, {resultCode, resultCodeExtended, errorLocus, *errorResponse}, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    if (errorResponseSet_) *errorResponse = errorResponse_;
}

void ControlObjectEvents::SOOutputComplete(long outputId) {
    Record({RecordedEvent::Kind::OutputComplete, {outputId}, {}});
}

void ControlObjectEvents::SOStatusUpdate(long data) {
    Record({RecordedEvent::Kind::StatusUpdate, {data}, {}});
}

}  // namespace harness
