#include "portservers/scalescanner/ScaleScannerInput.h"

#include <new>

CScaleScannerInput::CScaleScannerInput()
    : inputEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      clearAcknowledge_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

bool CScaleScannerInput::Deliver(const uint8_t* record, size_t size) {
    if (record == nullptr) return true;
    std::lock_guard<std::mutex> hold(lock_);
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
        records_.clear();
        ::ResetEvent(inputEvent_.Get());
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
    ::ResetEvent(inputEvent_.Get());
}

size_t CScaleScannerInput::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return records_.size();
}

void CScaleScannerInput::Clear(HANDLE deliveryThread) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        records_.clear();
        ::ResetEvent(clearAcknowledge_.Get());
        clearRequest_ = true;
        ::SetEvent(inputEvent_.Get());
    }
    const HANDLE handles[] = {clearAcknowledge_.Get(), deliveryThread};
    ::WaitForMultipleObjects(deliveryThread != nullptr ? 2 : 1, handles, FALSE, INFINITE);
    std::lock_guard<std::mutex> hold(lock_);
    clearRequest_ = false;
    ::ResetEvent(clearAcknowledge_.Get());
}
