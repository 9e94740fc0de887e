// ByteChannel over a connected named pipe opened for overlapped I/O, either end of it.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/serial/ByteChannel.h"
#include "platform/win32/Handles.h"

namespace platform {

class PipeChannel final : public ByteChannel {
  public:
    // Longest wait for the peer to take written bytes; a peer that stops reading counts as gone.
    static constexpr DWORD kWriteTimeoutMs = 5000;

    // `pipe` stays owned by the caller and must outlive this object.
    explicit PipeChannel(HANDLE pipe);
    ~PipeChannel() override;

    size_t Read(uint8_t* buffer, size_t size) override;
    bool Write(const uint8_t* data, size_t size) override;
    void Shutdown() override;

  private:
    HANDLE pipe_;
    UniqueHandle stop_;
    UniqueHandle readDone_;
    UniqueHandle writeDone_;
    std::mutex writeMutex_;
    std::atomic<bool> broken_{false};
};

}  // namespace platform
