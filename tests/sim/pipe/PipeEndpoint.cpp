/*
 * Serves a simulated device over one local named pipe. PipeAcceptor creates the pipe in its
 * constructor and is handed to DeviceEndpoint as the source of connections. Each successful Accept
 * returns a ServerPipeChannel that wraps the same pipe handle and passes reads, writes and
 * shutdown to a PipeChannel. Destroying that channel disconnects the client, so the next Accept
 * can connect the same single instance again. Stop sets a manual-reset event that Accept checks
 * before each connect and waits on during it.
 */
#include "tests/sim/pipe/PipeEndpoint.h"

#include <system_error>

#include "platform/serial/PipeChannel.h"
#include "platform/win32/Handles.h"

namespace sim {

namespace {

// One connection on the server end; ending it disconnects the client so the pipe can take another.
class ServerPipeChannel final : public platform::ByteChannel {
  public:
    // Both members use the same handle, which the acceptor's UniqueHandle owns; this channel only
    // borrows it and never closes it.
    explicit ServerPipeChannel(HANDLE pipe) : pipe_(pipe), channel_(pipe) {}
    ~ServerPipeChannel() override {
        // The channel is shut down before the client is disconnected. The handle stays open, so
        // the acceptor's next ConnectNamedPipe can reuse the one pipe instance.
        channel_.Shutdown();
        ::DisconnectNamedPipe(pipe_);
    }
    size_t Read(uint8_t* buffer, size_t size) override { return channel_.Read(buffer, size); }
    bool Write(const uint8_t* data, size_t size) override { return channel_.Write(data, size); }
    void Shutdown() override { channel_.Shutdown(); }

  private:
    HANDLE pipe_;
    platform::PipeChannel channel_;
};

class PipeAcceptor final : public ChannelAcceptor {
  public:
    // FILE_FLAG_FIRST_PIPE_INSTANCE with a limit of one instance makes creation fail when the name
    // is already taken. The overlapped flag lets a pending connect be waited on together with the
    // stop event. Both events are manual-reset and start unsignalled.
    explicit PipeAcceptor(const std::string& name)
        : pipe_(::CreateNamedPipeA(
              name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0,
              nullptr)),
          connected_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!pipe_) {
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "CreateNamedPipe " + name);
        }
    }

    std::unique_ptr<platform::ByteChannel> Accept() override {
        for (;;) {
            OVERLAPPED overlapped = {};
            overlapped.hEvent = connected_.Get();
            // Checking stop before every connect means a Stop issued between connections returns
            // null instead of listening again.
            if (::WaitForSingleObject(stop_.Get(), 0) == WAIT_OBJECT_0) return nullptr;
            bool connected = ::ConnectNamedPipe(pipe_.Get(), &overlapped) != FALSE;
            const DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
            // The client opened the pipe before ConnectNamedPipe was called, which counts as
            // connected.
            if (error == ERROR_PIPE_CONNECTED) connected = true;
            if (error == ERROR_IO_PENDING) {
                const HANDLE waits[] = {connected_.Get(), stop_.Get()};
                DWORD ignored = 0;
                // On the stop event, or a failed wait, the pending connect is cancelled.
                // GetOverlappedResult then waits for it to finish so the kernel is done with the
                // stack OVERLAPPED before returning.
                if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    ::CancelIoEx(pipe_.Get(), &overlapped);
                    ::GetOverlappedResult(pipe_.Get(), &overlapped, &ignored, TRUE);
                    return nullptr;
                }
                connected = ::GetOverlappedResult(pipe_.Get(), &overlapped, &ignored, TRUE) != FALSE;
            }
            if (connected) return std::make_unique<ServerPipeChannel>(pipe_.Get());
            // A client that came and went before we saw it (ERROR_NO_DATA): reset and listen again.
            ::DisconnectNamedPipe(pipe_.Get());
        }
    }

    // The event stays set, so every later Accept returns null at once.
    void Stop() override { ::SetEvent(stop_.Get()); }

  private:
    platform::UniqueHandle pipe_;
    platform::UniqueHandle connected_;
    platform::UniqueHandle stop_;
};

}  // namespace

// A failure to create the pipe throws here, before DeviceEndpoint is constructed.
PipeEndpoint::PipeEndpoint(const std::string& pipeName, SimulatedDevice& device, uint8_t modemStatus)
    : DeviceEndpoint(std::make_unique<PipeAcceptor>(pipeName), device, modemStatus) {}

}  // namespace sim
