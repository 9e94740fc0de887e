// A device class's event thread: delivers its queued event records one by one, in queue order,
// through the event window (or whatever the class delivers with), as far as the gate and the
// class's rule allow. Whoever queues, unfreezes or enables wakes it through an auto-reset event.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "framework/events/core/EventQueue.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WorkerThread.h"

class CEventThread {
  public:
    // Delivers one record and returns when it is delivered or dropped (CDllToCO::FireEvent).
    using Deliver = std::function<void(CEventRecord& record)>;

    // Data records are counted in `dataCount` (the window's DataCount) while they are queued.
    CEventThread(CDataCount& dataCount, DeliveryRule rule, Deliver deliver);
    ~CEventThread();  // stops the thread
    CEventThread(const CEventThread&) = delete;
    CEventThread& operator=(const CEventThread&) = delete;

    // Creates the thread suspended and resumes it; false when it cannot be created.
    bool Start();
    // Stops the thread and waits for its end; the records still queued are deleted.
    void Stop();
    bool Running() const;

    // Appends a record and wakes the thread.
    void Queue(std::unique_ptr<CEventRecord> record);
    // Deletes every queued record (their data records leave DataCount); how many there were.
    size_t Clear();
    // Deletes the queued records of the kinds in `kinds` (bit 1 << kind); see CEventQueue::RemoveKinds.
    size_t RemoveKinds(int32_t kinds);
    size_t QueuedCount() const { return queue_.Size(); }

    void SetFreezeEvents(bool freeze);
    void SetControlObjectFreeze(bool freeze);
    void SetTransition(bool tearingDown);
    void SetEnabled(bool enabled);
    void SetDataEventEnabled(bool enabled);
    DeliveryGate Gate() const { return queue_.Gate(); }

  private:
    void Run(platform::WorkerThread& self);
    void Wake();

    CEventQueue queue_;
    Deliver deliver_;
    platform::UniqueHandle wake_;  // auto-reset
    std::unique_ptr<platform::WorkerThread> thread_;
};
