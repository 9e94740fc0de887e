// The serial port of a line object with its port lock: every call on the port is made under the lock,
// and so are the write and read primitives the line objects share. A write holds the lock for the
// whole write and the inter-command delay after it, so writes from any thread are serialised and
// spaced on the line's clock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/serial/OverlappedIo.h"
#include "platform/serial/SerialPort.h"
#include "platform/win32/Locks.h"

namespace portline {

// How a line sets up its port on open; the rest of the control block is the same for every line.
struct LineSettings {
    DWORD inQueue = 0;
    DWORD outQueue = 0;
    // Drop RTS for `rtsDropMs` before the initialise string is applied (ordinary serial ports).
    bool dropRts = false;
    uint32_t rtsDropMs = 0;
    // BuildCommDCB text; one it cannot read is refused (Configure fails).
    std::string initString;
    bool dsrOutputFlow = false;
    DWORD dtrControl = DTR_CONTROL_DISABLE;
};

class LinePort {
  public:
    // `ports` empty: the system's ports and pipes.
    LinePort(platform::SerialPortFactory ports, const platform::Clock& clock);
    LinePort(const LinePort&) = delete;
    LinePort& operator=(const LinePort&) = delete;

    // Opens the port by name (read and write, not shared, overlapped): 0, or the system's error.
    DWORD Open(const std::string& name);
    // Closes the port: true when its handle closed (or none was open).
    bool Close();

    platform::Mutex& Lock() { return lock_; }
    // The port, null while closed; used under Lock().
    platform::SerialPort* Port() { return port_.get(); }
    // The device control block the line applies (and re-applies after a failed write).
    DCB& Dcb() { return dcb_; }

    // Under Lock() with the port open: time-outs, driver queues, and the control block from the
    // initialise string with RTS handshake, CTS output flow and no XON/XOFF over it. True when the
    // system read the string and the port took the control block.
    bool Configure(const LineSettings& settings);

    void SetInterCommandDelay(uint32_t milliseconds) { interCommandDelay_ = milliseconds; }

    // Writes `size` bytes: 0 when all went, 107 when `stop` was set while the write was incomplete,
    // 111 otherwise. A failed write clears the port's error, purges the transmit side and applies
    // the DCB once with CTS output flow control off and once with it on (which frees a write that
    // CTS holds). Either way the inter-command delay passes before the lock is released.
    long Write(const void* data, DWORD size, HANDLE stop, DWORD* written = nullptr,
               DWORD* lastError = nullptr);
    // The same with several stop events (null ones ignored): any of them ends the wait with 107.
    long Write(const void* data, DWORD size, std::initializer_list<HANDLE> stops, DWORD* written = nullptr,
               DWORD* lastError = nullptr);
    // Reads `count` bytes: 0 when all came, 109 when fewer, 107 when `stop` was set while incomplete,
    // 111 on an error (the port's error cleared); `got` the bytes read.
    long Read(void* buffer, DWORD count, HANDLE stop, DWORD* got);

    // Single calls under the lock; false when the port is closed or the call fails.
    bool GetModemStatus(DWORD* status);
    bool ClearErrors(COMSTAT* status);
    bool Purge(DWORD flags);
    bool Escape(DWORD function);
    bool ApplyDcb();

    // The comm-event wait of the reader thread (started and ended on that thread only).
    platform::OverlappedIo& CommWait() { return commWait_; }

  private:
    platform::SerialPortFactory ports_;
    const platform::Clock& clock_;
    platform::Mutex lock_;
    std::unique_ptr<platform::SerialPort> port_;
    DCB dcb_ = {};
    uint32_t interCommandDelay_ = 0;
    platform::OverlappedIo writeIo_;
    platform::OverlappedIo readIo_;
    platform::OverlappedIo commWait_;
};

}  // namespace portline
