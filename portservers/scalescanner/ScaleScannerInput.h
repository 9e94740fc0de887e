// A ScaleScannerPort document's input queue: the line's reader thread appends a copy of each record
// the unit sent for the document's unit and sets the input event; the document's delivery thread
// takes them one at a time. ClearInput empties it and has the delivery thread drop what it holds,
// through a clear request that the thread acknowledges.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/win32/Handles.h"
#include "portservers/line/core/LineClients.h"

class CScaleScannerInput final : public portline::InputSink {
  public:
    // Records beyond this many wait nowhere: a service object that stops taking its records must not
    // make the port server grow without end.
    static constexpr size_t kMaxQueued = 1024;

    CScaleScannerInput();
    CScaleScannerInput(const CScaleScannerInput&) = delete;
    CScaleScannerInput& operator=(const CScaleScannerInput&) = delete;

    // The line's reader thread: appends a copy under the input lock and sets the input event. False
    // when the copy cannot be kept (no memory, or the queue is full).
    bool Deliver(const uint8_t* record, size_t size) override;
    // The line's condition changed: sets the input event so that the document reports it.
    void Wake() override { ::SetEvent(inputEvent_.Get()); }

    // Manual reset; set while records wait or a clear request is pending.
    HANDLE InputEvent() const { return inputEvent_.Get(); }

    // The delivery thread's side. What one wake-up found: the oldest record, a clear request (the
    // queue now empty; the thread drops what it holds and then calls AcknowledgeClear), or nothing.
    // The input event stays set while more records wait.
    enum class Found { kNothing, kRecord, kCleared };
    Found Take(std::vector<uint8_t>* record);
    void AcknowledgeClear();
    // Resets the input event unless records or a clear request wait.
    void ResetEventWhenIdle();
    // Drops every record and a pending clear request (the end of the thread, a new OpenService).
    void DropAll();
    // DataCount: the records waiting now.
    size_t Count();

    // The main thread (ClearInput): drops the queued records and waits until the delivery thread
    // has acknowledged the clear request. It returns at once when `deliveryThread` has ended (null:
    // no such watch), as no one would answer then, and while the thread is inside a back-call
    // (`inBackCall`): the request then stays for it (see WaitForDeliveryAnswer).
    void Clear(HANDLE deliveryThread, const std::function<bool()>& inBackCall = {});

  private:
    std::mutex lock_;  // the input lock
    std::deque<std::vector<uint8_t>> records_;
    bool clearRequest_ = false;
    // The request was left to the thread by a ClearInput that could not wait: the queue was emptied
    // then, and what has come since stays.
    bool keepQueued_ = false;
    platform::UniqueHandle inputEvent_;
    platform::UniqueHandle clearAcknowledge_;
};
