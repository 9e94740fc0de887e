// A remote keyboard document's input queue: the line's threads append a copy of each frame the unit
// sent for the document's device and set the input event; the document's delivery thread takes them
// one at a time. ClearInput empties it and has the delivery thread drop what it holds, through a
// clear request that the thread acknowledges. On the tone unit it holds the completed tone requests
// the line hands back instead.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Handles.h"
#include "portservers/line/core/LineClients.h"
#include "portservers/remotekeyboard/core/ToneCtrl.h"

class CRKbdInputQueue final : public portline::InputSink, public rkbd::ToneSink {
  public:
    // Frames beyond this many wait nowhere: a service object that stops taking its frames must not
    // make the port server grow without end.
    static constexpr size_t kMaxQueued = 1024;

    CRKbdInputQueue();
    CRKbdInputQueue(const CRKbdInputQueue&) = delete;
    CRKbdInputQueue& operator=(const CRKbdInputQueue&) = delete;

    // The line's threads: appends a copy under the input lock and sets the input event. False when
    // the copy cannot be kept (no memory, or the queue is full).
    bool Deliver(const uint8_t* frame, size_t size) override;
    // The line's output thread: appends a completed tone request and sets the input event. Never
    // refused for a full queue: every request a caller waits for must come back.
    bool DeliverTone(std::unique_ptr<rkbd::CToneCtrl> request) override;
    // The main thread (SOErrorResponse): puts a failed request back at the head, to be handed to the
    // completed list again.
    void PutBackTone(std::unique_ptr<rkbd::CToneCtrl> request);

    // Manual reset; set while frames wait or a clear request is pending.
    HANDLE InputEvent() const { return inputEvent_.Get(); }

    // The delivery thread's side. What one wake-up found: the oldest frame, a clear request (now
    // acknowledged, the queue empty; the thread drops what it holds too), or nothing.
    enum class Found { kNothing, kFrame, kTone, kCleared };
    Found Take(std::vector<uint8_t>* frame, std::unique_ptr<rkbd::CToneCtrl>* tone = nullptr);
    // Drops every frame and tone request (the end of the thread, a new OpenService).
    void DropAll();

    // The main thread (ClearInput): drops the queued frames and waits until the delivery thread has
    // acknowledged the clear request, setting the input event again every 100 ms. It returns at once
    // when `deliveryThread` (null: no such watch) has ended, as no one would answer then, and while
    // the thread is inside a back-call (`inBackCall`): the request then stays for it (see
    // WaitForDeliveryAnswer).
    void Clear(HANDLE deliveryThread, const std::function<bool()>& inBackCall = {});

  private:
    std::recursive_mutex lock_;  // the input lock
    std::deque<std::vector<uint8_t>> frames_;
    std::deque<std::unique_ptr<rkbd::CToneCtrl>> tones_;
    bool clearRequest_ = false;
    // The request was left to the thread by a ClearInput that could not wait: the queue was emptied
    // then, and what has come since stays.
    bool keepQueued_ = false;
    platform::UniqueHandle inputEvent_;
    platform::UniqueHandle clearAcknowledge_;
};
