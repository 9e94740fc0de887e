#include "platform/serial/PipeSerialPort.h"

#include "platform/serial/PipeChannel.h"
#include "platform/win32/Handles.h"

namespace platform {

namespace {

// The client end of a pipe: owns the handle, closes it after the channel stops using it.
class ClientPipeChannel final : public ByteChannel {
  public:
    explicit ClientPipeChannel(UniqueHandle pipe) : pipe_(std::move(pipe)), channel_(pipe_.Get()) {}
    size_t Read(uint8_t* buffer, size_t size) override { return channel_.Read(buffer, size); }
    bool Write(const uint8_t* data, size_t size) override { return channel_.Write(data, size); }
    void Shutdown() override { channel_.Shutdown(); }

  private:
    UniqueHandle pipe_;  // declared first: destroyed after the channel
    PipeChannel channel_;
};

}  // namespace

bool IsPipePortName(const std::string& name) {
    static const char kPrefix[] = "\\\\.\\pipe\\";
    const size_t length = sizeof(kPrefix) - 1;
    if (name.size() <= length) return false;
    return ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.data(), static_cast<int>(length), kPrefix,
                            static_cast<int>(length)) == CSTR_EQUAL;
}

std::unique_ptr<ByteChannel> PipeSerialPort::Connect(const std::string& name, DWORD* error) {
    for (int attempt = 0;; ++attempt) {
        UniqueHandle pipe(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe) return std::make_unique<ClientPipeChannel>(std::move(pipe));
        const DWORD failure = ::GetLastError();
        // Busy: the simulator has not yet taken up the previous connection's end, or another host
        // holds the port. Wait once for the pipe to be free, then count it as a port in use.
        if (failure == ERROR_PIPE_BUSY && attempt == 0 && ::WaitNamedPipeA(name.c_str(), kBusyWaitMs))
            continue;
        *error = failure == ERROR_PIPE_BUSY                                         ? ERROR_ACCESS_DENIED
                 : failure == ERROR_PATH_NOT_FOUND || failure == ERROR_BAD_PATHNAME ? ERROR_FILE_NOT_FOUND
                                                                                    : failure;
        return nullptr;
    }
}

}  // namespace platform
