/*
 * Each ReadFile and WriteFile runs as an overlapped call, waited on with its own manual-reset
 * event plus stop_, so Shutdown can release a blocked reader or writer. Any failure sets broken_,
 * after which Read returns 0 and Write returns false.
 */
#include "platform/serial/PipeChannel.h"

#include <algorithm>

namespace platform {

PipeChannel::PipeChannel(HANDLE pipe)
    : pipe_(pipe),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      readDone_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeDone_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

PipeChannel::~PipeChannel() {
    Shutdown();
}

size_t PipeChannel::Read(uint8_t* buffer, size_t size) {
    // Each call moves at most 0x10000 bytes. A zero size skips the loop and marks the channel
    // broken.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x10000));
    while (!broken_ && chunk > 0) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = readDone_.Get();
        DWORD got = 0;
        if (!::ReadFile(pipe_, buffer, chunk, nullptr, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) break;
            const HANDLE waits[] = {readDone_.Get(), stop_.Get()};
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // The buffer must stay untouched once we return: cancel and wait for the read to end.
                ::CancelIoEx(pipe_, &overlapped);
                ::GetOverlappedResult(pipe_, &overlapped, &got, TRUE);
                break;
            }
        }
        if (!::GetOverlappedResult(pipe_, &overlapped, &got, TRUE)) break;
        // A read that completes with 0 bytes loops and reads again instead of ending the channel.
        if (got > 0) return got;
    }
    broken_ = true;
    return 0;
}

bool PipeChannel::Write(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    while (size > 0 && !broken_) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = writeDone_.Get();
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x10000));
        DWORD done = 0;
        if (!::WriteFile(pipe_, data, chunk, nullptr, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) break;
            const HANDLE waits[] = {writeDone_.Get(), stop_.Get()};
            // Unlike Read, this wait is bounded: a peer that takes nothing for kWriteTimeoutMs
            // ends the channel.
            if (::WaitForMultipleObjects(2, waits, FALSE, kWriteTimeoutMs) != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe_, &overlapped);
                ::GetOverlappedResult(pipe_, &overlapped, &done, TRUE);
                break;
            }
        }
        if (!::GetOverlappedResult(pipe_, &overlapped, &done, TRUE) || done == 0) break;
        // Partial writes advance the pointer, so 0x18000 bytes go out as 0x10000 and then 0x8000
        // when each chunk is taken whole.
        data += done;
        size -= done;
    }
    if (size > 0) broken_ = true;
    return size == 0;
}

void PipeChannel::Shutdown() {
    // broken_ is set before the event so that a loop woken by it does not start another call. The
    // manual-reset event stays set, so it releases both threads.
    broken_ = true;
    ::SetEvent(stop_.Get());
}

}  // namespace platform
