/*
 * Runs one thread, Serve, that accepts host connections one after another from the acceptor. For
 * each connection it resets the per-connection state, writes the modem status first, then decodes
 * the host's frames into calls on the device until the read ends. `sendMutex_` orders every write
 * and guards the channel and the line state. `stateMutex_` with `stateChanged_` carries the
 * connected flag and the connection count that tests wait on.
 */
#include "tests/sim/pipe/DeviceEndpoint.h"

#include <gtest/gtest.h>

#include <chrono>

namespace sim {

using platform::AppendDataFrames;
using platform::AppendFrame;

namespace {

// What the host's port is set to when it opens, before its first SetCommState.
constexpr char kOpenPortSettings[] = "9600,N,8,1";

}  // namespace

SimulatedDevice::SimulatedDevice(std::string neededLineSettings)
    : neededLineSettings_(std::move(neededLineSettings)) {}

std::string SimulatedDevice::NeededLineSettings() const {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return neededLineSettings_;
}

void SimulatedDevice::ExpectLineSettings(std::string settings) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    neededLineSettings_ = std::move(settings);
}

DeviceEndpoint::DeviceEndpoint(std::unique_ptr<ChannelAcceptor> acceptor, SimulatedDevice& device,
                               uint8_t modemStatus)
    : acceptor_(std::move(acceptor)), device_(device), modemStatus_(modemStatus) {
    // The thread starts only after every member is initialised, because Serve uses them all at
    // once.
    thread_ = std::thread([this] { Serve(); });
}

DeviceEndpoint::~DeviceEndpoint() {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        // `stopping_` is set under the same mutex Serve takes after Accept, so a connection
        // accepted during destruction returns at once. Shutting the channel down ends the read
        // loop, and Stop makes Accept return null, so join can finish.
        stopping_ = true;
        if (channel_) channel_->Shutdown();
    }
    acceptor_->Stop();
    thread_.join();
}

void DeviceEndpoint::Serve() {
    for (;;) {
        std::shared_ptr<platform::ByteChannel> channel = acceptor_->Accept();
        if (!channel) return;
        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            if (stopping_) return;
            channel_ = channel;
            // Each connection starts on the open-port settings with nothing held. A fault reported
            // on the previous connection is reported again here.
            held_.clear();
            lineSettings_ = kOpenPortSettings;
            lineFaulted_ = false;
            {
                std::lock_guard<std::mutex> state(stateMutex_);
                connected_ = true;
                ++connections_;
                stateChanged_.notify_all();
            }
            // The first frame of every connection: the host's open waits for it.
            std::vector<uint8_t> frame;
            // The modem frame goes straight to the channel, past holding and data splitting.
            // Because it is written under `sendMutex_`, no Send can get ahead of it.
            AppendFrame(frame, platform::kFrameModem, &modemStatus_, 1);
            channel->Write(frame.data(), frame.size());
        }
        // The device is called outside both mutexes, so it may Send from inside its callbacks.
        device_.OnConnected(*this);

        struct Sink : platform::FrameSink {
            Sink(DeviceEndpoint& endpoint) : endpoint(endpoint) {}
            void OnData(const uint8_t* data, size_t size) override {
                // Data heard on wrong settings is dropped and never reaches the device. Settings
                // frames still reach the device either way.
                if (endpoint.HostDataHeard(size)) endpoint.device_.OnHostData(endpoint, data, size);
            }
            void OnLines(uint8_t lines) override { endpoint.device_.OnOutputLines(endpoint, lines); }
            void OnSettings(const std::string& text) override {
                endpoint.TakeLineSettings(text);
                endpoint.device_.OnLineSettings(endpoint, text);
            }
            DeviceEndpoint& endpoint;
        } sink(*this);
        platform::FrameDecoder decoder;
        uint8_t buffer[4096];
        // The decoder is new for each connection, so a part frame left from an earlier connection
        // never joins this one. The loop ends when Read returns 0, because the host closed or the
        // channel was shut down.
        for (size_t got; (got = channel->Read(buffer, sizeof(buffer))) > 0;) decoder.Feed(buffer, got, sink);

        {
            std::lock_guard<std::mutex> lock(sendMutex_);
            // Once `channel_` is cleared, WriteLocked returns false, so device sends until the
            // next connection are lost.
            if (channel_ == channel) channel_.reset();
        }
        {
            std::lock_guard<std::mutex> state(stateMutex_);
            connected_ = false;
            stateChanged_.notify_all();
        }
        device_.OnDisconnected(*this);
    }
}

