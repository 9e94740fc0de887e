// The device end of a serial line, on which every simulator is built. A simulator implements
// SimulatedDevice (what the host sends it) and talks back through DeviceLink (bytes, modem status).
// The endpoint carries both over a transport: a named pipe (PipeEndpoint) or an in-process line
// (InProcessEndpoint); a simulator cannot tell which.
//
// The endpoint serves one host connection at a time, again and again (the host closes the port at
// Release and opens it at the next Claim). On each connection it first sends the modem status; the
// modem status persists across connections.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/serial/ByteChannel.h"
#include "platform/core/PipeFrames.h"

namespace sim {

// Modem status bits as GetCommModemStatus reports them.
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRing = 0x40;
constexpr uint8_t kRlsd = 0x80;
// Output lines of the host: platform::kLineDtr, platform::kLineRts.

// What a simulator can do to the host.
class DeviceLink {
  public:
    virtual ~DeviceLink() = default;
    // Sends serial bytes; false when no host is connected (the bytes are lost, as on a dead line).
    virtual bool Send(const uint8_t* data, size_t size) = 0;
    bool Send(std::string_view bytes) {
        return Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Changes the modem lines the host sees (CTS, DSR, RING, RLSD).
    virtual void SetModemStatus(uint8_t status) = 0;
    virtual uint8_t ModemStatus() const = 0;
};

// What the host does to a simulator. Called on the endpoint's own thread, one call at a time, so a
// simulator may take its time (or send replies) inside them without holding up the host.
//
// A device works on one set of line settings, in the form of the host's settings text
// ("19200,N,8,1"). The endpoint checks the host's settings frames against it: on other settings a
// device hears only noise, as on a terminal, so the host's bytes do not reach it until the host sets
// the line right, and host bytes sent on wrong settings fail the running test. (The device's own
// bytes still go out: the host may be changing its settings while they travel.)
class SimulatedDevice {
  public:
    virtual ~SimulatedDevice() = default;
    virtual void OnConnected(DeviceLink& link) {}
    virtual void OnHostData(DeviceLink& link, const uint8_t* data, size_t size) = 0;
    virtual void OnOutputLines(DeviceLink& link, uint8_t lines) {}
    virtual void OnLineSettings(DeviceLink& link, const std::string& settings) {}
    virtual void OnDisconnected(DeviceLink& link) {}

    // Empty for a device that takes any settings (a recorder of what the host sends).
    std::string NeededLineSettings() const;
    // A test whose profile sets the device's line otherwise on purpose tells the device, as an
    // installer sets a device's switches to match its profile.
    void ExpectLineSettings(std::string settings);

  protected:
    explicit SimulatedDevice(std::string neededLineSettings = {});

  private:
    mutable std::mutex settingsMutex_;
    std::string neededLineSettings_;
};

// Waits for host connections on one transport.
class ChannelAcceptor {
  public:
    virtual ~ChannelAcceptor() = default;
    // Blocks until a host connects; null once Stop was called.
    virtual std::unique_ptr<platform::ByteChannel> Accept() = 0;
    virtual void Stop() = 0;
};

// How Send cuts data into frames and writes, to exercise the host's reassembly.
enum class DataSplit {
    kWhole,         // one 'D' frame, one write, per Send
    kBytePerFrame,  // one 'D' frame per byte
    kBytePerWrite,  // the frames of a Send written to the transport one byte at a time
};

class DeviceEndpoint : public DeviceLink {
  public:
    DeviceEndpoint(std::unique_ptr<ChannelAcceptor> acceptor, SimulatedDevice& device, uint8_t modemStatus);
    ~DeviceEndpoint() override;
    DeviceEndpoint(const DeviceEndpoint&) = delete;
    DeviceEndpoint& operator=(const DeviceEndpoint&) = delete;

    using DeviceLink::Send;
    bool Send(const uint8_t* data, size_t size) override;
    void SetModemStatus(uint8_t status) override;
    uint8_t ModemStatus() const override;

    // Scripted faults.
    void SetDataSplit(DataSplit split);
    // Frames are kept back until ReleaseFrames, which writes them all at once: the host reads
    // several frames (data and modem changes) at once.
    void HoldFrames();
    bool ReleaseFrames();
    // Writes bytes to the transport as they are (garbage, odd frames).
    bool SendRaw(const uint8_t* data, size_t size);
    bool SendRaw(const std::vector<uint8_t>& bytes) { return SendRaw(bytes.data(), bytes.size()); }
    // Drops the current connection, like pulling the cable: the host's port acts as removed.
    void CloseLink();

    bool Connected() const;
    // Number of host connections so far, and bounded waits on them.
    int Connections() const;
    bool WaitForConnections(int count, DWORD timeoutMs) const;
    bool WaitForDisconnect(DWORD timeoutMs) const;

  private:
    void Serve();
    bool WriteLocked(const std::vector<uint8_t>& bytes);  // sendMutex_ held
    // The host's settings frames; whether the device hears the host's data on them.
    void TakeLineSettings(const std::string& settings);
    bool HostDataHeard(size_t size);

    std::unique_ptr<ChannelAcceptor> acceptor_;
    SimulatedDevice& device_;
    mutable std::mutex sendMutex_;  // orders writes; guards the members up to `stopping_`
    std::shared_ptr<platform::ByteChannel> channel_;
    uint8_t modemStatus_;
    DataSplit split_ = DataSplit::kWhole;
    bool holding_ = false;
    std::vector<uint8_t> held_;
    std::string lineSettings_;  // what the host's port is set to on this connection
    bool lineFaulted_ = false;  // bytes sent on these settings were reported
    bool stopping_ = false;
    mutable std::mutex stateMutex_;  // guards the connection state below
    mutable std::condition_variable stateChanged_;
    bool connected_ = false;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace sim
