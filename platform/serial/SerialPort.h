// The serial-port seam: the Win32 comm calls the device classes make, on an object instead of a handle.
// Each member takes the Win32 types and answers like the call of the same name: BOOL, with the reason
// for a FALSE in GetLastError(). Device code written against the real API reads the same.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED).
    // A missing port fails with ERROR_FILE_NOT_FOUND, a port held by someone else with ERROR_ACCESS_DENIED.
    virtual BOOL Open(const std::string& name) = 0;
    // CloseHandle: pending operations complete with ERROR_OPERATION_ABORTED.
    virtual BOOL Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual BOOL GetCommState(DCB* dcb) = 0;
    virtual BOOL SetCommState(const DCB* dcb) = 0;
    virtual BOOL GetCommTimeouts(COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL SetCommTimeouts(const COMMTIMEOUTS* timeouts) = 0;
    virtual BOOL GetCommMask(DWORD* eventMask) = 0;
    virtual BOOL SetCommMask(DWORD eventMask) = 0;
    virtual BOOL SetupComm(DWORD inQueue, DWORD outQueue) = 0;
    virtual BOOL GetCommProperties(COMMPROP* properties) = 0;

    // With `overlapped` null these block until done; otherwise they answer TRUE when done at once
    // (overlapped->hEvent set), or FALSE with ERROR_IO_PENDING, the event reset until they complete
    // and set it (the system resets it as the call begins).
    virtual BOOL WaitCommEvent(DWORD* eventMask, OVERLAPPED* overlapped) = 0;
    virtual BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) = 0;
    virtual BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) = 0;
    virtual BOOL GetOverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) = 0;
    // Cancels the pending operations the calling thread started.
    virtual BOOL CancelIo() = 0;

    virtual BOOL GetCommModemStatus(DWORD* modemStatus) = 0;
    virtual BOOL EscapeCommFunction(DWORD function) = 0;
    virtual BOOL PurgeComm(DWORD flags) = 0;
    virtual BOOL ClearCommError(DWORD* errors, COMSTAT* status) = 0;

  protected:
    SerialPort() = default;
};

// Opens the named port (as SerialPort::Open does); null on failure, with the reason in GetLastError().
// A device class takes one of these so that tests can hand it ports of their own.
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>(const std::string& name)>;

}  // namespace platform
