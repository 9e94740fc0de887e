// The port printer's output error, from a failed asynchronous job to the application's answer.
//
// A failed job queues an ErrorEvent: the error is pending until the event thread delivers it, and
// failures counted meanwhile keep it pending for the next one. From the delivery until the
// application has answered (inside its ErrorEvent handler) the error is still outstanding: the
// failed output waits at the port server for that answer, so a synchronous output, which would wait
// behind it, answers 113 at once instead of hanging the handler. ClearOutput and Release discard
// it all.
//
// Thread-safe: the output thread counts failures, the event thread delivers and takes the answer,
// the application's thread asks and discards.
#pragma once

#include <cstdint>
#include <mutex>

namespace portprinter {

class OutputErrorState {
  public:
    // A failed asynchronous job, its OutputID: an ErrorEvent is queued for it.
    void Failed(int32_t outputId);
    // The event thread hands the ErrorEvent to the application; its answer is awaited.
    void Delivering();
    // The application answered. True when another failure is still counted: its ErrorEvent is
    // pending in turn.
    bool Answered();
    // ClearOutput, Release, a new binding: nothing is pending or awaited.
    void Discard();

    // An ErrorEvent is on its way (queued, not yet delivered).
    bool Pending() const;
    // Pending, or delivered and not yet answered.
    bool Outstanding() const;
    // The last failed job's OutputID (what a Clear answer removes from the send list).
    int32_t FailedOutputId() const;

  private:
    mutable std::mutex lock_;
    bool pending_ = false;
    bool answering_ = false;
    int32_t count_ = 0;
    int32_t failedOutputId_ = 0;
};

}  // namespace portprinter
