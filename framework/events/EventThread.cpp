#include "framework/events/EventThread.h"

#include "framework/events/DeviceThreads.h"

CEventThread::CEventThread(CDataCount& dataCount, DeliveryRule rule, Deliver deliver)
    : queue_(dataCount, rule),
      deliver_(std::move(deliver)),
      wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CEventThread::~CEventThread() {
    Stop();
}

bool CEventThread::Start() {
    if (thread_ != nullptr || !wake_.Valid()) return false;
    thread_ = CreateWorker([this](platform::WorkerThread& self) { Run(self); });
    if (thread_ == nullptr) return false;
    ResumeWorker(thread_);
    return true;
}

void CEventThread::Stop() {
    WaitThreadEnd(thread_);
}

bool CEventThread::Running() const {
    return thread_ != nullptr && thread_->Running();
}

void CEventThread::Queue(std::unique_ptr<CEventRecord> record) {
    queue_.Push(std::move(record));
    Wake();
}

size_t CEventThread::Clear() {
    return queue_.Clear();
}

size_t CEventThread::RemoveKinds(int32_t kinds) {
    const size_t removed = queue_.RemoveKinds(kinds);
    // A record the removed ones held back (a status update behind held input) may go now.
    Wake();
    return removed;
}

void CEventThread::SetFreezeEvents(bool freeze) {
    queue_.ChangeGate([&](DeliveryGate& gate) { gate.freezeEvents = freeze; });
    Wake();
}

void CEventThread::SetControlObjectFreeze(bool freeze) {
    queue_.ChangeGate([&](DeliveryGate& gate) { gate.controlObjectFreeze = freeze; });
    Wake();
}

void CEventThread::SetTransition(bool tearingDown) {
    queue_.ChangeGate([&](DeliveryGate& gate) { gate.transition = tearingDown; });
    Wake();
}

void CEventThread::SetEnabled(bool enabled) {
    queue_.ChangeGate([&](DeliveryGate& gate) { gate.enabled = enabled; });
    Wake();
}

void CEventThread::SetDataEventEnabled(bool enabled) {
    queue_.ChangeGate([&](DeliveryGate& gate) { gate.dataEventEnabled = enabled; });
    Wake();
}

void CEventThread::Wake() {
    ::SetEvent(wake_.Get());
}

void CEventThread::Run(platform::WorkerThread& self) {
    const HANDLE handles[] = {self.StopEvent(), wake_.Get()};
    while (!self.StopRequested()) {
        if (std::unique_ptr<CEventRecord> record = queue_.TakeDeliverable()) {
            deliver_(*record);
            continue;  // the record is deleted here, after its delivery
        }
        // Every change that can make a record deliverable sets the wake event after the change,
        // so a change made since the search above ends this wait at once.
        ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    queue_.Clear();
}
