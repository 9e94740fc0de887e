// The emulated port speaking the pipe frames over a ByteChannel: 'D' data both ways, 'M' modem
// status in, 'L' output lines and 'S' settings out. Open connects, starts a reader thread and waits
// (at most kFirstModemWaitMs) for the device end's first 'M' frame, so the line state is known when
// Open returns. Derived classes say how to connect.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/serial/ByteChannel.h"
#include "platform/serial/EmulatedSerialPort.h"

namespace platform {

class FramedSerialPort : public EmulatedSerialPort {
  public:
    static constexpr DWORD kFirstModemWaitMs = 1000;
    // Data frames the host sends carry at most this many bytes.
    static constexpr size_t kMaxDataFrame = 4096;

    ~FramedSerialPort() override;
    BOOL Open(const std::string& name) override;
    BOOL Close() override;

  protected:
    FramedSerialPort() = default;
    // Connects to the device end named `name`; null on failure, with the Win32 error in *error.
    virtual std::unique_ptr<ByteChannel> Connect(const std::string& name, DWORD* error) = 0;

  private:
    bool SendData(const uint8_t* data, size_t size) override;
    bool SendLines(uint8_t lines) override;
    bool SendSettings(const std::string& text) override;
    bool SendBytes(const std::vector<uint8_t>& bytes);
    void Reader(std::shared_ptr<ByteChannel> channel);
    void Shut();

    std::mutex mutex_;  // guards the members below
    std::condition_variable changed_;
    std::shared_ptr<ByteChannel> channel_;
    std::thread reader_;
    bool closing_ = false;
    bool modemKnown_ = false;
    bool readerEnded_ = false;
};

}  // namespace platform
