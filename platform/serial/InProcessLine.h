// A serial line inside one process: the host side is an InProcessSerialPort, the device side a
// simulator endpoint. Each open of the port is one connection with a byte stream each way, carrying
// the same frames as the pipe transport, so a simulator serves either transport alike.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/serial/ByteChannel.h"

namespace platform {

class InProcessLine {
  public:
    InProcessLine() = default;
    InProcessLine(const InProcessLine&) = delete;
    InProcessLine& operator=(const InProcessLine&) = delete;

    // Device side. While listening, opens of the port connect; otherwise the port is missing.
    void Listen();
    // Stops listening; an Accept blocked on another thread returns null.
    void StopListening();
    // Waits for the next connection from the host; null once listening stops.
    std::unique_ptr<ByteChannel> Accept();

    // Host side: connects, or answers null with ERROR_FILE_NOT_FOUND (nobody listening) or
    // ERROR_ACCESS_DENIED (the port is open already) in *error.
    std::unique_ptr<ByteChannel> Connect(DWORD* error);

    struct Connection;  // shared by the two ends of one connection

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool listening_ = false;
    std::shared_ptr<Connection> waiting_;  // connected by the host, not yet accepted
    std::weak_ptr<Connection> current_;    // the last connection, to refuse a second open
};

}  // namespace platform
