// The display's serial line: the FrameLine the frame writer sends through, over a platform::SerialPort.
// Opening configures the line from the profile (time-outs, the Port_Initialize_String settings with
// CTS output flow control) and refuses a display whose CTS is off. A write waits for CTS a bounded
// number of times and gives up at once on a power failure; a read ends by the line time-outs.
//
// One port lock serialises Open, Close, Write and Read: each call is one hold of the port, so another
// thread's frame can come between a write and the reply read after it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Clock.h"
#include "platform/serial/OverlappedIo.h"
#include "platform/serial/SerialPort.h"
#include "services/linedisplay/core/FrameWriter.h"

namespace linedisplay {

// The profile values of the line.
struct LineSettings {
    std::string port = "COM6";
    std::string initString = "9600,N,8,1";  // BuildCommDCB text
    int32_t ctsWaitTimeoutMs = 0;           // one wait for CTS; values up to 10 become 10
    int32_t ctsWaitRetryCount = 0;          // CTS waits before 107; values below 1 become 20
};

class SerialFrameLine final : public FrameLine {
  public:
    // `powerFailEvent` (not owned; may be null) is polled before every write: set, nothing is sent.
    // The CTS waits and the pauses after them run on `clock`.
    SerialFrameLine(platform::SerialPortFactory factory, HANDLE powerFailEvent,
                    const platform::Clock& clock = platform::SystemClock());
    ~SerialFrameLine() override;
    SerialFrameLine(const SerialFrameLine&) = delete;
    SerialFrameLine& operator=(const SerialFrameLine&) = delete;

    // Opens and configures the line (closing one already open): 0; 107 when CTS is off; 111 when the
    // port cannot be opened or the settings text is refused (by BuildCommDCB or SetCommState).
    int32_t Open(const LineSettings& settings);
    void Close();
    bool IsOpen() const;

    // In response mode the input is left alone, since the reply to another thread's frame may be
    // waiting in it; otherwise stale input is purged before every write.
    void SetResponseMode(bool on);

    // Each write's outcome for the method trace: 0 and the bytes written, the system's error and the
    // bytes written for a failed write, or 107 and 0 when CTS stayed off or the power failed.
    using WriteTrace = std::function<void(int32_t code, int32_t count)>;
    void SetWriteTrace(WriteTrace trace);

    // The CTS line as the display holds it now; false while the line is closed.
    bool CtsOn();
    // Sets the line settings made at Open again (after the display lost power).
    void RestoreSettings();

    // FrameLine. Frames longer than kMaxFrameLength are refused (111); reads take at most
    // kReplyCapacity bytes.
    int32_t Write(const uint8_t* frame, size_t length) override;
    int32_t Read(uint8_t* buffer, size_t capacity) override;

  private:
    void CloseLocked();
    bool PowerFailed() const;
    void DropStaleInput();
    int32_t WriteNow(const uint8_t* frame, DWORD length);
    void WaitForCts();

    platform::SerialPortFactory factory_;
    HANDLE powerFailEvent_;
    const platform::Clock& clock_;
    mutable std::mutex portMutex_;  // guards everything below
    std::unique_ptr<platform::SerialPort> port_;
    DCB dcb_ = {};  // as configured at Open, for the flow-control reset after a failed write
    DWORD ctsWaitTimeoutMs_ = 10;
    int32_t ctsWaitRetryCount_ = 20;
    bool responseMode_ = false;
    WriteTrace writeTrace_;
    platform::OverlappedIo writeIo_;  // writes and CTS waits
    platform::OverlappedIo readIo_;
};

}  // namespace linedisplay
