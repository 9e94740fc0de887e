/*
 * Puts one overlapped Win32 serial handle behind the SerialPort interface. Most methods pass
 * straight to the Win32 call of the same name. Open and Close check the handle's state first. The
 * two setters copy the caller's const struct, because the Win32 functions take a non-const
 * pointer. When WaitCommEvent, ReadFile or WriteFile get no OVERLAPPED, they run through
 * RunBlocking, so callers can still use them synchronously.
 */
#include "platform/serial/Win32SerialPort.h"

namespace platform {

namespace {

// The handle is overlapped, so a call without an OVERLAPPED runs on one of our own and waits.
template <class Issue>
BOOL RunBlocking(HANDLE handle, DWORD* transferred, Issue issue) {
    // A manual-reset event for this one call; it is closed when RunBlocking returns, after any
    // pending wait has finished.
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.Get();
    DWORD count = 0;
    // The lambda issues the Win32 call with this OVERLAPPED. An immediate completion returns TRUE
    // with `count` filled in. A pending one returns FALSE with ERROR_IO_PENDING and is then waited
    // for to its end.
    BOOL ok = issue(&overlapped, &count);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING)
        ok = ::GetOverlappedResult(handle, &overlapped, &count, TRUE);
    // The count is written even on failure. WaitCommEvent passes null here because it moves no
    // bytes.
    if (transferred != nullptr) *transferred = count;
    return ok;
}

}  // namespace

BOOL Win32SerialPort::Open(const std::string& name) {
    // A second Open on an open port fails with ERROR_ACCESS_DENIED rather than replacing the
    // handle.
    if (handle_) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Exclusive (share mode 0) and overlapped. A failed CreateFileA leaves INVALID_HANDLE_VALUE,
    // which Valid() counts as no handle, and its error stays in GetLastError().
    handle_.Reset(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr));
    return handle_.Valid();
}

BOOL Win32SerialPort::Close() {
    if (!handle_) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Release empties the holder before CloseHandle, so IsOpen() is false afterwards even if the
    // close itself fails.
    return ::CloseHandle(handle_.Release());
}

BOOL Win32SerialPort::GetCommState(DCB* dcb) {
    if (dcb != nullptr) dcb->DCBlength = sizeof(DCB);
    return ::GetCommState(handle_.Get(), dcb);
}

BOOL Win32SerialPort::SetCommState(const DCB* dcb) {
    if (dcb == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DCB copy = *dcb;
    return ::SetCommState(handle_.Get(), &copy);
}

BOOL Win32SerialPort::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
    return ::GetCommTimeouts(handle_.Get(), timeouts);
}

BOOL Win32SerialPort::SetCommTimeouts(const COMMTIMEOUTS* timeouts) {
    if (timeouts == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    COMMTIMEOUTS copy = *timeouts;
    return ::SetCommTimeouts(handle_.Get(), &copy);
}

BOOL Win32SerialPort::GetCommMask(DWORD* eventMask) {
    return ::GetCommMask(handle_.Get(), eventMask);
}

BOOL Win32SerialPort::SetCommMask(DWORD eventMask) {
    return ::SetCommMask(handle_.Get(), eventMask);
}

BOOL Win32SerialPort::SetupComm(DWORD inQueue, DWORD outQueue) {
    return ::SetupComm(handle_.Get(), inQueue, outQueue);
}

BOOL Win32SerialPort::GetCommProperties(COMMPROP* properties) {
    return ::GetCommProperties(handle_.Get(), properties);
}

BOOL Win32SerialPort::WaitCommEvent(DWORD* eventMask, OVERLAPPED* overlapped) {
    if (overlapped != nullptr) return ::WaitCommEvent(handle_.Get(), eventMask, overlapped);
    return RunBlocking(handle_.Get(), nullptr, [&](OVERLAPPED* own, DWORD*) {
        return ::WaitCommEvent(handle_.Get(), eventMask, own);
    });
}

BOOL Win32SerialPort::ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    if (overlapped != nullptr) return ::ReadFile(handle_.Get(), buffer, toRead, read, overlapped);
    return RunBlocking(handle_.Get(), read, [&](OVERLAPPED* own, DWORD* count) {
        return ::ReadFile(handle_.Get(), buffer, toRead, count, own);
    });
}

BOOL Win32SerialPort::WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    if (overlapped != nullptr) return ::WriteFile(handle_.Get(), data, toWrite, written, overlapped);
    return RunBlocking(handle_.Get(), written, [&](OVERLAPPED* own, DWORD* count) {
        return ::WriteFile(handle_.Get(), data, toWrite, count, own);
    });
}

BOOL Win32SerialPort::GetOverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    return ::GetOverlappedResult(handle_.Get(), overlapped, transferred, wait);
}

BOOL Win32SerialPort::CancelIo() {
    return ::CancelIo(handle_.Get());
}

BOOL Win32SerialPort::GetCommModemStatus(DWORD* modemStatus) {
    return ::GetCommModemStatus(handle_.Get(), modemStatus);
}

BOOL Win32SerialPort::EscapeCommFunction(DWORD function) {
    return ::EscapeCommFunction(handle_.Get(), function);
}

BOOL Win32SerialPort::PurgeComm(DWORD flags) {
    return ::PurgeComm(handle_.Get(), flags);
}

BOOL Win32SerialPort::ClearCommError(DWORD* errors, COMSTAT* status) {
    return ::ClearCommError(handle_.Get(), errors, status);
}

}  // namespace platform
