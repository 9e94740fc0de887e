// One overlapped operation at a time on a serial port, and the sequence every line repeats around
// it: start the call, wait for its end (or for a stop event, or a limit on the clock), and cancel an
// operation that is given up, waiting for its end so that the OVERLAPPED and the caller's buffer are
// free again before the call returns.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>

#include "platform/core/Clock.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"

namespace platform {

// How an operation ended.
enum class IoEnd {
    kDone,      // completed; a read or write may have moved fewer bytes (the port's time-outs)
    kRefused,   // the call failed at once
    kFailed,    // it failed once under way, or its wait could not be made
    kTimedOut,  // still running at the limit: cancelled
    kStopped,   // the stop event came first: cancelled
};

struct IoResult {
    IoEnd end = IoEnd::kRefused;
    DWORD transferred = 0;  // bytes moved, also by an operation cancelled part way
    DWORD error = 0;        // the system's error when it did not complete; 0 when it did
    bool Done() const { return end == IoEnd::kDone; }
    bool Whole(DWORD size) const { return end == IoEnd::kDone && transferred == size; }
};

class OverlappedIo {
  public:
    // The limits of the waits run on `clock`.
    explicit OverlappedIo(const Clock& clock = SystemClock());
    // An operation still running is abandoned: the OVERLAPPED must not go while the port uses it.
    ~OverlappedIo();
    OverlappedIo(const OverlappedIo&) = delete;
    OverlappedIo& operator=(const OverlappedIo&) = delete;

    // False when its event could not be made; every call is then refused.
    bool Valid() const { return event_.Valid(); }

    // The whole sequence. `stop` may be null; `limitMs` INFINITE waits for the end (the port's own
    // time-outs end reads and writes). A call cancelled by the stop or the limit has ended when this
    // returns. The buffer and `events` must stay valid until then.
    IoResult Write(SerialPort& port, const void* data, DWORD size, HANDLE stop = nullptr,
                   DWORD limitMs = INFINITE);
    // The same with several stop events (null ones ignored): any of them cancels the write.
    IoResult Write(SerialPort& port, const void* data, DWORD size, std::initializer_list<HANDLE> stops,
                   DWORD limitMs = INFINITE);
    IoResult Read(SerialPort& port, void* buffer, DWORD size, HANDLE stop = nullptr,
                  DWORD limitMs = INFINITE);
    IoResult WaitCommEvent(SerialPort& port, DWORD* events, HANDLE stop = nullptr, DWORD limitMs = INFINITE);

    // The same in steps, for a line that watches more while it waits. A Start call answers the end
    // of a call that ended at once, or nothing while it runs; a running operation must then be ended
    // by Finish (after Await answered WAIT_OBJECT_0) or by Abandon, on the thread that started it.
    std::optional<IoResult> StartWrite(SerialPort& port, const void* data, DWORD size);
    std::optional<IoResult> StartRead(SerialPort& port, void* buffer, DWORD size);
    std::optional<IoResult> StartCommEventWait(SerialPort& port, DWORD* events);
    // Waits up to `timeoutMs` of the clock for the running operation or one of `others` (none
    // null): WAIT_OBJECT_0 when the operation has ended, WAIT_OBJECT_0 + 1 + i for others[i] (the
    // operation's end wins when both are there), WAIT_TIMEOUT, or WAIT_FAILED.
    DWORD Await(std::initializer_list<HANDLE> others, DWORD timeoutMs);
    // The event the running operation sets when it ends (reset when one starts; meaningful only while
    // one runs), for a wait that watches two operations of a port at once; and whether one runs.
    HANDLE Event() const { return event_.Get(); }
    bool Running() const { return port_ != nullptr; }
    // The result of the operation that has ended.
    IoResult Finish();
    // Cancels the running operation and waits for its end; `why` is what the result says.
    IoResult Abandon(IoEnd why);

  private:
    // Starts `call` on a fresh OVERLAPPED; the end when it ended at once.
    template <class Call>
    std::optional<IoResult> Start(SerialPort& port, Call call);
    IoResult Complete(std::initializer_list<HANDLE> stops, DWORD limitMs, std::optional<IoResult> started);
    IoResult Collect(IoEnd end, BOOL wait);

    const Clock& clock_;
    UniqueHandle event_;  // manual reset
    OVERLAPPED overlapped_ = {};
    SerialPort* port_ = nullptr;  // of the running operation
};

}  // namespace platform
