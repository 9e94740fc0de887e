// A line object's send queue: the frames its documents and its own device commands hand it, written
// one at a time by its reader thread. The queue keeps the port's QueueCount value (read by other
// processes without a lock; never below 0) and the send event (manual-reset: the queue may hold a
// frame) in step with its records, under its own lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"

namespace portline {

// One frame to write and whose it is: the client's device and the index of its client record.
struct SendRecord {
    long device = 0;
    long clientIndex = 0;
    std::vector<uint8_t> frame;
};

class SendQueue {
  public:
    SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    bool Valid() const { return sendEvent_.Valid(); }
    HANDLE SendEvent() const { return sendEvent_.Get(); }
    platform::Mutex& Lock() { return lock_; }

    // Where QueueCount lives while the line is open (the port's mapping); null keeps it here.
    void AttachCount(volatile LONG* count);

    // Appends, counts it and sets the send event.
    void Push(SendRecord record);
    // Puts a record whose write failed back at the head, counts it and sets the send event.
    void PushFront(SendRecord record);
    // Counts the queue; takes the first record when there is one and `mayTake` agrees, lowering the
    // count; otherwise resets the send event (under the lock, so no Push is lost).
    std::optional<SendRecord> TakeFirstIf(const std::function<bool()>& mayTake);
    // Drops the client's records, from the end to the start; the number dropped.
    size_t RemoveClient(long device, long clientIndex);
    // Drops every record; QueueCount 0.
    void Clear();
    // QueueCount = the queue's length, and the send event set when records remain (the line has
    // become free for them).
    void Wake();

  private:
    // QueueCount = the queue's length, which it gives.
    size_t SyncCount();
    void SetCount(LONG value);
    void AddCount(LONG delta);

    platform::Mutex lock_;
    platform::UniqueHandle sendEvent_;
    std::deque<SendRecord> records_;
    LONG ownCount_ = 0;
    volatile LONG* count_ = &ownCount_;
};

}  // namespace portline
