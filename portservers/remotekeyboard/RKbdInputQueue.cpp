#include "portservers/remotekeyboard/RKbdInputQueue.h"

#include <new>

#include "portservers/shell/BackCallBinding.h"

CRKbdInputQueue::CRKbdInputQueue()
    : inputEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      clearAcknowledge_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// The input event is set once the input lock is free again: set under it, it woke the delivery
// thread straight into the lock still held, and the two threads then met in the system to hand it
// over. Take resets the event only under the lock and only when the queue is empty, so a record
// appended before is always followed by a set.

bool CRKbdInputQueue::Deliver(const uint8_t* frame, size_t size) {
    if (frame == nullptr) return true;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (frames_.size() >= kMaxQueued) return false;
        try {
            frames_.emplace_back(frame, frame + size);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ::SetEvent(inputEvent_.Get());
    return true;
}

bool CRKbdInputQueue::DeliverTone(std::unique_ptr<rkbd::CToneCtrl> request) {
    if (!request) return true;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        try {
            tones_.push_back(std::move(request));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ::SetEvent(inputEvent_.Get());
    return true;
}

void CRKbdInputQueue::PutBackTone(std::unique_ptr<rkbd::CToneCtrl> request) {
    if (!request) return;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        try {
            tones_.push_front(std::move(request));
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    ::SetEvent(inputEvent_.Get());
}

CRKbdInputQueue::Found CRKbdInputQueue::Take(std::vector<uint8_t>* frame,
                                             std::unique_ptr<rkbd::CToneCtrl>* tone) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Found found = Found::kNothing;
    if (clearRequest_) {
        clearRequest_ = false;
        if (!keepQueued_) {
            frames_.clear();
            tones_.clear();
        }
        keepQueued_ = false;
        ::SetEvent(clearAcknowledge_.Get());
        found = Found::kCleared;
    } else if (tone != nullptr && !tones_.empty()) {
        *tone = std::move(tones_.front());
        tones_.pop_front();
        found = Found::kTone;
    } else if (!frames_.empty()) {
        *frame = std::move(frames_.front());
        frames_.pop_front();
        found = Found::kFrame;
    }
    // One record per wake-up: the event stays set while more wait.
    if (frames_.empty() && (tone == nullptr || tones_.empty()) && !clearRequest_) {
        ::ResetEvent(inputEvent_.Get());
    }
    return found;
}

void CRKbdInputQueue::DropAll() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    frames_.clear();
    tones_.clear();
    clearRequest_ = false;
    keepQueued_ = false;
    ::ResetEvent(inputEvent_.Get());
}

void CRKbdInputQueue::Clear(HANDLE deliveryThread, const std::function<bool()>& inBackCall) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        frames_.clear();
        tones_.clear();
        ::ResetEvent(clearAcknowledge_.Get());
        clearRequest_ = true;
        keepQueued_ = false;
    }
    if (!WaitForDeliveryAnswer(clearAcknowledge_.Get(), deliveryThread, inputEvent_.Get(), inBackCall)) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        keepQueued_ = clearRequest_;
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    clearRequest_ = false;
    ::ResetEvent(clearAcknowledge_.Get());
}
