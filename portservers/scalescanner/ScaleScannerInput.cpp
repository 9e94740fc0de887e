/*
 * A mutex-guarded deque of record copies, shared by the reader thread (Deliver), the delivery
 * thread (Take, AcknowledgeClear, ResetEventWhenIdle) and the main thread (Clear). Both events are
 * manual-reset. A clear sets clearRequest_ under the lock and waits on clearAcknowledge_. The
 * delivery thread's next Take then answers kCleared, and the thread calls AcknowledgeClear.
 */
#include "portservers/scalescanner/ScaleScannerInput.h"

#include <new>

#include "portservers/shell/BackCallBinding.h"

CScaleScannerInput::CScaleScannerInput()
    : inputEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      clearAcknowledge_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

bool CScaleScannerInput::Deliver(const uint8_t* record, size_t size) {
    // A null record counts as delivered, but nothing is queued and no event is set.
    if (record == nullptr) return true;
    std::lock_guard<std::mutex> hold(lock_);
    // With 1024 records waiting, the 1025th is refused.
    if (records_.size() >= kMaxQueued) return false;
    try {
        records_.emplace_back(record, record + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ::SetEvent(inputEvent_.Get());
    return true;
}

CScaleScannerInput::Found CScaleScannerInput::Take(std::vector<uint8_t>* record) {
    std::lock_guard<std::mutex> hold(lock_);
    if (clearRequest_) {
        clearRequest_ = false;
        // keepQueued_ keeps the records that came after a Clear that could not wait.
        if (!keepQueued_) records_.clear();
        keepQueued_ = false;
        // The event stays set while kept records remain, so the next wake takes them.
        if (records_.empty()) ::ResetEvent(inputEvent_.Get());
        return Found::kCleared;
    }
    if (records_.empty()) {
        ::ResetEvent(inputEvent_.Get());
        return Found::kNothing;
    }
    *record = std::move(records_.front());
    records_.pop_front();
    return Found::kRecord;
}

void CScaleScannerInput::AcknowledgeClear() {
    ::SetEvent(clearAcknowledge_.Get());
}

void CScaleScannerInput::ResetEventWhenIdle() {
    std::lock_guard<std::mutex> hold(lock_);
    if (records_.empty() && !clearRequest_) ::ResetEvent(inputEvent_.Get());
}

void CScaleScannerInput::DropAll() {
    std::lock_guard<std::mutex> hold(lock_);
    records_.clear();
    clearRequest_ = false;
    keepQueued_ = false;
    ::ResetEvent(inputEvent_.Get());
}

size_t CScaleScannerInput::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.size();
}

void CScaleScannerInput::Clear(HANDLE deliveryThread, const std::function<bool()>& inBackCall) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        records_.clear();
        ::ResetEvent(clearAcknowledge_.Get());
        clearRequest_ = true;
        keepQueued_ = false;
    }
    if (!WaitForDeliveryAnswer(clearAcknowledge_.Get(), deliveryThread, inputEvent_.Get(), inBackCall)) {
        std::lock_guard<std::mutex> hold(lock_);
        // After an early return, kept records are marked only while the thread has not yet taken
        // the request.
        keepQueued_ = clearRequest_;
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // The answered request is withdrawn, and the acknowledgement is reset for the next Clear.
    clearRequest_ = false;
    ::ResetEvent(clearAcknowledge_.Get());
}
