#include "platform/serial/OverlappedIo.h"

#include <iterator>

#include "platform/win32/ClockWait.h"

namespace platform {

OverlappedIo::OverlappedIo(const Clock& clock)
    : clock_(clock), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

OverlappedIo::~OverlappedIo() {
    Abandon(IoEnd::kStopped);
}

template <class Call>
std::optional<IoResult> OverlappedIo::Start(SerialPort& port, Call call) {
    if (!event_.Valid() || port_ != nullptr) {
        return IoResult{IoEnd::kRefused, 0, static_cast<DWORD>(ERROR_INVALID_HANDLE)};
    }
    overlapped_ = {};
    overlapped_.hEvent = event_.Get();
    // Not reset here: the port resets it as the call begins, as the system does for every
    // overlapped call (a second reset was one more system call per read and per comm-event wait).
    port_ = &port;
    if (call(&overlapped_)) return Collect(IoEnd::kDone, FALSE);
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) return std::nullopt;
    port_ = nullptr;
    return IoResult{IoEnd::kRefused, 0, error};
}

std::optional<IoResult> OverlappedIo::StartWrite(SerialPort& port, const void* data, DWORD size) {
    return Start(port, [&](OVERLAPPED* o) { return port.WriteFile(data, size, nullptr, o); });
}

std::optional<IoResult> OverlappedIo::StartRead(SerialPort& port, void* buffer, DWORD size) {
    return Start(port, [&](OVERLAPPED* o) { return port.ReadFile(buffer, size, nullptr, o); });
}

std::optional<IoResult> OverlappedIo::StartCommEventWait(SerialPort& port, DWORD* events) {
    return Start(port, [&](OVERLAPPED* o) { return port.WaitCommEvent(events, o); });
}

DWORD OverlappedIo::Await(std::initializer_list<HANDLE> others, DWORD timeoutMs) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    if (port_ == nullptr || others.size() >= std::size(handles)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    DWORD count = 0;
    handles[count++] = event_.Get();
    for (HANDLE other : others) handles[count++] = other;
    return WaitForAny(clock_, handles, count, timeoutMs);
}

IoResult OverlappedIo::Finish() {
    return Collect(IoEnd::kDone, FALSE);
}

IoResult OverlappedIo::Abandon(IoEnd why) {
    if (port_ == nullptr) return IoResult{why, 0, 0};
    port_->CancelIo();
    IoResult result = Collect(why, TRUE);
    if (result.end == IoEnd::kDone) result.end = why;  // it ended just before the cancel: still given up
    return result;
}

// Takes the operation's end (waiting for it when asked) and frees the OVERLAPPED for the next call.
// The event stays as the operation left it: Start resets it before the next one.
IoResult OverlappedIo::Collect(IoEnd end, BOOL wait) {
    IoResult result{end, 0, 0};
    if (port_ == nullptr) return IoResult{IoEnd::kFailed, 0, static_cast<DWORD>(ERROR_INVALID_HANDLE)};
    if (!port_->GetOverlappedResult(&overlapped_, &result.transferred, wait)) {
        result.error = ::GetLastError();
        if (end == IoEnd::kDone) result.end = IoEnd::kFailed;
    }
    port_ = nullptr;
    return result;
}

IoResult OverlappedIo::Complete(std::initializer_list<HANDLE> stops, DWORD limitMs,
                                std::optional<IoResult> started) {
    if (started) return *started;
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    handles[count++] = event_.Get();
    for (HANDLE stop : stops) {
        if (stop != nullptr && count < std::size(handles)) handles[count++] = stop;
    }
    // The operation's end wins when a stop came at the same time.
    const DWORD wait = WaitForAny(clock_, handles, count, limitMs);
    if (wait == WAIT_OBJECT_0) return Finish();
    if (wait > WAIT_OBJECT_0 && wait < WAIT_OBJECT_0 + count) return Abandon(IoEnd::kStopped);
    if (wait == WAIT_TIMEOUT) return Abandon(IoEnd::kTimedOut);
    return Abandon(IoEnd::kFailed);
}

IoResult OverlappedIo::Write(SerialPort& port, const void* data, DWORD size, HANDLE stop, DWORD limitMs) {
    return Complete({stop}, limitMs, StartWrite(port, data, size));
}

IoResult OverlappedIo::Write(SerialPort& port, const void* data, DWORD size,
                             std::initializer_list<HANDLE> stops, DWORD limitMs) {
    return Complete(stops, limitMs, StartWrite(port, data, size));
}

IoResult OverlappedIo::Read(SerialPort& port, void* buffer, DWORD size, HANDLE stop, DWORD limitMs) {
    return Complete({stop}, limitMs, StartRead(port, buffer, size));
}

IoResult OverlappedIo::WaitCommEvent(SerialPort& port, DWORD* events, HANDLE stop, DWORD limitMs) {
    return Complete({stop}, limitMs, StartCommEventWait(port, events));
}

}  // namespace platform
