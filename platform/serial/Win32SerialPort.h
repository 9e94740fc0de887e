// The serial port of the system: each call passes straight to the Win32 function of the same name
// on a handle opened for overlapped I/O.
#pragma once

#include "platform/serial/SerialPort.h"
#include "platform/win32/Handles.h"

namespace platform {

// Owns at most one port handle and cannot be copied, because UniqueResource deletes copying. The
// handle is closed by Close or when the object is destroyed. Calls other than Open on a closed
// port pass the empty handle straight to Win32.
class Win32SerialPort final : public SerialPort {
  public:
    Win32SerialPort() = default;

    BOOL Open(const std::string& name) override;
    BOOL Close() override;
    // True only while a handle from a successful Open is held.
    bool IsOpen() const override { return handle_.Valid(); }
    BOOL GetCommState(DCB* dcb) override;
    BOOL SetCommState(const DCB* dcb) override;
    BOOL GetCommTimeouts(COMMTIMEOUTS* timeouts) override;
    BOOL SetCommTimeouts(const COMMTIMEOUTS* timeouts) override;
    BOOL GetCommMask(DWORD* eventMask) override;
    BOOL SetCommMask(DWORD eventMask) override;
    BOOL SetupComm(DWORD inQueue, DWORD outQueue) override;
    BOOL GetCommProperties(COMMPROP* properties) override;
    BOOL WaitCommEvent(DWORD* eventMask, OVERLAPPED* overlapped) override;
    BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) override;
    BOOL WriteFile(const void* data, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) override;
    BOOL GetOverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) override;
    BOOL CancelIo() override;
    BOOL GetCommModemStatus(DWORD* modemStatus) override;
    BOOL EscapeCommFunction(DWORD function) override;
    BOOL PurgeComm(DWORD flags) override;
    BOOL ClearCommError(DWORD* errors, COMSTAT* status) override;

  private:
    // Opened with FILE_FLAG_OVERLAPPED by Open; empty before Open and after Close.
    UniqueHandle handle_;
};

}  // namespace platform
