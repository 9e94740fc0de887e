// A serial scanner of any family, from the device side of the line. It takes the service's
// commands (each ended by CR), switches itself on and off as its family is told to (commands, or DTR
// and RTS for type 6), answers the scanning-time request of type 2, and sends labels, dual labels,
// identification and status messages when a test asks. It answers like a healthy scanner unless a
// test scripts a fault:
// - split and merged reads: SendInPieces, or Send with messages joined (or the endpoint's
//   HoldFrames/ReleaseFrames and DataSplit);
// - 200 bytes without the end sentinel, a top-bit end byte: ScannerMessages::WithoutSentinel and
//   WithTopBitSentinel;
// - a busy device: StallOn keeps the device from taking bytes for a while after a given command;
// - CTS dropping and returning: SetCts;
// - no answer to the scanning-time request: SetAnswersScanningTime;
// - messages while disabled and identification while enabled: the Send calls work in any state.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sim/pipe/DeviceEndpoint.h"
#include "tests/sim/scanner/ScannerMessages.h"

namespace sim {

class ScannerSimulator final : public SimulatedDevice {
  public:
    using Bytes = std::vector<uint8_t>;

    explicit ScannerSimulator(int scannerType, uint8_t sentinel = 0x0D);

    const ScannerMessages& Messages() const { return messages_; }

    // SimulatedDevice.
    void OnConnected(DeviceLink& link) override;
    void OnHostData(DeviceLink& link, const uint8_t* data, size_t size) override;
    void OnOutputLines(DeviceLink& link, uint8_t lines) override;
    void OnDisconnected(DeviceLink& link) override;

    // Sends to the connected host; false when none is connected.
    bool Send(std::string_view bytes);
    // Sends the bytes in separate writes, cut at the given positions.
    bool SendInPieces(std::string_view bytes, const std::vector<size_t>& cuts);
    // Raises or drops CTS as the host sees it (EV_CTS on the host side).
    void SetCts(bool on);

    // The scanning time type 2 reports after "e" CR, in seconds.
    void SetScanningTime(uint16_t seconds);
    // A scanner that leaves "e" CR unanswered (on by default).
    void SetAnswersScanningTime(bool answers);
    // After taking `command` (with its CR), the device takes no bytes for `stall`.
    void StallOn(const Bytes& command, std::chrono::milliseconds stall);

    // Every command received, each with its CR, in order.
    std::vector<Bytes> Commands() const;
    void ClearCommands();
    // Bounded wait until `count` commands have arrived in all.
    bool WaitForCommands(size_t count, DWORD timeoutMs) const;
    // Whether the family's enable state is on: the last enable/disable command (types 1 to 5), or
    // DTR and RTS both raised (type 6); types 7 and 8 are always on.
    bool Enabled() const;
    uint8_t OutputLines() const;

  private:
    void TakeCommand(DeviceLink& link, const Bytes& command);  // mutex_ not held

    const int type_;
    const ScannerMessages messages_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    DeviceLink* link_ = nullptr;  // the endpoint serving this device, while a host is connected
    Bytes partial_;               // bytes of a command whose CR has not come yet
    std::vector<Bytes> commands_;
    bool enabled_;
    uint8_t lines_ = 0;
    uint16_t scanningTime_ = 0;
    bool answersScanningTime_ = true;
    Bytes stallCommand_;
    std::chrono::milliseconds stall_{0};
};

}  // namespace sim