void DeviceEndpoint::TakeLineSettings(const std::string& settings) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Setting the line is no fault by itself (a port may be set in steps, or put back as it was
    // at close); bytes sent on wrong settings are.
    if (settings != lineSettings_) lineFaulted_ = false;
    lineSettings_ = settings;
}

bool DeviceEndpoint::HostDataHeard(size_t size) {
    // The needed settings are read under their own lock before `sendMutex_` is taken, so the two
    // locks are never held together here.
    const std::string needed = device_.NeededLineSettings();
    std::lock_guard<std::mutex> lock(sendMutex_);
    // For example, if the device needs 9600,N,8,1 and the host is on 19200,N,8,1, the first write
    // fails the test once. Later writes are dropped silently until the settings change.
    if (needed.empty() || lineSettings_ == needed) return true;
    if (!lineFaulted_) {
        lineFaulted_ = true;
        ADD_FAILURE() << "the host sent " << size << " bytes on a line set to " << lineSettings_
                      << " where the device needs " << needed;
    }
    return false;
}

bool DeviceEndpoint::WriteLocked(const std::vector<uint8_t>& bytes) {
    if (!channel_) return false;
    // While holding, bytes are only collected, and this counts as success even with no write done.
    if (holding_) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (split_ != DataSplit::kBytePerWrite) return channel_->Write(bytes.data(), bytes.size());
    // Each byte is a separate transport write, and the first failed write stops the rest.
    for (uint8_t byte : bytes) {
        if (!channel_->Write(&byte, 1)) return false;
    }
    return true;
}

bool DeviceEndpoint::Send(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::vector<uint8_t> frames;
    // With a chunk size of 1, three bytes become three data frames; otherwise each frame carries
    // up to kMaxFramePayload bytes.
    AppendDataFrames(frames, data, size, split_ == DataSplit::kBytePerFrame ? 1 : platform::kMaxFramePayload);
    return WriteLocked(frames);
}

void DeviceEndpoint::SetModemStatus(uint8_t status) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // The status is kept even when no host is connected, so the next connection's first frame
    // carries it.
    modemStatus_ = status;
    std::vector<uint8_t> frame;
    AppendFrame(frame, platform::kFrameModem, &status, 1);
    WriteLocked(frame);
}

uint8_t DeviceEndpoint::ModemStatus() const {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return modemStatus_;
}

void DeviceEndpoint::SetDataSplit(DataSplit split) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    split_ = split;
}

void DeviceEndpoint::HoldFrames() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    holding_ = true;
}

bool DeviceEndpoint::ReleaseFrames() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    holding_ = false;
    std::vector<uint8_t> held;
    // The held bytes are taken out before writing, so they are gone even if no host is connected
    // and the write returns false.
    held.swap(held_);
    return WriteLocked(held);
}

bool DeviceEndpoint::SendRaw(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // The bytes get no framing but still pass through holding and byte-per-write splitting.
    return WriteLocked(std::vector<uint8_t>(data, data + size));
}

void DeviceEndpoint::CloseLink() {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Serve's read then ends, the connection is counted as closed, and Serve goes back to Accept
    // for the host's next open.
    if (channel_) channel_->Shutdown();
}

bool DeviceEndpoint::Connected() const {
    std::lock_guard<std::mutex> state(stateMutex_);
    return connected_;
}

int DeviceEndpoint::Connections() const {
    std::lock_guard<std::mutex> state(stateMutex_);
    return connections_;
}

bool DeviceEndpoint::WaitForConnections(int count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> state(stateMutex_);
    // `stateChanged_` is signalled on every connect and disconnect, so this wakes as soon as the
    // count reaches `count`.
    return stateChanged_.wait_for(state, std::chrono::milliseconds(timeoutMs),
                                  [&] { return connections_ >= count; });
}

bool DeviceEndpoint::WaitForDisconnect(DWORD timeoutMs) const {
    std::unique_lock<std::mutex> state(stateMutex_);
    return stateChanged_.wait_for(state, std::chrono::milliseconds(timeoutMs), [&] { return !connected_; });
}

}  // namespace sim
