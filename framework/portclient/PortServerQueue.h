// The records a port server hands to a service object, waiting for the device's port-server thread.
// The callback object appends; the thread takes one record at a time. The event is manual-reset: it
// stays set while records wait, so a thread that was busy when one arrived still sees it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "framework/events/core/EventRecord.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Locks.h"

class CPortServerQueue {
  public:
    CPortServerQueue() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    CPortServerQueue(const CPortServerQueue&) = delete;
    CPortServerQueue& operator=(const CPortServerQueue&) = delete;

    void Push(std::unique_ptr<CEventRecord> record) {
        platform::ScopedLock lock(lock_);
        records_.push_back(std::move(record));
        ::SetEvent(event_.Get());
    }
    // The first record, or null; the event is reset once the queue is empty.
    std::unique_ptr<CEventRecord> TakeFirst() {
        platform::ScopedLock lock(lock_);
        std::unique_ptr<CEventRecord> record;
        if (!records_.empty()) {
            record = std::move(records_.front());
            records_.pop_front();
        }
        if (records_.empty()) ::ResetEvent(event_.Get());
        return record;
    }
    void Clear() {
        platform::ScopedLock lock(lock_);
        records_.clear();
        ::ResetEvent(event_.Get());
    }
    // ClearInput's share: the data and the input errors go; status updates, DirectIO events and
    // output events stay, so what the application hears does not depend on whether the thread
    // took them before the call.
    void DropInput() {
        platform::ScopedLock lock(lock_);
        records_.erase(
            std::remove_if(records_.begin(), records_.end(),
                           [](const std::unique_ptr<CEventRecord>& record) { return IsInput(*record); }),
            records_.end());
        if (records_.empty()) ::ResetEvent(event_.Get());
    }
    HANDLE Event() const { return event_.Get(); }
    // Data stamped with an earlier epoch than the current one arrived before its owner started a
    // new one, however late the owner's thread takes it.
    uint32_t DataEpoch() const { return dataEpoch_.load(); }
    void NewDataEpoch() { ++dataEpoch_; }

  private:
    static bool IsInput(const CEventRecord& record) {
        if (record.kind == kEventData) return true;
        return record.kind == kEventError &&
               static_cast<const CErrorEventRecord&>(record).locus != kOutputLocus;
    }
    static constexpr int32_t kOutputLocus = 1;

    std::atomic<uint32_t> dataEpoch_{0};
    platform::Mutex lock_;
    std::deque<std::unique_ptr<CEventRecord>> records_;
    platform::UniqueHandle event_;
};
